// The reference track: real files decoded and measured on the reference thread, the errors of
// bad files and headers, and loads replaced, removed and restored while a decoder runs.

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

#include "tests/analyse/fichiers_reference.h"

namespace
{
    constexpr double f44 = 44100.0;

    struct Dossier
    {
        juce::File d = essai::dossierEssai ("reference");
        ~Dossier()   { d.deleteRecursively(); }
        juce::File operator/ (const char* nom) const   { return d.getChildFile (nom); }
    };

    /** A ten-minute file, so that a test can act while its decoder is still running; made once
        per kind (".wav" or ".flac"). */
    juce::File fichierLong (const char* extension = ".wav")
    {
        static const Dossier d;
        const auto f = d / (juce::String ("long") + extension).toRawUTF8();

        if (! f.existsAsFile())
        {
            const auto signal = essai::bruit (1, 48000 * 600, 11);

            if (f.hasFileExtension (".flac"))
            {
                essai::FormatFlac flac;
                EXPECT_TRUE (essai::ecrire (f, flac, 48000.0, signal));
            }
            else
            {
                essai::EnteteWav e;
                e.canaux = 1;
                e.frequence = 48000;
                const auto b = essai::wavFabrique (e, essai::pcm16 (signal));
                f.replaceWithData (b.getData(), b.getSize());
            }
        }

        return f;
    }

    /** Waits until the long file's decoder has started (progress above 0). */
    bool attendreDecodage (const JaugeronProcessor& p, const juce::File& f)
    {
        const auto fin = juce::Time::getMillisecondCounterHiRes() + 20000;

        while (juce::Time::getMillisecondCounterHiRes() < fin)
        {
            const auto r = p.lireReference();

            if (r.etat == InfoReference::chargement && r.fichier == f && r.progression > 0.0f)
                return true;

            juce::Thread::sleep (1);
        }

        return false;
    }

    /** What a fresh processor reads from the file as its reference, once it has finished. */
    InfoReference lireCommeReference (const juce::File& f)
    {
        JaugeronProcessor p;
        p.chargerReference (f);
        return essai::attendreFin (p);
    }

    juce::MemoryBlock etatAvecReference (const juce::String& chemin)
    {
        juce::ValueTree arbre ("KOLMERI_JAUGERON");
        arbre.setProperty ("version", 1, nullptr);
        arbre.setProperty ("reference", chemin, nullptr);
        juce::MemoryBlock bloc;
        juce::MemoryOutputStream flux (bloc, false);
        arbre.writeToStream (flux);
        flux.flush();
        return bloc;
    }
}

//==============================================================================
// Every decodable kind of file ends ready with the loudness of its samples; lossless files match
// the engine fed with the written samples, lossy ones stay close.
TEST (Reference, formatsDecodes)
{
    Dossier d;
    const auto signal = essai::bruit (2, (int) f44 * 10, 3);
    const auto attendu = essai::mesurerDirectement (f44, signal);
    ASSERT_TRUE (attendu.valide);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    essai::FormatFlac flac;
    essai::FormatVorbis ogg;

    struct Cas { const char* nom; juce::AudioFormat* format; int bits; double tolerance; };
    const Cas cas[] = {
        { "bruit.wav", &wav, 16, 0.01 },
        { "bruit.WAV", &wav, 24, 0.01 },
        { "bruit.wave", &wav, 16, 0.01 },
        { "bruit.aiff", &aiff, 16, 0.01 },
        { "bruit.aif", &aiff, 24, 0.01 },
        { "bruit.flac", &flac, 16, 0.01 },
        { "bruit.ogg", &ogg, 16, 0.3 },
        { "bruit.mp3", nullptr, 0, 0.05 },  // sox, when it can write MP3
        { "bruit.caf", nullptr, 0, 0.01 },  // sox
        { "wav.m4a", &wav, 16, 0.01 },      // a WAV under another offered name is still a WAV
    };

    JaugeronProcessor p;

    for (const auto& c : cas)
    {
        const auto f = d / c.nom;

        const bool mp3 = f.hasFileExtension (".mp3");

        if (c.format != nullptr)
        {
            ASSERT_TRUE (essai::ecrire (f, *c.format, f44, signal, c.bits, c.format == &ogg ? 8 : 0)) << c.nom;
        }
        else if (! essai::sox ({ (d / "bruit.wav").getFullPathName(), f.getFullPathName() }))
        {
            ASSERT_TRUE (mp3) << "sox cannot write " << c.nom;
            std::cout << "[  SKIP    ] sox cannot write " << c.nom << " here (libsox-fmt-mp3 missing)\n";
            continue;
        }

        // MP3 drops the top of the noise's band: compare with the samples sox decodes from it.
        auto reference = attendu;

        if (mp3)
        {
            const auto decode = d / "decode.wav";
            ASSERT_TRUE (essai::sox ({ f.getFullPathName(), "-e", "floating-point", "-b", "32", decode.getFullPathName() }));
            reference = essai::mesurerDirectement (f44, essai::lire (decode));
        }

        p.chargerReference (f);
        const auto r = essai::attendreFin (p);

        EXPECT_EQ (r.etat, InfoReference::prete) << c.nom << " : " << r.message;
        EXPECT_EQ (r.fichier, f) << c.nom;
        EXPECT_TRUE (r.message.isEmpty()) << c.nom;
        EXPECT_EQ (r.progression, 1.0f) << c.nom;
        EXPECT_TRUE (r.mesures.valide && r.mesures.bandesValides && r.mesures.stereo) << c.nom;
        EXPECT_NEAR (r.mesures.loudness, reference.loudness, c.tolerance) << c.nom;
        EXPECT_NEAR (r.mesures.duree, 10.0, 0.1) << c.nom;   // measured at 48 kHz
    }
}

