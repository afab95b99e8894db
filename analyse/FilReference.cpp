#include "FilReference.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>
#include <new>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#include "FormatMp3.h"
#include "MorceauxAudio.h"
#include "MoteurMesure.h"

namespace
{
    /** The frames worth decoding: the header's length, bounded by what the file's bytes can hold
        (exactly for PCM, whose readers would return silence past the end) and by the longest
        duration we measure. */
    juce::int64 longueurADecoder (const juce::AudioFormatReader& lecteur, juce::int64 octets)
    {
        const auto nom = lecteur.getFormatName();
        juce::int64 plafond;

        if (nom == "WAV file" || nom == "AIFF file")
        {
            const auto octetsParTrame = juce::jmax ((juce::int64) 1, (juce::int64) lecteur.numChannels
                                                                          * (juce::int64) lecteur.bitsPerSample / 8);
            plafond = octets / octetsParTrame;
        }
        else
        {
            plafond = octets * FilReference::tramesParOctetMaxi;
        }

        plafond = juce::jmin (plafond, (juce::int64) (lecteur.sampleRate * FilReference::dureeMaxiS));
        return juce::jmin (lecteur.lengthInSamples, plafond);
    }

    /** ".wave" is a WAV too, though no basic format claims the extension. */
    struct FormatWave final : public juce::WavAudioFormat
    {
        bool canHandleFile (const juce::File& f) override    { return f.hasFileExtension (".wave"); }
    };

    FilReference::Resultat echec (const juce::String& message)
    {
        FilReference::Resultat r;
        r.message = message;
        return r;
    }

    /** Only a regular file can be opened and read without waiting on someone else: a FIFO
        blocks the open until a writer comes, a device or a socket may block any read. */
    bool fichierOrdinaire (const juce::File& fichier)
    {
       #if JUCE_WINDOWS
        return fichier.existsAsFile();
       #else
        struct stat etat {};
        return ::stat (fichier.getFullPathName().toRawUTF8(), &etat) == 0 && S_ISREG (etat.st_mode);
       #endif
    }

    FilReference::Resultat abandon()
    {
        FilReference::Resultat r;
        r.abandonne = true;
        return r;
    }

    FilReference::Resultat decoder (const juce::File& fichier, const std::function<bool (float)>& continuer)
    {
        if (! fichierOrdinaire (fichier))
            return echec (FilReference::texteFormatNonReconnu());

        // The framework's basic formats in its own order, with libmpg123 where its MP3 decoder
        // stood; the first format that claims the extension and opens the file wins, one that
        // claims it but fails lets the next try. Nothing on this platform decodes ".m4a", ".aac"
        // or ".caf".
        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        formats.registerFormat (new juce::FlacAudioFormat(), false);
        formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
       #if JUCE_MAC || JUCE_IOS
        formats.registerFormat (new juce::CoreAudioFormat(), false);
       #endif
        formats.registerFormat (new FormatMp3(), false);
       #if JUCE_USE_WINDOWS_MEDIA_FORMAT
        formats.registerFormat (new juce::WindowsMediaAudioFormat(), false);
       #endif
        formats.registerFormat (new FormatWave(), false);

        // Walked before any reader sees the file: they are given it with every chunk size that
        // the file does not hold corrected.
        MorceauxAudio morceaux;

        {
            juce::FileInputStream flux (fichier);

            if (! flux.openedOk())
                return echec (FilReference::texteFormatNonReconnu());

            juce::BufferedInputStream tampon (flux, 4096);
            morceaux = parcourirMorceaux (tampon, continuer);
        }

        if (morceaux.abandonne)
            return abandon();

        // As the manager opens a file, on the corrected view: each format that claims the name,
        // in order, on a stream of its own; the first that returns a reader wins.
        std::unique_ptr<juce::AudioFormatReader> lecteur;

        for (int i = 0; i < formats.getNumKnownFormats() && lecteur == nullptr; ++i)
        {
            auto* format = formats.getKnownFormat (i);

            if (! format->canHandleFile (fichier))
                continue;

            if (auto flux = std::make_unique<juce::FileInputStream> (fichier); flux->openedOk())
                lecteur.reset (format->createReaderFor (new FluxCorrige (std::move (flux), morceaux.corrections), true));
        }

        if (lecteur == nullptr)
            return echec (FilReference::texteFormatNonReconnu());

        const double frequence = lecteur->sampleRate;
        const auto canauxFichier = lecteur->numChannels;

        // Checked before anything is sized by them. More channels or wider samples than these
        // also make the framework's PCM readers loop on an empty read. The AIFF reader leaves
        // its data position unset when no "SSND" chunk comes before its walk stops, and would
        // then read from wherever that is.
        if (! (frequence >= FilReference::frequenceMini && frequence <= FilReference::frequenceMaxi)
            || canauxFichier < 1 || canauxFichier > (unsigned int) FilReference::canauxMaxi
            || lecteur->bitsPerSample > 64
            || (lecteur->getFormatName() == "AIFF file" && ! morceaux.aiffADesDonnees))
            return continuer (0.0f) ? echec (FilReference::texteFormatNonReconnu()) : abandon();

        const auto n = longueurADecoder (*lecteur, fichier.getSize());

        if (n < 1)
            return echec (FilReference::texteFormatNonReconnu());

        // The first two channels of a multichannel file.
        const int canaux = canauxFichier >= 2 ? 2 : 1;
        MoteurMesure moteur;
        moteur.preparer (frequence, canaux);

        std::vector<float> gauche ((size_t) FilReference::tailleBloc, 0.0f), droite ((size_t) FilReference::tailleBloc, 0.0f);
        float* const destinations[2] = { gauche.data(), droite.data() };

        for (juce::int64 p = 0; p < n;)
        {
            if (! continuer ((float) ((double) p / (double) n)))
                return abandon();

            const int b = (int) juce::jmin ((juce::int64) FilReference::tailleBloc, n - p);

            if (! lecteur->read (destinations, canaux, p, b))
                return echec (FilReference::texteLectureInterrompue());

            moteur.ajouter (gauche.data(), canaux == 2 ? droite.data() : nullptr, b);
            p += b;
        }

        const auto mesures = moteur.lireMesures();

        if (! mesures.valide || ! mesures.bandesValides)
            return echec (FilReference::texteTropCourt());

        FilReference::Resultat r;
        r.mesures = mesures;
        return r;
    }

