// Hostile reference files that once held the host for seconds or a gigabyte: each load ends
// within three seconds, in the plain file's reading or in an error text, and the host's own peak
// memory hardly moves; two big streams that look real give their first progress as soon and
// stop at once when asked. Every file is made here from one plain AAC file.

#include <gtest/gtest.h>

#include "tests/analyse/fichiers_reference.h"

#ifdef VERNALUX_LECTURES_WINDOWS
 #include "tests/analyse/lectures_windows.h"
#endif

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{
    using essai::sousSanitizer;

    constexpr double finMaxiMs = 3000.0;
    constexpr double arretMaxiMs = 200.0;

    struct Dossier
    {
        juce::File d = essai::dossierEssai ("hostile");
        ~Dossier()   { d.deleteRecursively(); }
        juce::File operator/ (const juce::String& nom) const   { return d.getChildFile (nom); }
    };

    long crMaxKo()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return u.ru_maxrss;
    }

    double maintenant()   { return juce::Time::getMillisecondCounterHiRes(); }

    //==============================================================================
    juce::MemoryBlock be32 (juce::uint32 v)
    {
        const char o[4] = { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v };
        return juce::MemoryBlock (o, 4);
    }

    juce::MemoryBlock texte (const std::string& t)   { return juce::MemoryBlock (t.data(), t.size()); }

    juce::MemoryBlock boite (const char* type, const juce::MemoryBlock& contenu = {})
    {
        return essai::joindre ({ be32 ((juce::uint32) (8 + contenu.getSize())), texte (type), contenu });
    }

    /** A full box: version and flags zero, then these bytes. */
    juce::MemoryBlock boitePleine (const char* type, const juce::MemoryBlock& contenu)
    {
        return boite (type, essai::joindre ({ be32 (0), contenu }));
    }

    /** One box of a sequence: its type and what follows its 8-byte header; `enTrop` is added
        to the size it declares, to make it run past its parent. */
    struct Boite
    {
        std::string type;
        juce::MemoryBlock contenu;
        juce::uint32 enTrop = 0;
    };

    std::vector<Boite> decouper (const juce::MemoryBlock& b)
    {
        std::vector<Boite> r;
        const auto* o = static_cast<const juce::uint8*> (b.getData());

        for (size_t p = 0; p + 8 <= b.getSize();)
        {
            const size_t taille = ((size_t) o[p] << 24) | ((size_t) o[p + 1] << 16) | ((size_t) o[p + 2] << 8) | o[p + 3];

            if (taille < 8 || taille > b.getSize() - p)
                break;

            r.push_back ({ std::string ((const char*) o + p + 4, 4), juce::MemoryBlock (o + p + 8, taille - 8) });
            p += taille;
        }

        return r;
    }

    juce::MemoryBlock assembler (const std::vector<Boite>& boites)
    {
        juce::MemoryOutputStream s;

        for (const auto& b : boites)
        {
            s << be32 ((juce::uint32) (8 + b.contenu.getSize()) + b.enTrop);
            s.write (b.type.data(), 4);
            s << b.contenu;
        }

        return s.getMemoryBlock();
    }

    /** The children of the box at `chemin` under this sequence, changed by `f`; "meta" has its
        version and flags before its children. */
    juce::MemoryBlock modifier (const juce::MemoryBlock& suite, std::vector<std::string> chemin,
                                const std::function<void (std::vector<Boite>&)>& f)
    {
        auto boites = decouper (suite);

        if (chemin.empty())
        {
            f (boites);
            return assembler (boites);
        }

        const auto type = chemin.front();
        chemin.erase (chemin.begin());

        for (auto& b : boites)
            if (b.type == type)
            {
                const size_t saut = type == "meta" ? 4 : 0;
                const juce::MemoryBlock entete (b.contenu.getData(), saut);
                const juce::MemoryBlock reste (static_cast<const char*> (b.contenu.getData()) + saut, b.contenu.getSize() - saut);
                b.contenu = essai::joindre ({ entete, modifier (reste, chemin, f) });
            }

        return assembler (boites);
    }

    Boite* trouver (std::vector<Boite>& boites, const char* type)
    {
        for (auto& b : boites)
            if (b.type == type)
                return &b;

        return nullptr;
    }

    /** zlib's format, as a cmvd holds it, of `n` zero bytes fed in pieces. */
    juce::MemoryBlock zlibZeros (size_t n)
    {
        juce::MemoryOutputStream sortie;

        {
            juce::GZIPCompressorOutputStream z (sortie, 9);
            const juce::MemoryBlock zeros (1u << 20, true);

            for (size_t fait = 0; fait < n; fait += zeros.getSize())
                z.write (zeros.getData(), juce::jmin (zeros.getSize(), n - fait));
        }

        return sortie.getMemoryBlock();
    }

    /** zlib's format of these bytes. */
    juce::MemoryBlock zlib (const juce::MemoryBlock& b)
    {
        juce::MemoryOutputStream sortie;

        {
            juce::GZIPCompressorOutputStream z (sortie, 9);
            z.write (b.getData(), b.getSize());
        }

        return sortie.getMemoryBlock();
    }

    Boite cmov (juce::uint32 tailleInflee, const juce::MemoryBlock& compresse)
    {
        return { "cmov", essai::joindre ({ boite ("dcom", texte ("zlib")), boite ("cmvd", essai::joindre ({ be32 (tailleInflee), compresse })) }) };
    }

    //==============================================================================
    /** The plain file, parsed once: what comes before its moov (the muxer writes it last, so
        no sample offset moves when it changes), and the moov's children. */
    struct Source
    {
        juce::MemoryBlock avant, moov;

        explicit Source (const juce::MemoryBlock& fichier)
        {
            const auto* o = static_cast<const char*> (fichier.getData());
            size_t p = 0;

            for (const auto& b : decouper (fichier))
            {
                if (b.type == "moov")
                {
                    avant = juce::MemoryBlock (o, p);
                    moov = b.contenu;
                }

                p += 8 + b.contenu.getSize();
            }
        }

        juce::MemoryBlock avec (const juce::MemoryBlock& contenuMoov) const
        {
            return essai::joindre ({ avant, boite ("moov", contenuMoov) });
        }

        /** The track again as track 2, its tables replaced by a count of `n` samples, all in
            one chunk or `parMorceau` in each chunk, all chunks at the first one's offset; the
            sample sizes in `tailles`, a table the caller builds. */
        Boite secondePiste (juce::uint32 n, const juce::MemoryBlock& tailles, juce::uint32 stblEnTrop = 0,
                            juce::uint32 parMorceau = 0) const
        {
            const auto parChaque = parMorceau == 0 ? n : parMorceau;
            const auto morceaux = (n + parChaque - 1) / parChaque;

            auto boites = decouper (moov);
            auto piste = *trouver (boites, "trak");

            piste.contenu = modifier (piste.contenu, {}, [] (std::vector<Boite>& b)
            {
                auto& tkhd = trouver (b, "tkhd")->contenu;
                tkhd.copyFrom (be32 (2).getData(), 12, 4);
            });

            piste.contenu = modifier (piste.contenu, { "mdia", "minf" }, [&] (std::vector<Boite>& minf)
            {
                auto* stbl = trouver (minf, "stbl");
                stbl->enTrop = stblEnTrop;
                stbl->contenu = modifier (stbl->contenu, {}, [&] (std::vector<Boite>& b)
                {
                    trouver (b, "stts")->contenu = essai::joindre ({ be32 (0), be32 (1), be32 (n), be32 (1024) });
                    trouver (b, "stsc")->contenu = essai::joindre ({ be32 (0), be32 (1), be32 (1), be32 (parChaque), be32 (1) });
                    auto& stco = trouver (b, "stco")->contenu;
                    const juce::MemoryBlock premier (static_cast<const char*> (stco.getData()) + 8, 4);
                    juce::MemoryOutputStream t;
                    t << be32 (0) << be32 (morceaux);

                    for (juce::uint32 i = 0; i < morceaux; ++i)
                        t << premier;

                    stco = t.getMemoryBlock();
                    auto* stsz = trouver (b, "stsz");
                    const auto remplacant = decouper (tailles)[0];
                    stsz->type = remplacant.type;
                    stsz->contenu = remplacant.contenu;
                });
            });

            return piste;
        }
    };

    juce::MemoryBlock stszUnique (juce::uint32 taille, juce::uint32 n)
    {
        return boitePleine ("stsz", essai::joindre ({ be32 (taille), be32 (n) }));
    }

    /** An edit list of `n` copies of one entry. */
    juce::MemoryBlock elst (const juce::MemoryBlock& entree, juce::uint32 n)
    {
        juce::MemoryOutputStream s;
        s << be32 (0) << be32 (n);

        for (juce::uint32 i = 0; i < n; ++i)
            s << entree;

        return s.getMemoryBlock();
    }

    /** A free-form tag item, each of its own name. */
    juce::MemoryBlock etiquetteLibre (int i)
    {
        return boite ("----", essai::joindre ({ boitePleine ("mean", texte ("com.apple.iTunes")),
                                                boitePleine ("name", texte ("essai" + std::to_string (i))),
                                                boite ("data", essai::joindre ({ be32 (1), be32 (0), texte ("valeur") })) }));
    }

    /** Writes `debut`, then `fin` so that the file ends `taille` bytes in: what lies between is
        a hole that takes no disk. */
    bool ecrireCreux (const juce::File& f, const juce::MemoryBlock& debut, const juce::MemoryBlock& fin, juce::int64 taille)
    {
        const int d = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (d < 0)
            return false;

        bool ok = ::pwrite (d, debut.getData(), debut.getSize(), 0) == (ssize_t) debut.getSize()
               && ::ftruncate (d, (off_t) taille) == 0;

        if (ok && fin.getSize() > 0)
            ok = ::pwrite (d, fin.getData(), fin.getSize(), (off_t) (taille - (juce::int64) fin.getSize())) == (ssize_t) fin.getSize();

        return ::close (d) == 0 && ok;
    }

    /** `motif` over and over until the file holds at least `taille` bytes. */
    bool ecrireRepete (const juce::File& f, const juce::MemoryBlock& motif, juce::int64 taille)
    {
        juce::MemoryOutputStream m;

        while (m.getDataSize() < (1u << 20))
            m << motif;

        const int d = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool ok = d >= 0;

        for (juce::int64 fait = 0; ok && fait < taille; fait += (juce::int64) m.getDataSize())
            ok = ::write (d, m.getData(), m.getDataSize()) == (ssize_t) m.getDataSize();

        return d >= 0 && ::close (d) == 0 && ok;
    }

    bool estErreur (const juce::String& m)
    {
        return m == FilReference::texteFormatNonReconnu() || m == FilReference::texteLectureInterrompue()
            || m == FilReference::texteTropCourt();
    }
}

