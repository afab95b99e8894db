#include "JaugeronProcessor.h"

#include "FilAnalyse.h"
#include "FilReference.h"
#include "FluxEtat.h"
#include "Identite.h"
#include "../editeur/JaugeronEditor.h"
#include "../mixauto/ChefMix.h"
#include "../reseau/Chef.h"

namespace
{
    constexpr double debutTimelineS = 0.5;
    constexpr float cibleLufsDefaut = -11.5f;
    constexpr float cibleLufsMini = -20.0f;
    constexpr float cibleLufsMaxiRestauree = -11.4f;
}

//==============================================================================
JaugeronProcessor::JaugeronProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput (identite::busEntree, juce::AudioChannelSet::stereo(), true)
                          .withOutput (identite::busSortie, juce::AudioChannelSet::stereo(), true)),
      chef (std::make_unique<kolmeri::reseau::Chef>())
{
    filAnalyse = std::make_unique<FilAnalyse> (vueAnalyse);
    filAnalyse->startThread();

    chefMix = std::make_unique<ChefMix> (*this);
}

JaugeronProcessor::~JaugeronProcessor()
{
    auto mix = std::move (chefMix);
    mix.reset();

    // Reference workers first, within a bounded wait and never killed: one stuck in a read
    // would otherwise abort the host.
    FilReference::arreterTous (filsReference());

    if (filAnalyse != nullptr)
        filAnalyse->stopThread (4000);

    filAnalyse.reset();

    // Nothing uses the queue any more; it and the reference record go with the members.
    chef.reset();
}

//==============================================================================
const juce::String JaugeronProcessor::getName() const     { return identite::nom; }
void JaugeronProcessor::releaseResources()                 {}
double JaugeronProcessor::getTailLengthSeconds() const     { return 0.0; }
bool JaugeronProcessor::acceptsMidi() const                { return false; }
bool JaugeronProcessor::producesMidi() const               { return false; }
bool JaugeronProcessor::hasEditor() const                  { return true; }
int JaugeronProcessor::getNumPrograms()                    { return 1; }
int JaugeronProcessor::getCurrentProgram()                 { return 0; }
void JaugeronProcessor::setCurrentProgram (int)            {}
// Hosts list the one program in their preset menu: an empty name would be a blank line there.
const juce::String JaugeronProcessor::getProgramName (int) { return juce::String::fromUTF8 ("Par d\xc3\xa9" "faut"); }
void JaugeronProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* JaugeronProcessor::createEditor()
{
    return new JaugeronEditor (*this);
}

bool JaugeronProcessor::isBusesLayoutSupported (const BusesLayout& disposition) const
{
    const auto sortie = disposition.outputBuses.isEmpty() ? juce::AudioChannelSet() : disposition.getMainOutputChannelSet();

    if (sortie != juce::AudioChannelSet::mono() && sortie != juce::AudioChannelSet::stereo())
        return false;

    const auto entree = disposition.inputBuses.isEmpty() ? juce::AudioChannelSet() : disposition.getMainInputChannelSet();
    return entree == sortie;
}

//==============================================================================
void JaugeronProcessor::prepareToPlay (double sampleRate, int)
{
    file.preparer (sampleRate, getTotalNumInputChannels());
}

void JaugeronProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    alimenterAnalyse (buffer);
    appliquerGainSortie (buffer);
}

void JaugeronProcessor::remettreAZero() noexcept
{
    file.marquerRedemarrage();
}

void JaugeronProcessor::alimenterAnalyse (const juce::AudioBuffer<float>& bloc) noexcept
{
    const int n = bloc.getNumSamples();
    const int entrees = juce::jmin (getTotalNumInputChannels(), bloc.getNumChannels());

    bool joue = true, presDuDebut = false;

    if (auto* tete = getPlayHead())
    {
        if (const auto position = tete->getPosition())
        {
            joue = position->getIsPlaying() || position->getIsRecording();

            if (const auto secondes = position->getTimeInSeconds())
                presDuDebut = *secondes < debutTimelineS;
        }
    }

    file.noterTransport (joue, presDuDebut);

    if (! joue || n <= 0 || entrees < 1)
        return;

    // Channel 1 goes to the right ring, or channel 0 again for a mono input.
    file.ecrireBloc (bloc.getReadPointer (0), bloc.getReadPointer (entrees >= 2 ? 1 : 0), n, attenteHorsLigne);
}

