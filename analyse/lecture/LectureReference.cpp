#include "LectureReference.h"

#include <new>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#include "DecodeurFfmpeg.h"
#include "DecodeurSndfile.h"
#include "FormatMp3.h"
#include "analyse/MoteurMesure.h"

namespace
{
    LectureReference::Resultat echec (const juce::String& message)
    {
        LectureReference::Resultat r;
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

    LectureReference::Resultat abandon()
    {
        LectureReference::Resultat r;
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
        const auto plafond = juce::jmin (octets * LectureReference::tramesParOctetMaxi,
                                         (juce::int64) (decodeur.frequence() * LectureReference::dureeMaxiS));
        return juce::jmin (decodeur.longueur(), plafond);
    }

    LectureReference::Resultat decoder (const juce::File& fichier, const std::function<bool (float)>& continuer)
    {
        if (! fichierOrdinaire (fichier))
            return echec (LectureReference::texteFormatNonReconnu());

        const auto decodeur = ouvrirDecodeur (fichier);

        if (decodeur == nullptr)
            return continuer (0.0f) ? echec (LectureReference::texteFormatNonReconnu()) : abandon();

        const double frequence = decodeur->frequence();
        const int canauxFichier = decodeur->canaux();

        // Checked before anything is sized by them.
        if (! (frequence >= LectureReference::frequenceMini && frequence <= LectureReference::frequenceMaxi)
            || canauxFichier < 1 || canauxFichier > LectureReference::canauxMaxi)
            return continuer (0.0f) ? echec (LectureReference::texteFormatNonReconnu()) : abandon();

        const auto n = longueurADecoder (*decodeur, fichier.getSize());

        if (n < 1)
            return echec (LectureReference::texteFormatNonReconnu());

        // The first two channels of a multichannel file.
        const int canaux = canauxFichier >= 2 ? 2 : 1;
        MoteurMesure moteur;
        moteur.sansVueDirecte();
        moteur.preparer (frequence, canaux);

        std::vector<float> gauche ((size_t) LectureReference::tailleBloc, 0.0f), droite ((size_t) LectureReference::tailleBloc, 0.0f);

        for (juce::int64 p = 0; p < n;)
        {
            if (! continuer ((float) ((double) p / (double) n)))
                return abandon();

            const int b = (int) juce::jmin ((juce::int64) LectureReference::tailleBloc, n - p);
            const int lus = decodeur->lire (gauche.data(), canaux == 2 ? droite.data() : nullptr, b);

            if (lus < 0)
                return echec (LectureReference::texteLectureInterrompue());

            moteur.ajouter (gauche.data(), canaux == 2 ? droite.data() : nullptr, lus);
            p += lus;

            // The samples end before the header said: what they hold is the file.
            if (lus < b)
                break;
        }

        const auto mesures = moteur.lireMesures();

        if (! mesures.valide || ! mesures.bandesValides)
            return echec (LectureReference::texteTropCourt());

        LectureReference::Resultat r;
        r.mesures = mesures;
        return r;
    }
}

//==============================================================================
LectureReference::Resultat LectureReference::mesurerDansCeProcessus (const juce::File& f, const std::function<bool (float)>& continuer)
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
