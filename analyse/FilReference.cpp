#include "FilReference.h"

#include <mutex>
#include <new>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#include "DecodeurFfmpeg.h"
#include "DecodeurSndfile.h"
#include "FormatMp3.h"
#include "MoteurMesure.h"

namespace
{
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

    ConteneurAudio conteneurDe (const juce::File& fichier)
    {
        juce::FileInputStream flux (fichier);

        if (! flux.openedOk())
            return ConteneurAudio::aucun;

        const auto lire = [&flux] (std::uint64_t position, std::uint8_t* destination, std::size_t n) -> std::size_t
        {
            if (! flux.setPosition ((juce::int64) position))
                return 0;

            return (std::size_t) juce::jmax (0, flux.read (destination, (int) n));
        };

        return reconnaitreConteneur (lire, (std::uint64_t) juce::jmax ((juce::int64) 0, flux.getTotalLength()));
    }

    /** The decoder that the file's first bytes call for, and only that one: no parser sees a
        file that is not of its kind. What is none of the containers is an MP3 only by name,
        since an MP3 may start anywhere after junk or a tag. */
    std::unique_ptr<DecodeurReference> ouvrirDecodeur (const juce::File& fichier)
    {
        switch (const auto conteneur = conteneurDe (fichier))
        {
            case ConteneurAudio::wav:
            case ConteneurAudio::aiff:
            case ConteneurAudio::caf:
            case ConteneurAudio::flac:
            case ConteneurAudio::ogg:
                return ouvrirDecodeurSndfile (fichier, conteneur);

            case ConteneurAudio::iso:
            case ConteneurAudio::adts:
                return ouvrirDecodeurFfmpeg (fichier);

            case ConteneurAudio::aucun:
                break;
        }

        if (fichier.hasFileExtension (".mp3"))
            return ouvrirDecodeurMp3 (fichier);

        return {};
    }

    /** The frames worth decoding: the file's word, bounded by what its bytes can hold and by
        the longest duration we measure. */
    juce::int64 longueurADecoder (const DecodeurReference& decodeur, juce::int64 octets)
    {
        const auto plafond = juce::jmin (octets * FilReference::tramesParOctetMaxi,
                                         (juce::int64) (decodeur.frequence() * FilReference::dureeMaxiS));
        return juce::jmin (decodeur.longueur(), plafond);
    }

    FilReference::Resultat decoder (const juce::File& fichier, const std::function<bool (float)>& continuer)
    {
        if (! fichierOrdinaire (fichier))
            return echec (FilReference::texteFormatNonReconnu());

        const auto decodeur = ouvrirDecodeur (fichier);

        if (decodeur == nullptr)
            return continuer (0.0f) ? echec (FilReference::texteFormatNonReconnu()) : abandon();

        const double frequence = decodeur->frequence();
        const int canauxFichier = decodeur->canaux();

        // Checked before anything is sized by them.
        if (! (frequence >= FilReference::frequenceMini && frequence <= FilReference::frequenceMaxi)
            || canauxFichier < 1 || canauxFichier > FilReference::canauxMaxi)
            return continuer (0.0f) ? echec (FilReference::texteFormatNonReconnu()) : abandon();

        const auto n = longueurADecoder (*decodeur, fichier.getSize());

        if (n < 1)
            return echec (FilReference::texteFormatNonReconnu());

        // The first two channels of a multichannel file.
        const int canaux = canauxFichier >= 2 ? 2 : 1;
        MoteurMesure moteur;
        moteur.preparer (frequence, canaux);

        std::vector<float> gauche ((size_t) FilReference::tailleBloc, 0.0f), droite ((size_t) FilReference::tailleBloc, 0.0f);

        for (juce::int64 p = 0; p < n;)
        {
            if (! continuer ((float) ((double) p / (double) n)))
                return abandon();

            const int b = (int) juce::jmin ((juce::int64) FilReference::tailleBloc, n - p);
            const int lus = decodeur->lire (gauche.data(), canaux == 2 ? droite.data() : nullptr, b);

            if (lus < 0)
                return echec (FilReference::texteLectureInterrompue());

            moteur.ajouter (gauche.data(), canaux == 2 ? droite.data() : nullptr, lus);
            p += lus;

            // The samples end before the header said: what they hold is the file.
            if (lus < b)
                break;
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
