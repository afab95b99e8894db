#include "LectureReference.h"

#include <new>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#include "DecodeurFfmpeg.h"
#include "DecodeurFlacOgg.h"
#include "DecodeurSndfile.h"
#include "DecodeurMp3.h"
#include "DecodeurOpus.h"
#include "DecodeurVorbis.h"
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

    ConteneurTrouve conteneurDe (const juce::File& fichier)
    {
        juce::FileInputStream flux (fichier);

        if (! flux.openedOk())
            return {};

        const auto lire = [&flux] (std::uint64_t position, std::uint8_t* destination, std::size_t n) -> std::size_t
        {
            if (! flux.setPosition ((juce::int64) position))
                return 0;

            return (std::size_t) juce::jmax (0, flux.read (destination, (int) n));
        };

        return trouverConteneur (lire, (std::uint64_t) juce::jmax ((juce::int64) 0, flux.getTotalLength()));
    }

    /** The decoder that the file's first bytes call for, and only that one: no parser sees a
        file that is not of its kind. What is none of the containers is an MP3 only by name,
        since an MP3 may start anywhere after junk or a tag. */
    std::unique_ptr<DecodeurReference> ouvrirDecodeur (const juce::File& fichier)
    {
        const auto trouve = conteneurDe (fichier);

        switch (trouve.conteneur)
        {
            case ConteneurAudio::wav:
            case ConteneurAudio::aiff:
            case ConteneurAudio::caf:
            case ConteneurAudio::flac:
                return ouvrirDecodeurSndfile (fichier, trouve.conteneur);

            case ConteneurAudio::ogg:
                return ouvrirDecodeurFlacOgg (fichier);

            case ConteneurAudio::oggVorbis:
                return ouvrirDecodeurVorbis (fichier);

            case ConteneurAudio::oggOpus:
                return ouvrirDecodeurOpus (fichier);

            case ConteneurAudio::iso:
            case ConteneurAudio::adts:
            case ConteneurAudio::cafAlac:
            case ConteneurAudio::cafIma4:
            case ConteneurAudio::cafMp3:
                return ouvrirDecodeurFfmpeg (fichier, trouve);

            case ConteneurAudio::aucun:
                break;
        }

        if (fichier.hasFileExtension (".mp3"))
            return ouvrirDecodeurMp3 (fichier);

        return {};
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

        // The announced length only paces the progress: the samples' end ends the reading.
        const auto plafond = (juce::int64) (frequence * LectureReference::dureeMaxiS);
        const auto annonce = (double) juce::jlimit ((juce::int64) 1, plafond, decodeur->longueur());

        // The front left and right of a multichannel file.
        const int canaux = canauxFichier >= 2 ? 2 : 1;
        MoteurMesure moteur;
        moteur.sansVueDirecte();
        moteur.preparer (frequence, canaux);

        std::vector<float> gauche ((size_t) LectureReference::tailleBloc, 0.0f), droite ((size_t) LectureReference::tailleBloc, 0.0f);
        juce::int64 p = 0;

        for (;;)
        {
            if (! continuer ((float) juce::jmin (1.0, (double) p / annonce)))
                return abandon();

            const int b = LectureReference::tailleBloc;
            const int lus = decodeur->lire (gauche.data(), canaux == 2 ? droite.data() : nullptr, b);

            // Samples past the longest duration we measure: a file we cannot measure whole.
            if (lus < 0 || p + lus > plafond)
                return echec (LectureReference::texteLectureInterrompue());

            moteur.ajouter (gauche.data(), canaux == 2 ? droite.data() : nullptr, lus);
            p += lus;

            if (lus < b)
                break;
        }

        // A header that announces nothing, and no sample behind it.
        if (p == 0 && decodeur->longueur() < 1)
            return echec (LectureReference::texteFormatNonReconnu());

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
