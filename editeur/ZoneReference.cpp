/*
 * Runs the strip where the user drops or chooses a reference track, and passes the file to the
 * processor. Drawing and clicks rely on copieReference, a local copy whose state decides what
 * paint shows, whether a removal zone exists and what a click does. Choosing, dropping and
 * removing each end in apresAction, which rereads the processor before telling the owner. A new
 * state must go through definirEtat, so that the removal zone follows it.
 */
#include "ZoneReference.h"

#include "../analyse/JaugeronProcessor.h"
#include "plateforme/Plateforme.h"
#include "../analyse/TexteUtf8.h"
#include "KitDessin.h"

#include <cmath>

namespace
{
    const juce::Colour couleurErreur { 0xffe11d48u };

    constexpr float coin = 10.0f;
    constexpr int marge = 16;                   // inner column inset, each side
    constexpr int largeurTitreInvitation = 190;
    constexpr int reserveChargement = 232;      // strip width the loading title leaves to the bar
    constexpr int largeurRetirer = 90;
    constexpr int largeurChiffres = 170;

    const char* const titreInvitation = "＋  Référence (optionnel)";
    const char* const texteInvitation = "glisse ici un morceau que tu aimes, ou clique pour en choisir un — "
                                        "l'équilibre de ton mix sera comparé au sien";
    const char* const titreChargement = "Analyse de la référence : ";
    const char* const titrePrete = "Référence : ";
    const char* const texteRetirer = "✕  Retirer";
    const char* const separateurChiffres = " LUFS  ·  ";
    const char* const titreChoix = "Choisis un morceau de référence";
    const char* const infobulle = "Glisse un fichier audio (WAV, AIFF, MP3, M4A, FLAC…) ou clique pour en choisir "
                                  "un. Choisis un titre du même type que le tien : chanté avec chanté, "
                                  "instru avec instru.";

    const char* const extensions[] = { "wav", "wave", "aif", "aiff", "mp3", "m4a", "aac", "flac", "caf", "ogg" };
}

// Lists the same ten extensions as the array above, which filters drops. The two must change
// together, or the chooser and the drop would accept different files.
const char* const ZoneReference::motifsChoix = "*.wav;*.wave;*.aif;*.aiff;*.mp3;*.m4a;*.aac;*.flac;*.caf;*.ogg";

//==============================================================================
ZoneReference::ZoneReference (JaugeronProcessor& p)
    : processeur (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (utf8 (infobulle));
}

ZoneReference::~ZoneReference() = default;

void ZoneReference::definirEtat (const InfoReference& reference)
{
    copieReference = reference;
    // The removal zone depends on the state as well as the size, so it is recomputed here and not
    // just in resized.
    placerZoneRetirer();
    repaint();
}

void ZoneReference::rafraichir()
{
    definirEtat (processeur.lireReference());
}

void ZoneReference::apresAction()
{
    // The copy is refreshed first, so the strip is already up to date when surChangement runs.
    rafraichir();

    if (surChangement)
        surChangement();
}

bool ZoneReference::extensionAcceptee (const juce::String& chemin)
{
    // Folders are cut off with either separator, so a dot in a folder name is not taken for an
    // extension: "/mix.wav/prise" leaves "prise", which is refused.
    const auto nom = chemin.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);

    // Needed because fromLastOccurrenceOf returns the whole text when nothing is found: a file
    // named just "wav" would otherwise pass.
    if (! nom.containsChar ('.'))
        return false;

    const auto extension = nom.fromLastOccurrenceOf (".", false, false).toLowerCase();

    for (const auto* e : extensions)
        if (extension == e)
            return true;

    return false;
}