bool JaugeronProcessor::AttenteHorsLigne::horsLigne() const noexcept   { return processeur.isNonRealtime(); }
std::uint32_t JaugeronProcessor::AttenteHorsLigne::maintenantMs() noexcept { return juce::Time::getMillisecondCounter(); }

void JaugeronProcessor::AttenteHorsLigne::patienter() noexcept
{
    processeur.reveillerAnalyse();
    juce::Thread::sleep (1);
}

void JaugeronProcessor::reveillerAnalyse() noexcept
{
    if (filAnalyse != nullptr)
        filAnalyse->notify();
}

void JaugeronProcessor::appliquerGainSortie (juce::AudioBuffer<float>& buffer) noexcept
{
    // A non-finite gain would poison gainActuel, and the output with it, for good.
    const float demande = gainSortieDb.load (std::memory_order_relaxed);
    const float gainDb = std::isfinite (demande) ? juce::jlimit (-24.0f, 6.0f, demande) : 0.0f;

    if (! std::isfinite (gainActuel))
        gainActuel = 1.0f;

    if (gainDb == 0.0f && gainActuel == 1.0f)
        return;   // the usual case, without the power

    const float cible = std::pow (10.0f, gainDb * 0.05f);

    if (std::abs (cible - 1.0f) <= 1e-6f && std::abs (gainActuel - 1.0f) <= 1e-6f)
        return;

    const int n = buffer.getNumSamples();

    if (n <= 0)
        return;

    const auto frequence = (float) juce::jmax (getSampleRate(), 1.0);
    const float fraction = juce::jmin (1.0f, (float) n / (frequence * 0.05f));
    const float fin = gainActuel + (cible - gainActuel) * fraction;

    // Sample i gets gainActuel + i (fin - gainActuel) / n: the ramp of the framework's buffer.
    if (! buffer.hasBeenCleared())
        for (int canal = 0; canal < buffer.getNumChannels(); ++canal)
            buffer.applyGainRamp (canal, 0, n, gainActuel, fin);

    gainActuel = (std::abs (fin - 1.0f) < 1e-5f && std::abs (cible - 1.0f) < 1e-6f) ? 1.0f : fin;
}

//==============================================================================
InstantaneAnalyse JaugeronProcessor::lireAnalyse() const
{
    const juce::SpinLock::ScopedLockType verrou (verrouInstantane);
    return instantane;
}

InfoReference JaugeronProcessor::lireReference() const
{
    const juce::ScopedLock verrou (verrouReference);
    return etatReference;
}

kolmeri::reseau::Chef* JaugeronProcessor::leader() const      { return chef.get(); }
float JaugeronProcessor::lireCibleLufs() const                 { return cibleLufs.load(); }
int JaugeronProcessor::lireStyleMix() const                    { return styleMix.load(); }
bool JaugeronProcessor::lireModeVoix() const                   { return modeVoix.load(); }
void JaugeronProcessor::ecrireGainSortie (float db)            { gainSortieDb.store (db); }

//==============================================================================
// The user's choices. Only the user's: a host that restores a state already knows it, and one
// told of a change it did not see would ask to save a session nobody touched.
void JaugeronProcessor::signalerEtatModifie()
{
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withNonParameterStateChanged (true));
}

VueFilsReference JaugeronProcessor::filsReference() noexcept
{
    return { verrouFilReference, filReference, filsReferenceArretes, attacheReference };
}

void JaugeronProcessor::choisirModeVoix (bool avecVoix)
{
    if (modeVoix.exchange (avecVoix) != avecVoix)
        signalerEtatModifie();
}

void JaugeronProcessor::choisirVueDirect (bool direct)
{
    if (vueDirect.exchange (direct) != direct)
        signalerEtatModifie();
}

void JaugeronProcessor::ecrireCibleLufs (float lufs)
{
    if (cibleLufs.exchange (lufs) != lufs)
        signalerEtatModifie();
}

void JaugeronProcessor::ecrireStyleMix (int style)
{
    if (styleMix.exchange (style) != style)
        signalerEtatModifie();
}

std::optional<juce::String> JaugeronProcessor::cheminReferenceSauve() const
{
    const juce::ScopedLock verrou (verrouReference);

    if (etatReference.etat == InfoReference::aucune)
        return std::nullopt;

    return etatReference.fichier.getFullPathName();
}

void JaugeronProcessor::choisirReference (const juce::File& fichier)
{
    // The same file again reloads it, but the chunk would hold the same path.
    const auto avant = cheminReferenceSauve();
    chargerReference (fichier);

    if (fichier.getFullPathName() != avant)
        signalerEtatModifie();
}