// The reference thread gives exactly the engine's reading of the file's samples (float PCM keeps
// them bit for bit), measured at the internal rate of 48 kHz.
TEST (Reference, memesMesuresQueLeMoteur)
{
    Dossier d;
    const auto signal = essai::bruit (2, (int) f44 * 10, 5, 0.3f);
    const auto f = d / "flottant.wav";
    ASSERT_TRUE (essai::ecrireWav (f, f44, signal, 32));

    const auto r = lireCommeReference (f);
    ASSERT_EQ (r.etat, InfoReference::prete) << r.message;

    const auto m = essai::mesurerDirectement (f44, signal);
    EXPECT_DOUBLE_EQ (r.mesures.loudness, m.loudness);
    EXPECT_DOUBLE_EQ (r.mesures.crete, m.crete);
    EXPECT_DOUBLE_EQ (r.mesures.duree, m.duree);
    EXPECT_DOUBLE_EQ (r.mesures.largeur, m.largeur);
    EXPECT_DOUBLE_EQ (r.mesures.correlation, m.correlation);

    for (size_t i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ (r.mesures.bandes[i], m.bandes[i]) << i;

    EXPECT_NEAR (r.mesures.duree, 10.0, 0.01);
}

// A six-channel file is measured on its first two channels, whatever the others hold.
TEST (Reference, premiersCanauxDunFichierMulticanal)
{
    Dossier d;
    auto signal = essai::bruit (6, (int) f44 * 2, 8, 0.2f);

    for (size_t c = 2; c < 6; ++c)
        for (auto& x : signal[c])
            x *= 4.0f;   // louder and different: they would show in the loudness

    const auto f = d / "six.wav";
    ASSERT_TRUE (essai::ecrireWav (f, f44, signal, 32));

    const auto r = lireCommeReference (f);
    ASSERT_EQ (r.etat, InfoReference::prete) << r.message;

    const essai::Canaux deux { signal[0], signal[1] };
    EXPECT_DOUBLE_EQ (r.mesures.loudness, essai::mesurerDirectement (f44, deux).loudness);
}

//==============================================================================
// Files that end in an error, with the text the window shows.
TEST (Reference, erreurs)
{
    Dossier d;
    const auto court = essai::bruit (2, (int) (f44 * 0.3), 2);
    const auto silence = essai::Canaux (2, std::vector<float> ((size_t) f44 * 10, 0.0f));
    const auto uneSeconde = essai::pcm16 (essai::bruit (2, (int) f44, 4));

    ASSERT_TRUE (essai::ecrireWav (d / "court.wav", f44, court));
    ASSERT_TRUE (essai::ecrireWav (d / "silence.wav", f44, silence));
    essai::FormatFlac flac;
    ASSERT_TRUE (essai::ecrire (d / "silence.flac", flac, f44, silence));

    for (const char* nom : { "texte.wav", "texte.mp3", "texte.flac", "texte.ogg", "texte.aiff", "texte.caf" })
        (d / nom).replaceWithText ("Ceci n'est pas un fichier audio.\n");

    // Kinds that libsndfile reads but the window does not offer, under offered names: no decoder
    // sees them. A WAV read as raw bytes by its name would be noise.
    ASSERT_TRUE (essai::ecrireWav (d / "source.wav", f44, essai::bruit (2, (int) f44 * 2, 6)));
    ASSERT_TRUE (essai::sox ({ (d / "source.wav").getFullPathName(), "-t", "au", (d / "au.wav").getFullPathName() }));
    ASSERT_TRUE (essai::sox ({ (d / "source.wav").getFullPathName(), "-t", "voc", (d / "voc.aiff").getFullPathName() }));
    ASSERT_TRUE (essai::sox ({ (d / "source.wav").getFullPathName(), "-t", "ircam", (d / "ircam.flac").getFullPathName() }));
    ASSERT_TRUE (essai::sox ({ (d / "source.wav").getFullPathName(), "-t", "au", (d / "au.mp3").getFullPathName() }));
    {
        // A FLAC stream hidden behind an ID3v2 tag in a file that a WAV header starts: the tag
        // rule is for a FLAC file only, and the header decides.
        juce::MemoryBlock o;
        ASSERT_TRUE ((d / "source.wav").loadFileAsData (o));
        static_cast<char*> (o.getData())[8] = 'X';   // RIFF without WAVE
        (d / "riff-sans-wave.wav").replaceWithData (o.getData(), o.getSize());
    }

    // Headers: rates outside 8 kHz .. 768 kHz, too many channels, no sample.
    const auto fabriquer = [&] (const char* nom, essai::EnteteWav e, const juce::MemoryBlock& donnees)
    {
        const auto b = essai::wavFabrique (e, donnees);
        (d / nom).replaceWithData (b.getData(), b.getSize());
    };

    essai::EnteteWav e;
    e.frequence = 1;                fabriquer ("1hz.wav", e, uneSeconde);
    e.frequence = 7999;             fabriquer ("7999hz.wav", e, uneSeconde);
    e.frequence = 768001;           fabriquer ("768001hz.wav", e, uneSeconde);
    e.frequence = 2000000000u;      fabriquer ("2ghz.wav", e, uneSeconde);
    e.frequence = 44100;
    e.canaux = 2000;
    e.bits = 24;                    fabriquer ("2000canaux.wav", e, uneSeconde);
    e.canaux = 2;
    e.bits = 16;
    fabriquer ("vide.wav", e, {});

    // An AIFF whose sound chunk has lost its name: nowhere to read from.
    juce::AiffAudioFormat aiff;
    ASSERT_TRUE (essai::ecrire (d / "sansdonnees.aiff", aiff, f44, essai::bruit (2, (int) f44, 7)));
    {
        juce::MemoryBlock octets;
        ASSERT_TRUE ((d / "sansdonnees.aiff").loadFileAsData (octets));
        const char motif[] = "SSND";
        auto* debut = static_cast<char*> (octets.getData());
        auto* fin = debut + octets.getSize();
        auto* ssnd = std::search (debut, fin, motif, motif + 4);
        ASSERT_NE (ssnd, fin);
        ssnd[1] = 'C';
        (d / "sansdonnees.aiff").replaceWithData (octets.getData(), octets.getSize());
    }

    const auto tropCourt = FilReference::texteTropCourt();
    const auto nonReconnu = FilReference::texteFormatNonReconnu();

    struct Cas { const char* nom; juce::String message; };
    std::vector<Cas> cas = {
        { "court.wav", tropCourt }, { "silence.wav", tropCourt }, { "silence.flac", tropCourt },
        { "texte.wav", nonReconnu }, { "texte.mp3", nonReconnu }, { "texte.flac", nonReconnu },
        { "texte.ogg", nonReconnu }, { "texte.aiff", nonReconnu }, { "texte.caf", nonReconnu },
        { "sansdonnees.aiff", nonReconnu }, { "au.wav", nonReconnu }, { "voc.aiff", nonReconnu },
        { "ircam.flac", nonReconnu }, { "au.mp3", nonReconnu }, { "riff-sans-wave.wav", nonReconnu },
        { "1hz.wav", nonReconnu }, { "7999hz.wav", nonReconnu }, { "768001hz.wav", nonReconnu },
        { "2ghz.wav", nonReconnu }, { "2000canaux.wav", nonReconnu }, { "vide.wav", nonReconnu },
    };

    JaugeronProcessor p;

    for (const auto& c : cas)
    {
        p.chargerReference (d / c.nom);
        const auto r = essai::attendreFin (p);

        EXPECT_EQ (r.etat, InfoReference::erreur) << c.nom;
        EXPECT_EQ (r.message, c.message) << c.nom;
        EXPECT_EQ (r.progression, 1.0f) << c.nom;
        EXPECT_FALSE (r.mesures.valide) << c.nom;
        EXPECT_EQ (r.fichier, d / c.nom) << c.nom;
    }
}

// The bounds of the accepted rates are inclusive, and a header announcing far more samples than
// the file holds is measured on what it holds, at once.
TEST (Reference, bornesDesEntetes)
{
    Dossier d;

    for (const juce::uint32 frequence : { 8000u, 768000u })
    {
        const auto f = d / (juce::String (frequence) + ".wav").toRawUTF8();
        ASSERT_TRUE (essai::ecrireWav (f, frequence, essai::bruit (2, (int) frequence, 9)));

        const auto r = lireCommeReference (f);
        EXPECT_EQ (r.etat, InfoReference::prete) << frequence << " : " << r.message;
    }

    const auto signal = essai::bruit (2, (int) f44, 12);
    const auto vrai = essai::mesurerDirectement (f44, signal);
    const auto signalFlac = essai::bruit (1, (int) (f44 * 0.6), 13, 0.1f);   // small: the bound is per byte

    // A data chunk of 4 GB on a file of 176 kB.
    essai::EnteteWav e;
    e.tailleDonnees = 0xfffffff0u;
    const auto b = essai::wavFabrique (e, essai::pcm16 (signal));
    (d / "menteur.wav").replaceWithData (b.getData(), b.getSize());

    // A FLAC stream info announcing 2^36 - 1 samples (the 36 bits after rate, channels and bits).
    essai::FormatFlac flac;
    ASSERT_TRUE (essai::ecrire (d / "menteur.flac", flac, f44, signalFlac));
    juce::MemoryBlock octets;
    ASSERT_TRUE ((d / "menteur.flac").loadFileAsData (octets));
    auto* o = static_cast<juce::uint8*> (octets.getData());
    ASSERT_EQ (juce::String::fromUTF8 ((const char*) o, 4), "fLaC");
    o[21] |= 0x0f;

    for (int i = 22; i < 26; ++i)
        o[i] = 0xff;

    (d / "menteur.flac").replaceWithData (octets.getData(), octets.getSize());

    JaugeronProcessor p;

    // PCM: exactly the frames the file holds.
    p.chargerReference (d / "menteur.wav");
    auto r = essai::attendreFin (p);
    EXPECT_EQ (r.etat, InfoReference::prete) << r.message;
    EXPECT_NEAR (r.mesures.loudness, vrai.loudness, 0.01);
    EXPECT_NEAR (r.mesures.duree, 1.0, 0.01);

    // Compressed: the frames the stream really holds, whatever its header announced.
    p.chargerReference (d / "menteur.flac");
    r = essai::attendreFin (p);
    EXPECT_EQ (r.etat, InfoReference::prete) << r.message;
    EXPECT_NEAR (r.mesures.loudness, essai::mesurerDirectement (f44, signalFlac).loudness, 0.01);
    EXPECT_NEAR (r.mesures.duree, 0.6, 0.01);
}

//==============================================================================
// Loading B while A decodes: A stops without publishing, even its progress, and B's result
// stays, here B's error while A would have ended ready.
TEST (Reference, nouveauChargementPendantDecodage)
{
    Dossier d;
    const auto a = fichierLong();
    const auto b = d / "b.wav";
    b.replaceWithText ("pas du son");

    JaugeronProcessor p;
    p.chargerReference (a);
    ASSERT_TRUE (attendreDecodage (p, a));

    // A's progress rises on its way: seen above its first value while A still decodes. A flat
    // progress keeps the wait until A ends, and fails.
    const float avant = p.lireReference().progression;
    const auto pendant = essai::attendreMontee (p, a, avant);
    ASSERT_EQ (pendant.etat, InfoReference::chargement)
        << "A ended before its progress rose from " << avant << " (flat, or the long file decoded too fast for this test)";
    EXPECT_GT (pendant.progression, avant);
    EXPECT_LT (pendant.progression, 1.0f);

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    p.chargerReference (b);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 1000.0);   // no wait for A

    const auto r = essai::attendreFin (p);
    EXPECT_EQ (r.etat, InfoReference::erreur);
    EXPECT_EQ (r.fichier, b);

    ASSERT_TRUE (essai::attendreFilsArretes (p));
    const auto fin = p.lireReference();
    EXPECT_EQ (fin.etat, InfoReference::erreur);
    EXPECT_EQ (fin.fichier, b);
    EXPECT_EQ (fin.message, FilReference::texteFormatNonReconnu());
}