    void effacerTermines (std::vector<std::unique_ptr<FilReference>>& fils)
    {
        fils.erase (std::remove_if (fils.begin(), fils.end(), [] (const auto& f) { return ! f->isThreadRunning(); }),
                    fils.end());
    }

    /** Workers that outlived their processor, cut off from it: deleted once they have ended.
        Never destroyed itself, so that no exit waits for one that never ends. */
    struct Orphelins
    {
        std::mutex verrou;
        std::vector<std::unique_ptr<FilReference>> fils;
    };

    Orphelins& orphelins()
    {
        static auto* o = new Orphelins();
        return *o;
    }

    void adopter (std::vector<std::unique_ptr<FilReference>> fils)
    {
        auto& o = orphelins();
        const std::lock_guard<std::mutex> l (o.verrou);
        effacerTermines (o.fils);

        for (auto& f : fils)
            o.fils.push_back (std::move (f));
    }
}

//==============================================================================
void joindreFilsTermines (VueFilsReference p)
{
    effacerTermines (p.filsReferenceArretes);
    adopter ({});
}

void mettreDeCoteFilReference (VueFilsReference p)
{
    if (p.filReference == nullptr)
        return;

    p.filReference->signalThreadShouldExit();
    p.filsReferenceArretes.push_back (std::move (p.filReference));
}

//==============================================================================
FilReference::FilReference (std::shared_ptr<AttacheReference> a, const juce::File& f)
    : juce::Thread ("KOLMERI reference"), attache (std::move (a)), fichier (f)
{
}

FilReference::~FilReference()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

juce::String FilReference::texteFormatNonReconnu()     { return "Format non reconnu. Essaie un WAV, AIFF, MP3 ou M4A."; }
juce::String FilReference::texteLectureInterrompue()   { return "Lecture du fichier interrompue."; }

juce::String FilReference::texteTropCourt()
{
    return juce::String::fromUTF8 ("Morceau trop court ou silencieux pour servir de r\xc3\xa9" "f\xc3\xa9rence.");
}

FilReference::Resultat FilReference::mesurerFichier (const juce::File& f, const std::function<bool (float)>& continuer)
{
    try
    {
        return decoder (f, continuer);
    }
    catch (const std::bad_alloc&)
    {
        return echec (texteLectureInterrompue());
    }
}

void FilReference::run()
{
    const auto resultat = mesurerFichier (fichier, [this] (float x) { return publierProgression (x); });

    if (! resultat.abandonne)
        publierReference (resultat.mesures, resultat.message);
}

bool FilReference::estChargementCourant (const VueReference& p) const
{
    const auto& e = p.etatReference;
    return ! threadShouldExit() && e.etat == InfoReference::chargement && e.fichier == fichier;
}

bool FilReference::publierProgression (float progression)
{
    const juce::ScopedLock lien (attache->verrou);

    if (! attache->processeur.has_value())
        return false;

    auto& p = *attache->processeur;
    const juce::ScopedLock verrou (p.verrouReference);

    if (! estChargementCourant (p))
        return false;

    p.etatReference.progression = progression;
    return true;
}

void FilReference::publierReference (const Mesures& mesures, const juce::String& message)
{
    const juce::ScopedLock lien (attache->verrou);

    if (! attache->processeur.has_value())
        return;

    auto& p = *attache->processeur;
    const juce::ScopedLock verrou (p.verrouReference);

    if (! estChargementCourant (p))
        return;

    auto& e = p.etatReference;
    e.mesures = mesures;
    e.message = message;
    e.progression = 1.0f;
    e.etat = message.isNotEmpty() ? InfoReference::erreur : InfoReference::prete;
}

void FilReference::arreterTous (VueFilsReference p)
{
    std::vector<std::unique_ptr<FilReference>> fils;

    {
        const juce::ScopedLock verrouFil (p.verrouFilReference);
        mettreDeCoteFilReference (p);
        fils.swap (p.filsReferenceArretes);

        for (auto& f : fils)
            f->signalThreadShouldExit();

        // From here on no worker reads the processor: one in the middle of a publication has
        // finished it, the others will find the link cut.
        if (p.attacheReference != nullptr)
        {
            const juce::ScopedLock lien (p.attacheReference->verrou);
            p.attacheReference->processeur.reset();
        }
    }

    // Normally a block's time; a worker stuck in a read beyond the bound is left to end on its
    // own rather than killed, which would leave its locks and the host in pieces.
    const auto fin = juce::Time::getMillisecondCounterHiRes() + attenteArretMs;

    for (auto& f : fils)
        f->waitForThreadToExit (juce::jmax (0, (int) (fin - juce::Time::getMillisecondCounterHiRes())));

    effacerTermines (fils);
    adopter (std::move (fils));
}