//==============================================================================
TEST (ReferenceHostile, finRapideSansMemoire)
{
    Dossier d;
    const auto wav = d / "source.wav", simple = d / "simple.m4a", adts = d / "simple.aac", mp3 = d / "simple.mp3";

    // Tones over noise: a loudness any AAC encoder keeps.
    auto signal = essai::bruit (2, 441000, 3, 0.05f);

    for (size_t i = 0; i < signal[0].size(); ++i)
    {
        signal[0][i] += 0.3f * (float) std::sin (0.0627 * (double) i);
        signal[1][i] += 0.2f * (float) std::sin (0.0471 * (double) i);
    }

    ASSERT_TRUE (essai::ecrireWav (wav, 44100.0, signal));
    ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", simple.getFullPathName() }));
    ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", adts.getFullPathName() }));
    ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0",
                                  mp3.getFullPathName() }));

    const auto simpleLu = FilReference::mesurerFichier (simple, [] (float) { return true; });
    ASSERT_TRUE (simpleLu.message.isEmpty()) << simpleLu.message;

    juce::MemoryBlock octets;
    ASSERT_TRUE (simple.loadFileAsData (octets));
    const Source s (octets);
    ASSERT_GT (s.moov.getSize(), 0u);

    const auto moovAvec = [&] (const std::vector<std::string>& chemin, const std::function<void (std::vector<Boite>&)>& f)
    {
        return s.avec (modifier (s.moov, chemin, f));
    };

    // Rows whose child may take hundreds of megabytes before the host's deadline: in the
    // sanitizer trees it has no memory limit, and a small machine has no such memory to spare,
    // so they are neither made nor loaded there.
    struct Cas { juce::String nom; juce::File f; bool parProcesseur = false; };
    std::vector<Cas> cas;

    const auto ajouter = [&] (const juce::String& nom, bool lourd, bool parProcesseur, const std::function<juce::MemoryBlock()>& faire)
    {
        if (sousSanitizer && lourd)
            return;

        const auto f = d / (juce::String ((int) cas.size()) + ".m4a");
        const auto b = faire();
        ASSERT_TRUE (f.replaceWithData (b.getData(), b.getSize())) << nom;
        cas.push_back ({ nom, f, parProcesseur });
    };

    auto boitesMoov = decouper (s.moov);
    auto boitesPiste = decouper (trouver (boitesMoov, "trak")->contenu);
    const auto edts = decouper (trouver (boitesPiste, "edts")->contenu);
    ASSERT_FALSE (edts.empty());
    const juce::MemoryBlock edition (static_cast<const char*> (edts[0].contenu.getData()) + 8, 12);

    ajouter ("one edit 30,000 times", true, true, [&]
    {
        return moovAvec ({ "trak", "edts" }, [&] (std::vector<Boite>& b) { b[0].contenu = elst (edition, 30000); });
    });

    ajouter ("1,000,000 edits of one tick", true, false, [&]
    {
        const auto tick = essai::joindre ({ be32 (1), be32 (1024), be32 (0x10000) });
        return moovAvec ({ "trak", "edts" }, [&] (std::vector<Boite>& b) { b[0].contenu = elst (tick, 1000000); });
    });

    ajouter ("a cmov inflating to 512 MB after a real track", true, false, [&]
    {
        return moovAvec ({}, [&] (std::vector<Boite>& b) { b.push_back (cmov (512u << 20, zlibZeros (512u << 20))); });
    });

    // A second track of 8 M one-byte samples, where the checks before the demuxer do not look.
    const auto piste8M = [&] (juce::uint32 stblEnTrop = 0) { return s.secondePiste (8u << 20, stszUnique (1, 8u << 20), stblEnTrop); };

    ajouter ("8 M samples in a stbl running past its parent", true, false, [&]
    {
        return moovAvec ({}, [&] (std::vector<Boite>& b) { b.push_back (piste8M (16)); });
    });

    ajouter ("8 M samples behind 100,000 free boxes", true, false, [&]
    {
        return moovAvec ({}, [&] (std::vector<Boite>& b)
        {
            b.insert (b.begin(), 100000, Boite { "free", {} });
            b.push_back (piste8M());
        });
    });

    ajouter ("8 M samples in a moov nested 5 deep", true, false, [&]
    {
        auto interieur = modifier (s.moov, {}, [&] (std::vector<Boite>& b) { b.push_back (piste8M()); });

        for (int i = 0; i < 4; ++i)
            interieur = boite ("moov", interieur);

        return s.avec (interieur);
    });

    ajouter ("8 M samples in a cmov", true, false, [&]
    {
        const auto complet = boite ("moov", modifier (s.moov, {}, [&] (std::vector<Boite>& b) { b.push_back (piste8M()); }));
        return s.avec (assembler ({ cmov ((juce::uint32) complet.getSize(), zlib (complet)) }));
    });

    ajouter ("stz2 of 4-bit sizes, 2 M samples", false, false, [&]
    {
        const juce::uint32 n = 2u << 20;
        auto tailles = boite ("stz2", essai::joindre ({ be32 (0), be32 (4), be32 (n), juce::MemoryBlock (n / 2, false) }));
        std::memset (static_cast<char*> (tailles.getData()) + 20, 0x77, n / 2);
        // Chunks of 512: a table that counts no more samples per chunk than the file could hold.
        return moovAvec ({}, [&] (std::vector<Boite>& b) { b.push_back (s.secondePiste (n, tailles, 0, 512)); });
    });

    for (const int n : { 30000, 100000 })
        ajouter (juce::String (n) + " free-form tags", false, n == 100000, [&]
        {
            return moovAvec ({ "udta", "meta", "ilst" }, [n] (std::vector<Boite>& b)
            {
                for (int i = 0; i < n; ++i)
                    b.push_back (decouper (etiquetteLibre (i))[0]);
            });
        });

    if (! sousSanitizer)
    {
        // One sample per two bytes of the file, each of two bytes: as many as the file can hold.
        const juce::int64 taille = 20 << 20;
        const auto n = (juce::uint32) (taille / 2);
        const auto moov = boite ("moov", modifier (s.moov, {}, [&] (std::vector<Boite>& b) { b.push_back (s.secondePiste (n, stszUnique (2, n))); }));
        const auto libre = essai::joindre ({ be32 ((juce::uint32) (taille - (juce::int64) s.avant.getSize() - (juce::int64) moov.getSize())), texte ("free") });
        const auto f = d / "limite.m4a";
        ASSERT_TRUE (ecrireCreux (f, essai::joindre ({ s.avant, libre }), moov, taille));
        cas.push_back ({ "an unused track as long as the file allows, in 20 MB", f });
    }

    // The big streams: one real ADTS frame, then a gigabyte of hole; a short MP3's frames again
    // and again.
    juce::MemoryBlock aac;
    ASSERT_TRUE (adts.loadFileAsData (aac));
    const auto* o = static_cast<const juce::uint8*> (aac.getData());
    const int trame = ((o[3] & 3) << 11) | (o[4] << 3) | (o[5] >> 5);
    ASSERT_TRUE (o[0] == 0xff && trame > 7);
    const auto grandAdts = d / "grand.aac";
    ASSERT_TRUE (ecrireCreux (grandAdts, juce::MemoryBlock (o, (size_t) trame), {}, trame + ((juce::int64) 1 << 30)));

    juce::MemoryBlock trames;
    ASSERT_TRUE (mp3.loadFileAsData (trames) && trames.getSize() > 0);
    const auto grandMp3 = d / "grand.mp3";
    ASSERT_TRUE (ecrireRepete (grandMp3, trames, (juce::int64) 400 << 20));

    // Everything this process needs is made: from here on its peak must hardly move.
    JaugeronProcessor processeur;
    const auto avantKo = crMaxKo();

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom.toStdString());
        const auto debut = maintenant();
        juce::String message;
        Mesures mesures;

        if (c.parProcesseur)
        {
            processeur.chargerReference (c.f);
            const auto r = essai::attendreFin (processeur);
            EXPECT_NE (r.etat, InfoReference::chargement);
            message = r.message;
            mesures = r.mesures;
        }
        else
        {
            const auto r = FilReference::mesurerFichier (c.f, [] (float) { return true; });
            message = r.message;
            mesures = r.mesures;
        }

        const auto dureeMs = maintenant() - debut;
        std::cout << c.nom << ": " << (message.isEmpty() ? "reading " + juce::String (mesures.loudness, 3) : message)
                  << ", " << juce::roundToInt (dureeMs) << " ms, peak +" << (crMaxKo() - avantKo) << " kB\n";

        EXPECT_LT (dureeMs, finMaxiMs);

        if (message.isEmpty())
        {
            EXPECT_NEAR (mesures.loudness, simpleLu.mesures.loudness, 0.01);
        }
        else
        {
            EXPECT_TRUE (estErreur (message)) << message;
        }
    }

   #ifdef VERNALUX_LECTURES_WINDOWS
    // The same files through the Windows reader under Wine: each within the same bound, in the
    // plain file's reading or an error text.
    {
        juce::Array<juce::File> fichiers;

        for (const auto& c : cas)
            fichiers.add (c.f);

        const auto windows = essai::lireSousWine (fichiers);
        ASSERT_EQ (windows.size(), cas.size());

        for (size_t i = 0; i < cas.size(); ++i)
        {
            SCOPED_TRACE ("Windows: " + cas[i].nom.toStdString());
            const auto& w = windows[i];
            std::cout << "Windows, " << cas[i].nom << ": " << (w.message.isEmpty() ? "reading " + juce::String (w.loudness, 3) : w.message)
                      << ", " << juce::roundToInt (w.ms) << " ms\n";
            EXPECT_LT (w.ms, finMaxiMs);

            if (w.message.isEmpty())
            {
                EXPECT_NEAR (w.loudness, simpleLu.mesures.loudness, 0.01);
            }
            else
            {
                EXPECT_TRUE (estErreur (w.message)) << w.message;
            }
        }
    }
   #endif

    // The ADTS stream through the call: its first progress soon, then a stop that ends it; or the
    // error, soon.
    {
        SCOPED_TRACE ("ADTS frame then 1 GiB");
        const auto debut = maintenant();
        double premiere = -1.0;

        const auto r = FilReference::mesurerFichier (grandAdts, [&] (float x)
        {
            if (premiere < 0.0 && x > 0.0f)
                premiere = maintenant();

            // Past the bound the test gives up rather than wait for the whole read.
            return premiere < 0.0 && maintenant() - debut < 4.0 * finMaxiMs;
        });

        const auto fin = maintenant();
        std::cout << "ADTS frame then 1 GiB: " << (premiere < 0.0 ? "no progress, " + r.message : "first progress at "
                  + juce::String (juce::roundToInt (premiere - debut)) + " ms") << ", stopped in " << juce::roundToInt (fin - juce::jmax (debut, premiere))
                  << " ms, peak +" << (crMaxKo() - avantKo) << " kB\n";

        // Its zeros are no stream: the error soon is as good as a reading that starts soon.
        if (premiere < 0.0)
        {
            EXPECT_TRUE (estErreur (r.message)) << r.message;
            EXPECT_LT (fin - debut, finMaxiMs);
        }
        else
        {
            EXPECT_LT (premiere - debut, finMaxiMs);
            EXPECT_LT (fin - premiere, arretMaxiMs);
            EXPECT_TRUE (r.abandonne);
        }
    }

    // The MP3 through the processor's thread: its progress rises soon, a clear ends the thread.
    {
        SCOPED_TRACE ("400 MB MP3");
        const auto debut = maintenant();
        processeur.chargerReference (grandMp3);
        const auto r = essai::attendreMontee (processeur, grandMp3, 0.0f, (int) (4.0 * finMaxiMs));
        const auto monteeMs = maintenant() - debut;

        const auto arret = maintenant();
        processeur.effacerReference();
        const bool arrete = essai::attendreFilsArretes (processeur);
        const auto arretMs = maintenant() - arret;

        std::cout << "400 MB MP3: " << (r.etat == InfoReference::chargement ? "progress " + juce::String (r.progression, 4) : "state " + juce::String (r.etat) + " " + r.message)
                  << " at " << juce::roundToInt (monteeMs) << " ms, stopped in " << juce::roundToInt (arretMs) << " ms, peak +"
                  << (crMaxKo() - avantKo) << " kB\n";

        EXPECT_EQ (r.etat, InfoReference::chargement) << r.message;
        EXPECT_GT (r.progression, 0.0f);
        EXPECT_LT (monteeMs, finMaxiMs);
        EXPECT_TRUE (arrete);
        EXPECT_LT (arretMs, arretMaxiMs);
    }

    // The children's memory is theirs: the host's peak grew by less than a few buffers.
    if (! sousSanitizer)
    {
        EXPECT_LT (crMaxKo() - avantKo, 8L * 1024L);
    }
}