// Removing during decoding shows the invitation at once, without waiting for the decoder, and the
// stopped decoder publishes nothing afterwards.
TEST (Reference, retraitPendantDecodage)
{
    Dossier d;
    const auto a = fichierLong();

    JaugeronProcessor p;
    p.chargerReference (a);
    ASSERT_TRUE (attendreDecodage (p, a));

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    p.effacerReference();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 1000.0);

    const auto tout = p.lireReference();
    EXPECT_EQ (tout.etat, InfoReference::aucune);
    EXPECT_EQ (tout.fichier, juce::File());
    EXPECT_EQ (tout.progression, 0.0f);

    ASSERT_TRUE (essai::attendreFilsArretes (p));
    EXPECT_EQ (p.lireReference().etat, InfoReference::aucune);

    // The next load joins the ended worker.
    p.chargerReference (d / "absent.wav");
    essai::attendreFin (p);
    AccesEssaiProcesseur acces (p);
    const juce::ScopedLock verrou (acces.verrouFilReference);
    EXPECT_TRUE (acces.filsReferenceArretes.empty());
}

// A long file opens at once (its first block is asked for within a tenth of a second), and
// clearing or replacing its load mid-decode ends the worker within a fifth of a second.
TEST (Reference, arretRapidePendantDecodage)
{
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr double lenteur = 10.0;
   #else
    constexpr double lenteur = 1.0;
   #endif
    Dossier d;

    for (const char* extension : { ".wav", ".flac" })
    {
        SCOPED_TRACE (extension);
        const auto f = fichierLong (extension);

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        double premierBlocMs = -1.0;
        const auto r = FilReference::mesurerFichier (f, [&] (float)
        {
            premierBlocMs = juce::Time::getMillisecondCounterHiRes() - debut;
            return false;
        });
        EXPECT_TRUE (r.abandonne);
        EXPECT_GE (premierBlocMs, 0.0);
        EXPECT_LT (premierBlocMs, 100.0 * lenteur);

        for (const bool remplacer : { false, true })
        {
            JaugeronProcessor p;
            p.chargerReference (f);
            ASSERT_TRUE (attendreDecodage (p, f));

            const auto arret = juce::Time::getMillisecondCounterHiRes();

            if (remplacer)
                p.chargerReference (d / "absent.wav");
            else
                p.effacerReference();

            ASSERT_TRUE (essai::attendreFilsArretes (p));
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - arret, 200.0 * lenteur) << remplacer;
        }
    }
}

