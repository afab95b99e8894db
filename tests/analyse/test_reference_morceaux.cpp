// Chunks that declare more bytes than their file holds: a few kilobytes never cost gigabytes or
// seconds, and the chunks real writers leave (metadata before the samples, a truncated data chunk,
// a last chunk a few bytes short) decode exactly as the same audio without them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/analyse/fichiers_reference.h"

namespace
{
    constexpr double f8 = 8000.0;

    struct Dossier
    {
        juce::File d = essai::dossierEssai ("morceaux");
        ~Dossier()   { d.deleteRecursively(); }
        juce::File operator/ (const juce::String& nom) const   { return d.getChildFile (nom); }
    };

    /** One field of /proc/self/status, in kB; -1 when missing. */
    long statutKo (const char* cle)
    {
        const auto lignes = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());

        for (const auto& l : lignes)
            if (l.startsWith (cle))
                return l.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    /** The process's peak resident growth while `f` runs, kB: the peak is reset first. */
    long croissanceCreteKo (const std::function<void()>& f)
    {
        const int d = ::open ("/proc/self/clear_refs", O_WRONLY);
        const bool remis = d >= 0 && ::write (d, "5", 1) == 1;

        if (d >= 0)
            ::close (d);

        if (! remis)
            ADD_FAILURE() << "the peak resident size cannot be reset here";

        const auto avant = statutKo ("VmHWM:");
        f();
        return statutKo ("VmHWM:") - avant;
    }

    bool continuerToujours (float)   { return true; }

    /** What the writer makes of the channels, with these metadata. */
    juce::MemoryBlock enMemoire (juce::AudioFormat& format, const essai::Canaux& c,
                                 const juce::StringPairArray& metadonnees = {})
    {
        juce::MemoryBlock b;

        {
            std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::MemoryOutputStream (b, false), f8,
                                                                                (unsigned int) c.size(), 16, metadonnees, 0));
            std::vector<const float*> p;

            for (const auto& canal : c)
                p.push_back (canal.data());