//==============================================================================
void ZoneReference::choisirReference()
{
    const auto musique = plateforme::dossierMusique();
    // Without a music folder, an empty File leaves the starting place to the chooser.
    const auto depart = musique.isDirectory() ? musique : juce::File();

    // When this hook is set it replaces the chooser entirely, and its answer does not come through
    // the callback below.
    if (ouvrirChoix)
    {
        ouvrirChoix (utf8 (titreChoix), depart, motifsChoix);
        return;
    }

    // launchAsync returns at once, so the chooser is held by a member; a local one would be
    // destroyed before the user answers.
    choixFichier = std::make_unique<juce::FileChooser> (utf8 (titreChoix), depart, motifsChoix);

    // The chooser outlives nothing: it goes with the strip, and a late answer finds no strip.
    juce::Component::SafePointer<ZoneReference> soi (this);
    choixFichier->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [soi] (const juce::FileChooser& c)
                               {
                                   if (soi != nullptr)
                                       soi->surFichierChoisi (c.getResult());
                               });
}

void ZoneReference::surFichierChoisi (const juce::File& resultat)
{
    // A cancelled chooser gives an empty File. That, or a path that is not an existing file,
    // leaves the reference alone and notifies nobody.
    if (resultat == juce::File() || ! resultat.existsAsFile())
        return;

    processeur.choisirReference (resultat);
    apresAction();
}

void ZoneReference::retirerReference()
{
    processeur.retirerReference();
    apresAction();
}

//==============================================================================
void ZoneReference::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    // Tested first because the zone lies inside the strip: a click on it must not open the chooser
    // as well. While a reference loads, the zone is empty and the second test fails, so a click
    // does nothing.
    if (! zoneRetirer.isEmpty() && zoneRetirer.contains (p))
        retirerReference();
    else if (getLocalBounds().contains (p) && copieReference.etat != InfoReference::chargement)
        choisirReference();
}

bool ZoneReference::isInterestedInFileDrag (const juce::StringArray& fichiers)
{
    // One acceptable file is enough to take an interest in the drag; filesDropped filters again to
    // find it.
    for (const auto& f : fichiers)
        if (extensionAcceptee (f))
            return true;

    return false;
}

void ZoneReference::fileDragEnter (const juce::StringArray&, int, int)
{
    survolFichier = true;
    repaint();
}

void ZoneReference::fileDragExit (const juce::StringArray&)
{
    survolFichier = false;
    repaint();
}

void ZoneReference::filesDropped (const juce::StringArray& fichiers, int, int)
{
    // The drop ends the hover, so the flag is cleared here without counting on fileDragExit.
    survolFichier = false;

    for (const auto& f : fichiers)
    {
        // The first acceptable file wins and the rest are ignored: "notes.txt", "a.wav", "b.mp3",
        // given as full paths, load "a.wav". juce::File expects an absolute path, hence the second
        // test.
        if (extensionAcceptee (f) && juce::File::isAbsolutePath (f))
        {
            processeur.choisirReference (juce::File (f));
            break;
        }
    }

    // Runs even when no file was taken, as its repaint also removes the hover look.
    apresAction();
}

//==============================================================================
void ZoneReference::resized()
{
    placerZoneRetirer();
}

void ZoneReference::placerZoneRetirer()
{
    const int e = copieReference.etat;
    zoneRetirer = {};

    if (e == InfoReference::prete || e == InfoReference::erreur)
    {
        const int w = getWidth();
        const int iw = juce::jmax (0, w - 2 * marge);
        const int b = juce::jmin (iw, largeurRetirer);
        // At a width of 600, b is 90 and the zone runs from 502 to 584, ending on the 16 px
        // margin. It covers the full height, which makes it easier to hit than the text alone.
        zoneRetirer = { w - 8 - b, 0, juce::jmax (0, b - 8), getHeight() };
    }
}