// Deleting the processor while its decoder runs stops the decoder first: the destruction returns
// long before the decode would have ended, and within the bounded stop wait, and every worker has
// ended by then (each holds the processor's attachment until it is deleted, which happens only
// once it has ended; one still running would be left to end on its own, still holding it).
TEST (Reference, destructionPendantDecodage)
{
    const auto a = fichierLong();

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto p = std::make_unique<JaugeronProcessor>();
        p->chargerReference (a);
        double resteMs = std::numeric_limits<double>::infinity();   // what the decode still needs

        if (i > 0)
        {
            ASSERT_TRUE (attendreDecodage (*p, a));

            // The decoder's pace over a few percent of the file, its start left out.
            auto attendre = [&p] (float progression)
            {
                const auto fin = juce::Time::getMillisecondCounterHiRes() + 20000;
                auto r = p->lireReference();

                while (r.etat == InfoReference::chargement && r.progression < progression && juce::Time::getMillisecondCounterHiRes() < fin)
                {
                    juce::Thread::yield();
                    r = p->lireReference();
                }

                return std::pair (r, juce::Time::getMillisecondCounterHiRes());
            };

            const auto [r1, t1] = attendre (0.02f);
            const auto [r2, t2] = attendre (0.05f);
            ASSERT_EQ (r2.etat, InfoReference::chargement) << "the long file decoded too fast for this test";
            ASSERT_GE (r2.progression, 0.05f);
            ASSERT_GT (r2.progression, r1.progression);
            resteMs = (1.0 - r2.progression) * (t2 - t1) / (r2.progression - r1.progression);
        }

        if (i == 2)
            p->chargerReference (a);   // one worker set aside, one current

        const std::weak_ptr<AttacheReference> attache = AccesEssaiProcesseur (*p).attacheReference;
        ASSERT_FALSE (attache.expired());

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        p.reset();
        const auto dureeMs = juce::Time::getMillisecondCounterHiRes() - debut;

        EXPECT_LT (dureeMs, FilReference::attenteArretMs + 2000.0);
        EXPECT_LT (dureeMs, resteMs / 4) << "the decoder ran on to its end (" << resteMs << " ms to go)";
        EXPECT_TRUE (attache.expired()) << "a decoder outlived its processor";
    }
}