void JaugeronProcessor::retirerReference()
{
    const bool connue = cheminReferenceSauve().has_value();
    effacerReference();

    if (connue)
        signalerEtatModifie();
}

//==============================================================================
// Neither call waits for a decoder: the message thread must not freeze, and a thread killed
// while it holds verrouReference would freeze everything. The replaced worker notices its stop
// at its next block and is joined later.
void JaugeronProcessor::chargerReference (const juce::File& fichier)
{
    const juce::ScopedLock verrouFil (verrouFilReference);

    mettreDeCoteFilReference (filsReference());

    {
        const juce::ScopedLock verrou (verrouReference);
        etatReference = InfoReference();
        etatReference.etat = InfoReference::chargement;
        etatReference.fichier = fichier;
    }

    joindreFilsTermines (filsReference());

    if (attacheReference == nullptr)
    {
        attacheReference = std::make_shared<AttacheReference>();
        attacheReference->processeur.emplace (VueReference { verrouReference, etatReference });
    }

    filReference = std::make_unique<FilReference> (attacheReference, fichier);

    if (! filReference->startThread())
        filReference->publierReference ({}, FilReference::texteLectureInterrompue());
}

void JaugeronProcessor::effacerReference()
{
    const juce::ScopedLock verrouFil (verrouFilReference);

    mettreDeCoteFilReference (filsReference());

    {
        const juce::ScopedLock verrou (verrouReference);
        etatReference = InfoReference();
    }

    joindreFilsTermines (filsReference());
}

//==============================================================================
void JaugeronProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::ValueTree arbre (identite::typeEtat);
    arbre.setProperty ("version", 1, nullptr);
    arbre.setProperty ("modeVoix", modeVoix.load(), nullptr);
    arbre.setProperty ("vueDirect", vueDirect.load(), nullptr);
    arbre.setProperty ("styleMix", styleMix.load(), nullptr);
    arbre.setProperty ("cibleLufs", (double) cibleLufs.load(), nullptr);

    if (const auto chemin = cheminReferenceSauve())
        arbre.setProperty ("reference", *chemin, nullptr);

    destination.reset();
    juce::MemoryOutputStream flux (destination, false);
    arbre.writeToStream (flux);
}

void JaugeronProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Read without the framework's reader, which trusts what the bytes say; the kinds are the
    // writer's above, and a chunk that breaks them is refused before anything changes.
    static constexpr ProprieteConnue connues[] = {
        { "version", GenreEtat::nombre },   // never read back, but a number like any other
        { "modeVoix", GenreEtat::booleen },
        { "vueDirect", GenreEtat::booleen },
        { "styleMix", GenreEtat::nombre },
        { "cibleLufs", GenreEtat::nombre },
        { "reference", GenreEtat::texte },
    };

    ValeurEtat valeurs[std::size (connues)];

    if (sizeInBytes <= 0 || ! lireFluxEtat (data, (size_t) sizeInBytes, identite::typeEtat, connues, valeurs))
        return;

    const auto& [version, voix, direct, style, cible, reference] = valeurs;
    juce::ignoreUnused (version);

    modeVoix.store (voix.presente ? voix.booleen : true);
    vueDirect.store (direct.presente && direct.booleen);

    // Converted only once known to be in range: a stored double may be NaN or huge.
    const double valeurStyle = style.presente ? style.nombre : 0.0;
    styleMix.store (valeurStyle >= 0.0 && valeurStyle <= 5.0 ? (int) valeurStyle : 0);

    // Non-finite or absurd values would poison the auto-mix target: keep the writers' range.
    // Bounded before the conversion, which is undefined for a double beyond any float.
    const double valeurCible = cible.presente ? cible.nombre : (double) cibleLufsDefaut;
    float cibleStockee = std::isfinite (valeurCible) ? (float) juce::jlimit ((double) cibleLufsMini, 0.0, valeurCible)
                                                     : cibleLufsDefaut;

    if (cibleStockee > cibleLufsMaxiRestauree)
        cibleStockee = cibleLufsDefaut;

    cibleLufs.store (cibleStockee);

    const auto chemin = reference.presente ? juce::String::fromUTF8 (reference.texte, (int) reference.longueurTexte)
                                           : juce::String();

    // A relative path would be resolved against the host's working directory: ignore it.
    if (chemin.isNotEmpty() && juce::File::isAbsolutePath (chemin))
    {
        const juce::File fichier (chemin);

        if (fichier.existsAsFile())
            chargerReference (fichier);
    }
}