void ZoneReference::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float wf = (float) w, hf = (float) h;
    const int e = copieReference.etat;

    g.setColour (survolFichier ? couleurAccent.withAlpha ((juce::uint8) 0x1f) : couleurCarte);
    g.fillRoundedRectangle (0.0f, 0.0f, wf, hf, coin);

    // Dashed outline: accent while a file hovers, softer accent once a reference is ready.
    juce::Path contour;
    contour.addRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, wf - 1.0f), juce::jmax (0.0f, hf - 1.0f), coin);
    juce::Path tirets;
    const float motif[] = { 5.0f, 4.0f };
    // Dashes are 5 px long with 4 px gaps. createDashedStroke yields the outline of the dashes as
    // a shape, so it is filled below rather than stroked.
    juce::PathStrokeType (1.0f).createDashedStroke (tirets, contour, motif, 2);
    g.setColour (survolFichier ? couleurAccent
                               : e == InfoReference::prete ? couleurAccent.withAlpha ((juce::uint8) 0x8c) : couleurContour);
    g.fillPath (tirets);

    const int iw = juce::jmax (0, w - 2 * marge);
    const auto nom = copieReference.fichier.getFileName();
    const auto gauche = juce::Justification::centredLeft;
    const auto droite = juce::Justification::centredRight;

    if (e == InfoReference::aucune)
    {
        // At a width of 600, the inner column is 568 px: 190 for the title and 378 for the
        // invitation. A narrower strip shortens the invitation first.
        const int t = juce::jmin (largeurTitreInvitation, iw);
        g.setColour (couleurAttenuee);
        g.setFont (police (13.0f, 1));
        g.drawText (utf8 (titreInvitation), marge, 0, t, h, gauche, true);

        g.setColour (couleurTexteDiscret);
        g.setFont (police (12.5f, 0));
        g.drawText (utf8 (texteInvitation), marge + t, 0, iw - t, h, gauche, true);
    }
    else if (e == InfoReference::chargement)
    {
        // At a width of 600, the title gets 368 px, the bar runs from 409 to 559, and the
        // percentage ends at 584, in the 25 px after the bar.
        const int lw = juce::jmin (iw, w - reserveChargement);
        g.setColour (couleurAttenuee);
        g.setFont (police (13.0f, 1));
        g.drawText (utf8 (titreChargement) + nom, marge, 0, juce::jmax (0, lw), h, gauche, true);

        const juce::Rectangle<float> creux ((float) (lw + 41), (hf - 6.0f) / 2.0f, (float) juce::jmax (0, iw - lw - 50), 6.0f);
        // Bar and percentage share this clamped value, so they agree and stay within 0 to 100:
        // 0.456 fills 45.6% of the bar and reads 46 %.
        const float progression = juce::jlimit (0.0f, 1.0f, copieReference.progression);
        g.setColour (couleurFond);
        g.fillRoundedRectangle (creux, 3.0f);
        g.setGradientFill (degradeAccent (creux));
        g.fillRoundedRectangle (creux.withWidth (creux.getWidth() * progression), 3.0f);

        g.setColour (couleurTexteDiscret);
        g.setFont (policeMono (11.0f, 0));
        g.drawText (juce::String ((int) std::lround (progression * 100.0f)) + " %",
                    lw + marge, 0, juce::jmax (0, iw - lw), h, droite, true);
    }
    else if (e == InfoReference::prete || e == InfoReference::erreur)
    {
        g.setColour (couleurTexteDiscret);
        g.setFont (police (12.5f, 1));
        g.drawText (utf8 (texteRetirer), zoneRetirer, droite, true);

        // What the removal label leaves: 478 px at a width of 600. The figures then run from 324
        // to 494, short of the removal zone at 502, and the name keeps 308 px.
        const int reste = iw - juce::jmin (iw, largeurRetirer);

        if (e == InfoReference::prete)
        {
            g.setColour (couleurTexte);
            g.setFont (police (13.0f, 1));
            g.drawText (utf8 (titrePrete) + nom, marge, 0, juce::jmax (0, reste - largeurChiffres), h, gauche, true);

            const auto& m = copieReference.mesures;
            g.setColour (couleurTexteDiscret);
            g.setFont (policeMono (11.5f, 0));
            // The duration is rounded to whole seconds before formatting, 183.6 becoming 184; an
            // infinite or NaN duration is shown as zero.
            g.drawText (formaterValeur (m.loudness, 1) + utf8 (separateurChiffres)
                            + formaterDuree (std::isfinite (m.duree) ? std::round (m.duree) : 0.0),
                        marge + reste - largeurChiffres, 0, largeurChiffres, h, droite, true);
        }
        else
        {
            g.setColour (couleurErreur);
            g.setFont (police (13.0f, 1));
            // There are no figures in this state, so the message uses their width too.
            g.drawText (nom + " : " + copieReference.message, marge, 0, reste, h, gauche, true);
        }
    }
}