            EXPECT_TRUE (w != nullptr && w->writeFromFloatArrays (p.data(), (int) p.size(), (int) c[0].size()));
        }

        return b;
    }

    bool estAiff (const juce::MemoryBlock& b)   { return memcmp (b.getData(), "FORM", 4) == 0; }
    bool estRf64 (const juce::MemoryBlock& b)   { return memcmp (b.getData(), "RF64", 4) == 0; }

    /** Where the data chunk's header starts, from the chunk list (a cue chunk names "data" too). */
    size_t positionDonnees (const juce::MemoryBlock& b)
    {
        const auto* o = static_cast<const char*> (b.getData());
        const char* nom = estAiff (b) ? "SSND" : "data";
        size_t p = 12;

        while (p + 8 <= b.getSize() && memcmp (o + p, nom, 4) != 0)
        {
            const auto taille = estAiff (b) ? juce::ByteOrder::bigEndianInt (o + p + 4) : juce::ByteOrder::littleEndianInt (o + p + 4);
            p += 8 + taille + (taille & 1);
        }

        EXPECT_LE (p + 8, b.getSize());
        return p;
    }

    void ecrire32 (juce::MemoryBlock& b, size_t position, juce::uint64 valeur, bool grandBoutiste)
    {
        auto* o = static_cast<juce::uint8*> (b.getData()) + position;

        for (int i = 0; i < 4; ++i)
            o[i] = (juce::uint8) (valeur >> (8 * (grandBoutiste ? 3 - i : i)));
    }

    /** The container's own size fields set to the file's length, as its writer sets them. */
    void corrigerConteneur (juce::MemoryBlock& b)
    {
        const auto total = (juce::uint64) b.getSize();

        if (estRf64 (b))
        {
            // The 64-bit RIFF size of the ds64 chunk, then its data size is left alone.
            ecrire32 (b, 20, (total - 8) & 0xffffffffu, false);
            ecrire32 (b, 24, (total - 8) >> 32, false);
        }
        else
        {
            ecrire32 (b, 4, total - 8, estAiff (b));
        }
    }

    /** The file with a chunk of this name and declared size, then these bytes, inserted just
        before its sample data or appended after it. */
    juce::MemoryBlock avecMorceau (const juce::MemoryBlock& fichier, const char* nom, juce::uint32 taille,
                                   const juce::MemoryBlock& corps, bool avant)
    {
        const auto ou = avant ? positionDonnees (fichier) : fichier.getSize();
        juce::MemoryOutputStream o;
        o.write (fichier.getData(), ou);
        o.write (nom, 4);

        if (estAiff (fichier))
            o.writeIntBigEndian ((int) taille);
        else
            o.writeInt ((int) taille);

        o << corps;
        o.write (static_cast<const char*> (fichier.getData()) + ou, fichier.getSize() - ou);

        auto b = o.getMemoryBlock();
        corrigerConteneur (b);
        return b;
    }

    /** The same WAV as RF64: a ds64 chunk with the real sizes, 0xffffffff in the 32-bit ones. */
    juce::MemoryBlock enRf64 (const juce::MemoryBlock& wav)
    {
        const auto donnees = positionDonnees (wav);
        const auto tailleDonnees = juce::ByteOrder::littleEndianInt (static_cast<const char*> (wav.getData()) + donnees + 4);

        juce::MemoryOutputStream o;
        o.write ("RF64", 4);
        o.writeInt (-1);
        o.write ("WAVEds64", 8);
        o.writeInt (28);
        o.writeInt64 (0);                           // set below
        o.writeInt64 ((juce::int64) tailleDonnees);
        o.writeInt64 ((juce::int64) tailleDonnees / 2);
        o.writeInt (0);
        o.write (static_cast<const char*> (wav.getData()) + 12, wav.getSize() - 12);

        auto b = o.getMemoryBlock();
        ecrire32 (b, positionDonnees (b) + 4, 0xffffffffu, false);
        corrigerConteneur (b);
        return b;
    }

    /** Non-zero bytes: 0x7f first, so that any count the chunk starts with is large (and
        positive, signed or not), then text. */
    juce::MemoryBlock nonNuls (size_t n)
    {
        juce::MemoryBlock b (n);

        for (size_t i = 0; i < n; ++i)
            static_cast<juce::uint8*> (b.getData())[i] = i < 4 ? 0x7f : (juce::uint8) ('A' + i % 26);

        return b;
    }

    bool memeValeur (double a, double b)   { return (std::isnan (a) && std::isnan (b)) || a == b; }

    /** The two records are the same, field by field. */
    void attendreEgales (const Mesures& a, const Mesures& b, const juce::String& cas)
    {
        EXPECT_EQ (a.valide, b.valide) << cas;
        EXPECT_EQ (a.bandesValides, b.bandesValides) << cas;
        EXPECT_EQ (a.stereo, b.stereo) << cas;

        for (const auto& [x, y, nom] : { std::tuple { a.duree, b.duree, "duree" }, { a.loudness, b.loudness, "loudness" },
                                          { a.courtTerme, b.courtTerme, "courtTerme" }, { a.momentane, b.momentane, "momentane" },
                                          { a.crete, b.crete, "crete" }, { a.facteurCrete, b.facteurCrete, "facteurCrete" },
                                          { a.lra, b.lra, "lra" }, { a.largeur, b.largeur, "largeur" },
                                          { a.correlation, b.correlation, "correlation" } })
            EXPECT_TRUE (memeValeur (x, y)) << cas << " " << nom << ": " << x << " / " << y;

        for (size_t i = 0; i < a.bandes.size(); ++i)
            EXPECT_TRUE (memeValeur (a.bandes[i], b.bandes[i])) << cas << " band " << i;
    }

    FilReference::Resultat mesurer (const juce::File& f)
    {
        return FilReference::mesurerFichier (f, continuerToujours);
    }

    juce::File ecrireFichier (const Dossier& d, const juce::String& nom, const juce::MemoryBlock& b)
    {
        const auto f = d / nom;
        EXPECT_TRUE (f.replaceWithData (b.getData(), b.getSize()));
        return f;
    }
}