// A reference that names a FIFO (or a device, a socket) is never opened: the load ends in the
// format error at once, and destroying the processor, even while the load starts, returns
// promptly instead of waiting on or killing a worker blocked in an open.
TEST (Reference, uneFifoNommeeParLEtatNeBloqueRien)
{
    Dossier d;
    const auto fifo = d / "tube.wav";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto bloc = etatAvecReference (fifo.getFullPathName());

    for (const bool attendreLErreur : { false, true })
    {
        auto p = std::make_unique<JaugeronProcessor>();
        p->setStateInformation (bloc.getData(), (int) bloc.getSize());
        EXPECT_EQ (p->lireReference().fichier, fifo);

        if (attendreLErreur)
        {
            const auto r = essai::attendreFin (*p, 10000);
            EXPECT_EQ (r.etat, InfoReference::erreur);
            EXPECT_EQ (r.message, FilReference::texteFormatNonReconnu());

            p->chargerReference (juce::File ("/dev/zero"));
            EXPECT_EQ (essai::attendreFin (*p, 10000).message, FilReference::texteFormatNonReconnu());
        }

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        p.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 1000.0) << attendreLErreur;
    }
}

// A restored state whose reference names an existing file loads it; one naming nothing leaves
// the reference as it is.
TEST (Reference, restaurationCharge)
{
    Dossier d;
    const auto f = d / "restaure.flac";
    essai::FormatFlac flac;
    ASSERT_TRUE (essai::ecrire (f, flac, f44, essai::bruit (2, (int) f44 * 3, 21)));

    JaugeronProcessor p;
    const auto bloc = etatAvecReference (f.getFullPathName());
    p.setStateInformation (bloc.getData(), (int) bloc.getSize());

    const auto r = essai::attendreFin (p);
    EXPECT_EQ (r.etat, InfoReference::prete) << r.message;
    EXPECT_EQ (r.fichier, f);

    const auto absent = etatAvecReference ((d / "parti.wav").getFullPathName());
    p.setStateInformation (absent.getData(), (int) absent.getSize());
    EXPECT_EQ (p.lireReference().etat, InfoReference::prete);
    EXPECT_EQ (p.lireReference().fichier, f);
}

// The window and the host's state restore replace the worker from two threads at once.
TEST (Reference, deuxFilsRemplacent)
{
    Dossier d;
    const auto un = d / "un.wav", deux = d / "deux.wav";
    ASSERT_TRUE (essai::ecrireWav (un, f44, essai::bruit (2, (int) f44, 1)));
    ASSERT_TRUE (essai::ecrireWav (deux, f44, essai::bruit (2, (int) f44, 2)));

    JaugeronProcessor p;
    const auto bloc = etatAvecReference (un.getFullPathName());

    std::thread hote ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            p.setStateInformation (bloc.getData(), (int) bloc.getSize());
            juce::Thread::sleep (i % 3);
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        if (i % 2 == 0)
        {
            p.effacerReference();
        }
        else
        {
            p.chargerReference (deux);
        }

        juce::Thread::sleep (i % 4);
    }

    hote.join();
    p.chargerReference (deux);

    const auto r = essai::attendreFin (p);
    EXPECT_EQ (r.etat, InfoReference::prete) << r.message;
    EXPECT_EQ (r.fichier, deux);
    EXPECT_TRUE (essai::attendreFilsArretes (p));
}