//==============================================================================
// Every metadata chunk the readers know, and one they skip, declaring its size or up to 4 GB in a
// file of a few kilobytes, before and after the samples, its counts at their largest. A chunk
// larger than the rest of the file swallows the samples, and the file is not recognised, as it
// never was; otherwise the file measures as without it.
TEST (ReferenceMorceaux, tailleDeclareeAuDelaDuFichier)
{
    Dossier d;
    const auto signal = essai::bruit (1, (int) f8, 21);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto wavPropre = enMemoire (wav, signal);
    const auto aiffPropre = enMemoire (aiff, signal);

    // Also loads the decoder's code and tables once, before anything is measured.
    const auto propre = mesurer (ecrireFichier (d, "propre.wav", wavPropre));
    ASSERT_TRUE (propre.message.isEmpty()) << propre.message;
    EXPECT_EQ (mesurer (ecrireFichier (d, "propre.aiff", aiffPropre)).message, juce::String());

    struct Cas { const char* nom; const juce::MemoryBlock& fichier; const char* extension; };
    const auto rf64Propre = enRf64 (wavPropre);
    const Cas cas[] = {
        { "bext", wavPropre, ".wav" }, { "smpl", wavPropre, ".wav" }, { "inst", wavPropre, ".wav" },
        { "cue ", wavPropre, ".wav" }, { "LIST", wavPropre, ".wav" }, { "axml", wavPropre, ".wav" },
        { "iXML", wavPropre, ".wav" }, { "bext", rf64Propre, ".wav" }, { "cue ", rf64Propre, ".wav" },
        { "INST", aiffPropre, ".aiff" }, { "COMT", aiffPropre, ".aiff" }, { "MARK", aiffPropre, ".aiff" },
        { "APPL", aiffPropre, ".aiff" },
    };

    // VERNALUX_MORCEAU: only the row of that file name ("tout": every row), with its figures. A
    // build without the corrections really allocates what the chunk claims: one row at a time.
    const auto corps = nonNuls (1024);
    const auto filtre = juce::SystemStats::getEnvironmentVariable ("VERNALUX_MORCEAU", {});

    for (const auto& c : cas)
    {
        for (const juce::uint32 taille : { (juce::uint32) corps.getSize(), 0x4600025au, 0x7fffffffu, 0xfffffff0u })
        {
            for (const bool avant : { true, false })
            {
                const auto nom = juce::String (c.nom).trim() + (estRf64 (c.fichier) ? "-rf64-" : "-")
                                 + juce::String::toHexString ((juce::int64) taille) + (avant ? "-avant" : "-apres") + c.extension;

                if (filtre.isNotEmpty() && filtre != "tout" && nom != filtre)
                    continue;

                const auto f = ecrireFichier (d, nom, avecMorceau (c.fichier, c.nom, taille, corps, avant));
                FilReference::Resultat r;
                const auto debut = juce::Time::getMillisecondCounterHiRes();
                const auto croissanceKo = croissanceCreteKo ([&] { r = mesurer (f); });
                const auto dureeMs = juce::Time::getMillisecondCounterHiRes() - debut;

                EXPECT_LT (dureeMs, 500.0) << nom;
                EXPECT_LT (croissanceKo, 32L * 1024L) << nom;

                if (avant && taille > corps.getSize())
                {
                    EXPECT_EQ (r.message, FilReference::texteFormatNonReconnu()) << nom;
                }
                else
                {
                    EXPECT_TRUE (r.message.isEmpty()) << nom << " : " << r.message;
                    attendreEgales (r.mesures, propre.mesures, nom);
                }

                if (filtre.isNotEmpty())
                    std::cout << nom << ": " << dureeMs << " ms, " << croissanceKo << " kB, " << r.message << "\n";
            }
        }
    }
}

//==============================================================================
// What real writers leave decodes as today: the metadata chunks a DAW writes before the samples,
// a last chunk that claims a few bytes more than the file holds, one that lacks its pad byte, and
// a data chunk cut short by a truncated copy.
TEST (ReferenceMorceaux, fichiersReelsInchanges)
{
    Dossier d;
    const auto signal = essai::bruit (1, (int) f8, 22);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto wavPropre = enMemoire (wav, signal);
    const auto propre = mesurer (ecrireFichier (d, "propre.wav", wavPropre));
    ASSERT_TRUE (propre.message.isEmpty()) << propre.message;

    auto metadonnees = juce::WavAudioFormat::createBWAVMetadata ("Mix final", "Kolmeri", "REF0001",
                                                                 juce::Time (2024, 2, 3, 10, 20), 48000, "A=PCM,F=8000,W=16,M=mono");
    metadonnees.set (juce::WavAudioFormat::riffInfoArtist, "Artiste");
    metadonnees.set (juce::WavAudioFormat::riffInfoTitle, "Titre du morceau");
    metadonnees.set ("NumCuePoints", "2");
    metadonnees.set ("Cue0Identifier", "1");
    metadonnees.set ("Cue0Offset", "0");
    metadonnees.set ("Cue1Identifier", "2");
    metadonnees.set ("Cue1Offset", "4000");
    metadonnees.set ("NumSampleLoops", "1");
    metadonnees.set ("Loop0Identifier", "0");
    metadonnees.set ("Loop0Start", "100");
    metadonnees.set ("Loop0End", "7900");
    metadonnees.set ("MidiUnityNote", "60");
    const auto wavDaw = enMemoire (wav, signal, metadonnees);

    // The chunks are there, before the samples.
    for (const char* nom : { "bext", "LIST", "INFO", "cue ", "smpl" })
    {
        const auto* o = static_cast<const char*> (wavDaw.getData());
        const auto* p = std::search (o, o + wavDaw.getSize(), nom, nom + 4);
        EXPECT_LT ((size_t) (p - o), positionDonnees (wavDaw)) << nom;
    }

    // An INFO list whose text is six bytes short; an odd-sized chunk without its pad byte; lists
    // of labels cut after one, and in the header of one.
    juce::MemoryOutputStream info;
    info.write ("INFOINAM", 8);
    info.writeInt (12);
    info.write ("Titre court", 12);
    juce::MemoryOutputStream etiquettes;
    etiquettes.write ("adtllabl", 8);
    etiquettes.writeInt (2);
    etiquettes.write ("ab", 2);

    struct Cas { juce::String nom; juce::MemoryBlock fichier; };
    const Cas cas[] = {
        { "daw.wav", wavDaw },
        { "info-courte.wav", avecMorceau (wavPropre, "LIST", (juce::uint32) info.getDataSize() + 6, info.getMemoryBlock(), false) },
        { "sans-bourrage.wav", avecMorceau (wavPropre, "note", 7, nonNuls (7), false) },
        { "etiquettes-coupees.wav", avecMorceau (wavPropre, "LIST", 4 + 8 + 10, etiquettes.getMemoryBlock(), false) },
        { "etiquette-coupee-impaire.wav", avecMorceau (wavPropre, "LIST", 4 + 8 + 10, juce::MemoryBlock ("adtllab", 7), false) },
        { "daw-rf64.wav", enRf64 (wavDaw) },
        { "aiff-repères.aiff", avecMorceau (enMemoire (aiff, signal), "COMT", 40, nonNuls (20), false) },
    };

    for (const auto& c : cas)
    {
        const auto r = mesurer (ecrireFichier (d, c.nom, c.fichier));
        EXPECT_TRUE (r.message.isEmpty()) << c.nom << " : " << r.message;
        attendreEgales (r.mesures, propre.mesures, c.nom);
    }

    // Cut 10 bytes into the last samples: the header's 8000 frames are measured, the last five
    // read as silence.
    for (const auto& fichier : { wavPropre, wavDaw })
    {
        const juce::MemoryBlock coupe (fichier.getData(), fichier.getSize() - 10);
        const auto r = mesurer (ecrireFichier (d, "coupe.wav", coupe));
        auto attendu = essai::lire (d / "propre.wav");
        std::fill (attendu[0].end() - 5, attendu[0].end(), 0.0f);

        EXPECT_TRUE (r.message.isEmpty()) << r.message;
        attendreEgales (r.mesures, essai::mesurerDirectement (f8, attendu), "coupe.wav");
    }
}

//==============================================================================
// Tens of thousands of marker chunks that each count more markers than they hold: every one is
// corrected, and the reader, which reads the file a few bytes at a time, must not pay for all the
// corrections at each read (that took 4 s in a release build; a fifth of a second now, under the
// thread sanitizer half a second: the bound leaves room for a loaded machine).
TEST (ReferenceMorceaux, millesDeCorrectionsSansAttente)
{
    Dossier d;
    juce::AiffAudioFormat aiff;
    const auto propre = enMemoire (aiff, essai::bruit (1, (int) f8, 24));
    juce::MemoryOutputStream o;
    o << propre;

    for (int i = 0; i < 40000; ++i)
    {
        o.write ("MARK", 4);
        o.writeIntBigEndian (2);
        o.writeShortBigEndian (0x7fff);
    }

    auto b = o.getMemoryBlock();
    corrigerConteneur (b);

    const auto attendu = mesurer (ecrireFichier (d, "propre.aiff", propre));
    ASSERT_TRUE (attendu.message.isEmpty()) << attendu.message;

    const auto f = ecrireFichier (d, "marques.aiff", b);
    FilReference::Resultat r;
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    r = mesurer (f);
    const auto dureeMs = juce::Time::getMillisecondCounterHiRes() - debut;

    EXPECT_LT (dureeMs, 2000.0);
    EXPECT_TRUE (r.message.isEmpty()) << r.message;
    attendreEgales (r.mesures, attendu.mesures, "marques.aiff");
}
