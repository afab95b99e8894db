// Hostile chunks never cost the host its stack, gigabytes or seconds: each file ends quickly in
// its samples' reading or in the format error. Headers that disagree with their samples are read
// right or refused, never measured wrong. Real files, in every kind and layout we decode, measure
// as their samples do.

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include <ogg/ogg.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/analyse/fichiers_reference.h"

namespace
{
    constexpr double f8 = 8000.0;
    constexpr double f48 = 48000.0;

   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    // The sanitizers slow the decoder tenfold and more, and keep freed memory out of reuse.
    constexpr double dureeMaxiMs = 20000.0;
    constexpr long croissanceMaxiKo = 256L * 1024L;
   #else
    constexpr double dureeMaxiMs = 1000.0;
    constexpr long croissanceMaxiKo = 32L * 1024L;
   #endif

    struct Dossier
    {
        juce::File d = essai::dossierEssai ("morceaux");
        ~Dossier()   { d.deleteRecursively(); }
        juce::File operator/ (const juce::String& nom) const   { return d.getChildFile (nom); }
    };


    bool continuerToujours (float)   { return true; }

    /** What the writer makes of the channels, with these metadata. */
    juce::MemoryBlock enMemoire (juce::AudioFormat& format, const essai::Canaux& c, double frequence = f8,
                                 const juce::StringPairArray& metadonnees = {}, int bits = 16)
    {
        juce::MemoryBlock b;

        {
            std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::MemoryOutputStream (b, false), frequence,
                                                                                (unsigned int) c.size(), bits, metadonnees, 0));
            std::vector<const float*> p;

            for (const auto& canal : c)
                p.push_back (canal.data());

            EXPECT_TRUE (w != nullptr && w->writeFromFloatArrays (p.data(), (int) p.size(), (int) c[0].size()));
        }

        return b;
    }

    bool estAiff (const juce::MemoryBlock& b)   { return memcmp (b.getData(), "FORM", 4) == 0; }
    bool estRf64 (const juce::MemoryBlock& b)   { return memcmp (b.getData(), "RF64", 4) == 0; }

    /** Where the chunk of this name starts, from the chunk list (a cue chunk names "data" too). */
    size_t positionMorceau (const juce::MemoryBlock& b, const char* nom)
    {
        const auto* o = static_cast<const char*> (b.getData());
        size_t p = 12;

        while (p + 8 <= b.getSize() && memcmp (o + p, nom, 4) != 0)
        {
            const auto taille = estAiff (b) ? juce::ByteOrder::bigEndianInt (o + p + 4) : juce::ByteOrder::littleEndianInt (o + p + 4);
            p += 8 + taille + (taille & 1);
        }

        EXPECT_LE (p + 8, b.getSize()) << nom;
        return p;
    }

    size_t positionDonnees (const juce::MemoryBlock& b)   { return positionMorceau (b, estAiff (b) ? "SSND" : "data"); }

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

    /** avecMorceau with the chunk's real size. */
    juce::MemoryBlock avecMorceau (const juce::MemoryBlock& fichier, const char* nom, const juce::MemoryBlock& corps, bool avant)
    {
        return avecMorceau (fichier, nom, (juce::uint32) corps.getSize(), corps, avant);
    }

    /** The same WAV as RF64: a ds64 chunk with the real sizes, 0xffffffff in the 32-bit ones. */
    juce::MemoryBlock enRf64 (const juce::MemoryBlock& wav)
    {
        const auto* o = static_cast<const char*> (wav.getData());
        const auto tailleDonnees = juce::ByteOrder::littleEndianInt (o + positionDonnees (wav) + 4);
        const auto octetsParTrame = juce::ByteOrder::littleEndianShort (o + positionMorceau (wav, "fmt ") + 8 + 12);

        juce::MemoryOutputStream r;
        r.write ("RF64", 4);
        r.writeInt (-1);
        r.write ("WAVEds64", 8);
        r.writeInt (28);
        r.writeInt64 (0);                           // set below
        r.writeInt64 ((juce::int64) tailleDonnees);
        r.writeInt64 ((juce::int64) tailleDonnees / juce::jmax (1, (int) octetsParTrame));
        r.writeInt (0);
        r.write (o + 12, wav.getSize() - 12);

        auto b = r.getMemoryBlock();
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

    juce::MemoryBlock joindre (std::initializer_list<juce::MemoryBlock> parties)
    {
        juce::MemoryOutputStream o;

        for (const auto& p : parties)
            o << p;

        return o.getMemoryBlock();
    }

    juce::MemoryBlock texte (const char* t)   { return juce::MemoryBlock (t, strlen (t)); }

    //==============================================================================
    /** VERNALUX_MORCEAU: only the row of that name ("tout": every row), with its figures. */
    bool retenu (const juce::String& nom)
    {
        const auto filtre = juce::SystemStats::getEnvironmentVariable ("VERNALUX_MORCEAU", {});
        return filtre.isEmpty() || filtre == "tout" || filtre == nom;
    }

    /** A hostile file's measure, which ends within the time and memory bounds. */
    FilReference::Resultat mesurerBorne (const juce::File& f)
    {
        FilReference::Resultat r;
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        const auto croissanceKo = essai::croissanceCreteKo ([&] { r = mesurer (f); });
        const auto dureeMs = juce::Time::getMillisecondCounterHiRes() - debut;

        EXPECT_LT (dureeMs, dureeMaxiMs) << f.getFileName();
        EXPECT_LT (croissanceKo, croissanceMaxiKo) << f.getFileName();

        if (juce::SystemStats::getEnvironmentVariable ("VERNALUX_MORCEAU", {}).isNotEmpty())
            std::cout << f.getFileName() << ": " << juce::String (dureeMs, 1) << " ms, " << croissanceKo << " kB, "
                      << (r.message.isEmpty() ? juce::String ("lu, ") + juce::String (r.mesures.loudness, 3) + " LUFS" : r.message) << "\n";

        return r;
    }

    /** What a hostile file must end in: its control file's reading, the format error, or (where
        both are right) either of them. */
    enum class Attendu { controle, erreur, controleOuErreur };

    void verifier (const FilReference::Resultat& r, Attendu attendu, const Mesures& controle, const juce::String& nom)
    {
        if (attendu == Attendu::erreur || (attendu == Attendu::controleOuErreur && r.message.isNotEmpty()))
        {
            EXPECT_EQ (r.message, FilReference::texteFormatNonReconnu()) << nom;
        }
        else
        {
            EXPECT_TRUE (r.message.isEmpty()) << nom << " : " << r.message;
            attendreEgales (r.mesures, controle, nom);
        }
    }

    //==============================================================================
    /** The channels as integers of this width hold them: what a lossless file of it keeps. */
    essai::Canaux quantifier (essai::Canaux c, int bits)
    {
        const double pleine = std::ldexp (1.0, bits - 1);

        for (auto& canal : c)
            for (auto& x : canal)
                x = (float) (juce::jlimit (-pleine, pleine - 1.0, std::round ((double) x * pleine)) / pleine);

        return c;
    }

    /** Interleaved samples as a file holds them: integers of this width (8-bit unsigned in a
        WAV), or IEEE floats of 32 or 64 bits. */
    juce::MemoryBlock entrelacer (const essai::Canaux& c, int bits, bool flottant, bool grandBoutiste, bool octetNonSigne = false)
    {
        juce::MemoryOutputStream o;
        const int octets = bits / 8;

        for (size_t i = 0; i < c[0].size(); ++i)
        {
            for (const auto& canal : c)
            {
                juce::uint64 mot;

                if (flottant && bits == 32)
                {
                    const float x = canal[i];
                    juce::uint32 u;
                    memcpy (&u, &x, 4);
                    mot = u;
                }
                else if (flottant)
                {
                    const double x = canal[i];
                    memcpy (&mot, &x, 8);
                }
                else
                {
                    const double pleine = std::ldexp (1.0, bits - 1);
                    auto v = (juce::int64) juce::jlimit (-pleine, pleine - 1.0, std::round ((double) canal[i] * pleine));

                    if (octetNonSigne)
                        v += 128;

                    mot = (juce::uint64) v;
                }

                for (int k = 0; k < octets; ++k)
                    o.writeByte ((char) (juce::uint8) (mot >> (8 * (grandBoutiste ? octets - 1 - k : k))));
            }
        }

        return o.getMemoryBlock();
    }

    /** A sample rate as AIFF's 80-bit extended float; 0 Hz is all zeros. */
    void ecrireEtendu (juce::MemoryOutputStream& o, double frequence)
    {
        auto mantisse = (juce::uint64) frequence;
        int exposant = 63;

        if (mantisse == 0)
        {
            o.writeShortBigEndian (0);
            o.writeInt64BigEndian (0);
            return;
        }

        while ((mantisse >> 63) == 0)
        {
            mantisse <<= 1;
            --exposant;
        }

        o.writeShortBigEndian ((short) (16383 + exposant));
        o.writeInt64BigEndian ((juce::int64) mantisse);
    }

    /** An AIFF COMM chunk's body. */
    juce::MemoryBlock corpsComm (int canaux, juce::uint32 trames, int bits, double frequence)
    {
        juce::MemoryOutputStream o;
        o.writeShortBigEndian ((short) canaux);
        o.writeIntBigEndian ((int) trames);
        o.writeShortBigEndian ((short) bits);
        ecrireEtendu (o, frequence);
        return o.getMemoryBlock();
    }

    /** An AIFF of these samples, or, given a compression ("NONE", "sowt", "fl32"), an AIFC. */
    /** What a DAW writes around a BWF's samples: its "bext", a title, cue points at these
        offsets and one sample loop. */
    juce::StringPairArray metadonneesDaw (const char* reference, juce::int64 origine, const char* historique,
                                          std::initializer_list<int> reperes, int finBoucle)
    {
        auto m = juce::WavAudioFormat::createBWAVMetadata ("Mix final", "Kolmeri", reference,
                                                           juce::Time (2024, 2, 3, 10, 20), origine, historique);
        m.set (juce::WavAudioFormat::riffInfoTitle, "Titre du morceau");
        m.set ("NumCuePoints", juce::String ((int) reperes.size()));
        int i = 0;

        for (const int decalage : reperes)
        {
            m.set ("Cue" + juce::String (i) + "Identifier", juce::String (i + 1));
            m.set ("Cue" + juce::String (i) + "Offset", juce::String (decalage));
            ++i;
        }

        m.set ("NumSampleLoops", "1");
        m.set ("Loop0Identifier", "0");
        m.set ("Loop0Start", "100");
        m.set ("Loop0End", juce::String (finBoucle));
        return m;
    }

    juce::MemoryBlock aiffFabrique (const essai::Canaux& c, double frequence, int bits, const char* compression = nullptr)
    {
        const bool aifc = compression != nullptr;
        const bool flottant = aifc && memcmp (compression, "fl32", 4) == 0;
        const bool petitBoutiste = aifc && memcmp (compression, "sowt", 4) == 0;
        const auto donnees = entrelacer (c, bits, flottant, ! petitBoutiste);

        juce::MemoryOutputStream o;
        o.write ("FORM", 4);
        o.writeIntBigEndian (0);
        o.write (aifc ? "AIFCFVER" : "AIFF", aifc ? 8 : 4);

        if (aifc)
        {
            o.writeIntBigEndian (4);
            o.writeIntBigEndian ((int) 0xa2805140u);
        }

        o.write ("COMM", 4);
        o.writeIntBigEndian (aifc ? 18 + 4 + 2 : 18);
        o << corpsComm ((int) c.size(), (juce::uint32) c[0].size(), bits, frequence);

        if (aifc)
        {
            o.write (compression, 4);
            o.writeShort (0);   // an empty name and its pad byte
        }

        o.write ("SSND", 4);
        o.writeIntBigEndian ((int) donnees.getSize() + 8);
        o.writeInt64 (0);
        o << donnees;

        auto b = o.getMemoryBlock();
        corrigerConteneur (b);
        return b;
    }

    /** A CAF of linear PCM: 16-bit big-endian integers, or 32-bit little-endian floats. */
    juce::MemoryBlock cafFabrique (const essai::Canaux& c, double frequence, bool flottant)
    {
        const int bits = flottant ? 32 : 16;
        const auto donnees = entrelacer (c, bits, flottant, ! flottant);

        juce::MemoryOutputStream o;
        o.write ("caff", 4);
        o.writeShortBigEndian (1);
        o.writeShortBigEndian (0);
        o.write ("desc", 4);
        o.writeInt64BigEndian (32);
        o.writeDoubleBigEndian (frequence);
        o.write ("lpcm", 4);
        o.writeIntBigEndian (flottant ? 1 | 2 : 0);     // is float, is little-endian
        o.writeIntBigEndian ((int) c.size() * bits / 8);
        o.writeIntBigEndian (1);
        o.writeIntBigEndian ((int) c.size());
        o.writeIntBigEndian (bits);
        o.write ("data", 4);
        o.writeInt64BigEndian ((juce::int64) donnees.getSize() + 4);
        o.writeIntBigEndian (0);                        // edit count
        o << donnees;
        return o.getMemoryBlock();
    }

    /** An ID3v2.3 tag, a title and padding, as taggers put before a FLAC stream. */
    juce::MemoryBlock etiquetteId3()
    {
        juce::MemoryOutputStream cadre;
        cadre.write ("TIT2", 4);
        cadre.writeIntBigEndian (6);
        cadre.writeShort (0);
        cadre.write ("\0Titre", 6);
        cadre.writeRepeatedByte (0, 1024 - cadre.getDataSize());

        juce::MemoryOutputStream o;
        o.write ("ID3\x03\0\0", 6);

        for (const int decalage : { 21, 14, 7, 0 })   // the size, seven bits a byte
            o.writeByte ((char) ((cadre.getDataSize() >> decalage) & 0x7f));

        o << cadre.getMemoryBlock();
        return o.getMemoryBlock();
    }
}

//==============================================================================
namespace
{
    /** A second of noise as a plain WAV and a plain AIFF, and their readings: what a file with
        one more chunk is compared with. Reading them also loads the decoder's code and tables
        once, before anything is measured. */
    struct Controles
    {
        Controles (const Dossier& d, int graine)
        {
            const auto signal = essai::bruit (1, (int) f8, graine);
            juce::WavAudioFormat wav;
            juce::AiffAudioFormat aiff;
            wavPropre = enMemoire (wav, signal);
            aiffPropre = enMemoire (aiff, signal);
            controleWav = mesurer (ecrireFichier (d, "propre.wav", wavPropre));
            controleAiff = mesurer (ecrireFichier (d, "propre.aiff", aiffPropre));
            EXPECT_TRUE (controleWav.message.isEmpty()) << controleWav.message;
            EXPECT_TRUE (controleAiff.message.isEmpty()) << controleAiff.message;
        }

        juce::MemoryBlock wavPropre, aiffPropre;
        FilReference::Resultat controleWav, controleAiff;
    };
}

//==============================================================================
// Lists, counts and nesting at their largest, each in an otherwise plain file of a second of
// noise: tens of thousands of labels that claim 4 GB or nothing, XML nested deeper than any
// stack, tens of thousands of markers and comments, AIFC and AIFF headers the old readers read
// out of bounds or at a rate of 0 Hz.
TEST (ReferenceMorceaux, listesEtCompteursHostiles)
{
    Dossier d;
    const Controles temoins (d, 25);
    const auto& [wavPropre, aiffPropre, controleWav, controleAiff] = temoins;

    const auto listeAdtl = [] (int n, const char* nom, juce::uint32 taille, const juce::MemoryBlock& corps)
    {
        juce::MemoryOutputStream o;
        o.write ("adtl", 4);

        for (int i = 0; i < n; ++i)
        {
            o.write (nom, 4);
            o.writeInt ((int) taille);
            o << corps;
        }

        return o.getMemoryBlock();
    };

    juce::MemoryOutputStream xml;
    xml << "<?xml version=\"1.0\"?><BWFXML>";

    for (int i = 0; i < 30000; ++i)
        xml << "<a>";

    for (int i = 0; i < 30000; ++i)
        xml << "</a>";

    xml << "</BWFXML>";

    // Markers: an id, a position and an empty name with its pad byte; comments: a time, a
    // marker and an empty text. Half a megabyte of comments is more header than the decoder
    // reads: refused.
    juce::MemoryOutputStream marques, commentaires;
    marques.writeShortBigEndian ((short) 0xffff);
    commentaires.writeShortBigEndian ((short) 0xffff);

    for (int i = 0; i < 0xffff; ++i)
    {
        marques.writeShortBigEndian ((short) (i + 1));
        marques.writeIntBigEndian (0);
        marques.writeShort (0);
        commentaires.writeInt64 (0);
    }

    // Tens of thousands of marker chunks after the samples, each counting 32,767 markers in 2 bytes.
    juce::MemoryOutputStream milleMarques;
    milleMarques << aiffPropre;

    for (int i = 0; i < 40000; ++i)
    {
        milleMarques.write ("MARK", 4);
        milleMarques.writeIntBigEndian (2);
        milleMarques.writeShortBigEndian (0x7fff);
    }

    auto aiffMilleMarques = milleMarques.getMemoryBlock();
    corrigerConteneur (aiffMilleMarques);

    // An AIFC of 25 bytes: a category chunk that declares nothing, then five stray bytes.
    juce::MemoryOutputStream categorie;
    categorie.write ("FORM", 4);
    categorie.writeIntBigEndian (17);
    categorie.write ("AIFCcate", 8);
    categorie.writeIntBigEndian (0);
    categorie.write ("AAAAA", 5);

    struct Cas { juce::String nom; juce::MemoryBlock fichier; Attendu attendu; const Mesures& controle; };
    const Cas cas[] = {
        { "labl-ffffffff.wav", avecMorceau (wavPropre, "LIST", listeAdtl (32768, "labl", 0xffffffffu, {}), true), Attendu::controle, controleWav.mesures },
        { "labl-vides.wav", avecMorceau (wavPropre, "LIST", listeAdtl (131072, "labl", 0, {}), true), Attendu::controle, controleWav.mesures },
        { "ltxt-2.wav", avecMorceau (wavPropre, "LIST", listeAdtl (100000, "ltxt", 2, texte ("ab")), true), Attendu::controle, controleWav.mesures },
        { "ixml-imbrique.wav", avecMorceau (wavPropre, "iXML", xml.getMemoryBlock(), true), Attendu::controle, controleWav.mesures },
        { "axml-imbrique.wav", avecMorceau (wavPropre, "axml", xml.getMemoryBlock(), true), Attendu::controle, controleWav.mesures },
        { "mark-65535.aiff", avecMorceau (aiffPropre, "MARK", marques.getMemoryBlock(), true), Attendu::controle, controleAiff.mesures },
        { "comt-65535.aiff", avecMorceau (aiffPropre, "COMT", commentaires.getMemoryBlock(), true), Attendu::erreur, controleAiff.mesures },
        { "40000-mark.aiff", aiffMilleMarques, Attendu::controle, controleAiff.mesures },
        { "cate-25.aif", categorie.getMemoryBlock(), Attendu::erreur, controleAiff.mesures },
        { "comm-0hz.aiff", avecMorceau (aiffPropre, "COMM", corpsComm (1, (juce::uint32) f8, 16, 0.0), true), Attendu::erreur, controleAiff.mesures },
    };

    for (const auto& c : cas)
        if (retenu (c.nom))
            verifier (mesurerBorne (ecrireFichier (d, c.nom, c.fichier)), c.attendu, c.controle, c.nom);
}

//==============================================================================
// Every metadata chunk the WAV and AIFF kinds know, and ones they skip, declaring its size or up
// to 4 GB in a file of a few kilobytes, before and after the samples, its counts as large as its
// size. A chunk larger than the rest of the file swallows the samples, and the file is not
// recognised; so are a few whose counts lead the decoder astray; otherwise the file measures as
// without it.
TEST (ReferenceMorceaux, tailleDeclareeAuDelaDuFichier)
{
    Dossier d;
    const auto signal = quantifier (essai::bruit (1, (int) f8, 21), 16);   // what every kind holds alike
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto wavPropre = enMemoire (wav, signal);
    const auto aiffPropre = enMemoire (aiff, signal);
    const auto aifcPropre = aiffFabrique (signal, f8, 16, "NONE");
    const auto rf64Propre = enRf64 (wavPropre);

    // Also loads the decoder's code and tables once, before anything is measured.
    const auto propre = mesurer (ecrireFichier (d, "propre.wav", wavPropre));
    ASSERT_TRUE (propre.message.isEmpty()) << propre.message;

    for (const auto& [nom, fichier] : { std::pair { "propre.aiff", aiffPropre }, { "propre-aifc.aif", aifcPropre }, { "propre-rf64.wav", rf64Propre } })
    {
        const auto r = mesurer (ecrireFichier (d, nom, fichier));
        EXPECT_TRUE (r.message.isEmpty()) << nom << " : " << r.message;
        attendreEgales (r.mesures, propre.mesures, nom);
    }

    // When the file is refused: only when the chunk swallows the samples; also when, before
    // them, its count claims more entries than it holds (the WAV cue list and the AIFF markers
    // are then read past their chunk, and the samples are not found); wherever it is (its
    // comments' lengths, read from text, run past the decoder's bound for a comment).
    enum Refus { siAvaleLesDonnees, siCompteAvant, toujours };

    // sousType: the list's kind, then its first entry; compte: where a count sits, and its width.
    struct Cas { const char* nom; const char* sousType; int compte; int largeurCompte; const juce::MemoryBlock& fichier;
                 const char* extension; Refus refus; };
    const Cas cas[] = {
        { "bext", nullptr, -1, 0, wavPropre, ".wav", siAvaleLesDonnees }, { "smpl", nullptr, 28, 4, wavPropre, ".wav", siAvaleLesDonnees },
        { "inst", nullptr, -1, 0, wavPropre, ".wav", siAvaleLesDonnees }, { "cue ", nullptr, 0, 4, wavPropre, ".wav", siCompteAvant },
        { "LIST", "INFOINAM", -1, 0, wavPropre, ".wav", siAvaleLesDonnees }, { "LIST", "adtllabl", -1, 0, wavPropre, ".wav", siAvaleLesDonnees },
        { "axml", nullptr, -1, 0, wavPropre, ".wav", siAvaleLesDonnees }, { "iXML", nullptr, -1, 0, wavPropre, ".wav", siAvaleLesDonnees },
        { "bext", nullptr, -1, 0, rf64Propre, ".wav", siAvaleLesDonnees }, { "cue ", nullptr, 0, 4, rf64Propre, ".wav", siAvaleLesDonnees },
        { "MARK", nullptr, 0, 2, aiffPropre, ".aiff", siCompteAvant }, { "COMT", nullptr, 0, 2, aiffPropre, ".aiff", toujours },
        { "INST", nullptr, -1, 0, aiffPropre, ".aiff", siAvaleLesDonnees }, { "APPL", nullptr, -1, 0, aiffPropre, ".aiff", siAvaleLesDonnees },
        { "cate", nullptr, -1, 0, aifcPropre, ".aif", siAvaleLesDonnees },
    };

    for (const auto& c : cas)
    {
        for (const juce::uint32 taille : { 1024u, 0x4600025au, 0x7fffffffu, 0xfffffff0u })
        {
            // A list's first entry claims the list's own size.
            auto corps = nonNuls (1024);
            const bool aiffLu = estAiff (c.fichier);

            if (c.sousType != nullptr)
            {
                memcpy (corps.getData(), c.sousType, 8);
                ecrire32 (corps, 8, taille, false);
            }

            if (c.compte >= 0)
                for (int i = 0; i < c.largeurCompte; ++i)
                    static_cast<juce::uint8*> (corps.getData())[c.compte + i]
                        = (juce::uint8) (juce::jmin ((juce::uint64) taille, (juce::uint64) 0xffffffffu >> (32 - 8 * c.largeurCompte))
                                         >> (8 * (aiffLu ? c.largeurCompte - 1 - i : i)));

            for (const bool avant : { true, false })
            {
                const auto nom = juce::String (c.nom).trim() + (c.sousType != nullptr ? "-" + juce::String (c.sousType, 4) : "")
                                 + (estRf64 (c.fichier) ? "-rf64-" : "-") + juce::String::toHexString ((juce::int64) taille)
                                 + (avant ? "-avant" : "-apres") + c.extension;

                if (! retenu (nom))
                    continue;

                const auto r = mesurerBorne (ecrireFichier (d, nom, avecMorceau (c.fichier, c.nom, taille, corps, avant)));
                const bool refuse = c.refus == toujours || (avant && (taille > corps.getSize() || c.refus == siCompteAvant));
                verifier (r, refuse ? Attendu::erreur : Attendu::controle, propre.mesures, nom);
            }
        }
    }
}

//==============================================================================
// Headers that disagree with the samples the file holds: either those samples or the format
// error, never a reading of other bytes. A comment of odd length is followed by its pad byte: a
// reader that misses it reads the next comment 256 bytes long and takes the samples from the
// wrong place. A COMM chunk may count far more frames than its SSND chunk holds.
TEST (ReferenceMorceaux, enteteEtDonneesEnDesaccord)
{
    Dossier d;
    constexpr double f44 = 44100.0;
    essai::Canaux sinus (1, std::vector<float> ((size_t) f44 * 3));

    for (size_t i = 0; i < sinus[0].size(); ++i)
        sinus[0][i] = (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / f44));

    juce::AiffAudioFormat aiff;
    const auto aiffPropre = enMemoire (aiff, sinus, f44);
    const auto controle = mesurer (ecrireFichier (d, "propre.aiff", aiffPropre));
    ASSERT_TRUE (controle.message.isEmpty()) << controle.message;

    // Two comments on no marker: the first five bytes long, then its pad byte; the second on
    // marker 1, whose id a reader one byte off takes as a length of 256.
    juce::MemoryOutputStream commentaires;
    commentaires.writeShortBigEndian (2);

    for (const auto& [marque, mot] : { std::pair { 0, "Salut" }, { 1, "Merci" } })
    {
        commentaires.writeIntBigEndian (0);
        commentaires.writeShortBigEndian ((short) marque);
        commentaires.writeShortBigEndian (5);
        commentaires.write (mot, 5);
        commentaires.writeByte (0);
    }

    auto commTrop = aiffPropre;
    ecrire32 (commTrop, positionMorceau (aiffPropre, "COMM") + 8 + 2, 0x7ffffff0u, true);

    const struct { juce::String nom; juce::MemoryBlock fichier; } cas[] = {
        { "comt-impair-avant.aiff", avecMorceau (aiffPropre, "COMT", commentaires.getMemoryBlock(), true) },
        { "comt-impair-apres.aiff", avecMorceau (aiffPropre, "COMT", commentaires.getMemoryBlock(), false) },
        { "comm-trop-de-trames.aiff", commTrop },
    };

    for (const auto& c : cas)
        if (retenu (c.nom))
            verifier (mesurerBorne (ecrireFichier (d, c.nom, c.fichier)), Attendu::controleOuErreur, controle.mesures, c.nom);
}

//==============================================================================
// What real writers leave decodes as today: the metadata chunks a DAW writes before the samples,
// a last chunk that claims a few bytes more than the file holds, one that lacks its pad byte.
TEST (ReferenceMorceaux, fichiersReelsInchanges)
{
    Dossier d;
    const auto signal = essai::bruit (1, (int) f8, 22);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto wavPropre = enMemoire (wav, signal);
    const auto propre = mesurer (ecrireFichier (d, "propre.wav", wavPropre));
    ASSERT_TRUE (propre.message.isEmpty()) << propre.message;

    auto metadonnees = metadonneesDaw ("REF0001", 48000, "A=PCM,F=8000,W=16,M=mono", { 0, 4000 }, 7900);
    metadonnees.set (juce::WavAudioFormat::riffInfoArtist, "Artiste");
    metadonnees.set ("MidiUnityNote", "60");
    const auto wavDaw = enMemoire (wav, signal, f8, metadonnees);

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

    // One comment of ten letters: twenty bytes, where the chunk claims forty.
    juce::MemoryOutputStream commentaireCourt;
    commentaireCourt.writeShortBigEndian (1);
    commentaireCourt.writeIntBigEndian (0);
    commentaireCourt.writeShortBigEndian (0);
    commentaireCourt.writeShortBigEndian (10);
    commentaireCourt.write ("Note breve", 10);

    struct Cas { juce::String nom; juce::MemoryBlock fichier; };
    const Cas cas[] = {
        { "daw.wav", wavDaw },
        { "info-courte.wav", avecMorceau (wavPropre, "LIST", (juce::uint32) info.getDataSize() + 6, info.getMemoryBlock(), false) },
        { "sans-bourrage.wav", avecMorceau (wavPropre, "note", 7, nonNuls (7), false) },
        { "etiquettes-coupees.wav", avecMorceau (wavPropre, "LIST", 4 + 8 + 10, etiquettes.getMemoryBlock(), false) },
        { "etiquette-coupee-impaire.wav", avecMorceau (wavPropre, "LIST", 4 + 8 + 10, juce::MemoryBlock ("adtllab", 7), false) },
        { "daw-rf64.wav", enRf64 (wavDaw) },
        { "aiff-repères.aiff", avecMorceau (enMemoire (aiff, signal), "COMT", 40, commentaireCourt.getMemoryBlock(), false) },
    };

    for (const auto& c : cas)
    {
        const auto r = mesurer (ecrireFichier (d, c.nom, c.fichier));
        EXPECT_TRUE (r.message.isEmpty()) << c.nom << " : " << r.message;
        attendreEgales (r.mesures, propre.mesures, c.nom);
    }
}

// Metadata as long as writers may make it, each before the samples, where they put it: texts of
// tens of kilobytes, thousands of cue points and markers, a large application chunk. libsndfile
// keeps an AIFF's texts in a header buffer of its own and refuses, at once, a file whose texts
// outgrow it (a comment of 8 kB, a name or an annotation of 20 kB, 200 kB of comments): refused,
// never read wrong.
TEST (ReferenceMorceaux, metadonneesLonguesValides)
{
    Dossier d;
    const Controles temoins (d, 28);
    const auto& [wavPropre, aiffPropre, controleWav, controleAiff] = temoins;

    const auto lettres = [] (int n)
    {
        juce::MemoryOutputStream o;

        for (int i = 0; i < n; ++i)
            o.writeByte ((char) ('a' + i % 26));

        return o.getMemoryBlock();
    };

    juce::MemoryOutputStream info, bext, points, marques, commentaireLong, commentaires;
    info.write ("INFOICMT", 8);
    info.writeInt (20000);
    info << lettres (20000);
    bext.writeRepeatedByte (0, 602);   // the fixed fields, then the coding history
    bext << lettres (20000);
    points.writeInt (3000);
    marques.writeShortBigEndian (2000);

    for (int i = 0; i < 3000; ++i)
    {
        points.writeInt (i + 1);
        points.writeInt (i);
        points.write ("data", 4);
        points.writeInt64 (0);
        points.writeInt (i);
    }

    for (int i = 0; i < 2000; ++i)
    {
        marques.writeShortBigEndian ((short) (i + 1));
        marques.writeIntBigEndian (i);
        marques.write ("\x03" "abc", 4);
    }

    // One comment of 8 kB, and two hundred of 1 kB.
    for (auto& [o, n, longueur] : { std::tuple { &commentaireLong, 1, 8192 }, { &commentaires, 200, 1000 } })
    {
        o->writeShortBigEndian ((short) n);

        for (int i = 0; i < n; ++i)
        {
            o->writeIntBigEndian (0);
            o->writeShortBigEndian (0);
            o->writeShortBigEndian ((short) longueur);
            *o << lettres (longueur);
        }
    }

    struct Cas { juce::String nom; juce::MemoryBlock fichier; const Mesures& controle; Attendu attendu = Attendu::controle; };
    const Cas cas[] = {
        { "info.wav", avecMorceau (wavPropre, "LIST", info.getMemoryBlock(), true), controleWav.mesures },
        { "bext.wav", avecMorceau (wavPropre, "bext", bext.getMemoryBlock(), true), controleWav.mesures },
        { "ixml.wav", avecMorceau (wavPropre, "iXML", lettres (200000), true), controleWav.mesures },
        { "cue.wav", avecMorceau (wavPropre, "cue ", points.getMemoryBlock(), true), controleWav.mesures },
        { "mark.aiff", avecMorceau (aiffPropre, "MARK", marques.getMemoryBlock(), true), controleAiff.mesures },
        { "appl.aiff", avecMorceau (aiffPropre, "APPL", lettres (100000), true), controleAiff.mesures },
        { "anno.aiff", avecMorceau (aiffPropre, "ANNO", lettres (20000), true), controleAiff.mesures, Attendu::erreur },
        { "name.aiff", avecMorceau (aiffPropre, "NAME", lettres (20000), true), controleAiff.mesures, Attendu::erreur },
        { "comt-long.aiff", avecMorceau (aiffPropre, "COMT", commentaireLong.getMemoryBlock(), true), controleAiff.mesures, Attendu::erreur },
        { "comt-200.aiff", avecMorceau (aiffPropre, "COMT", commentaires.getMemoryBlock(), true), controleAiff.mesures, Attendu::erreur },
    };

    for (const auto& c : cas)
        if (retenu (c.nom))
            verifier (mesurerBorne (ecrireFichier (d, c.nom, c.fichier)), c.attendu, c.controle, c.nom);
}

//==============================================================================
// Every kind and layout of file we decode measures as the engine measures its samples: lossless
// ones to a hundredth of a LU, their true peak and their length exactly as the samples'; lossy
// ones as an independent decoder's samples and to a tenth of a LU of their source.
TEST (ReferenceMorceaux, formatsReels)
{
    Dossier d;
    const auto signal = essai::bruit (2, (int) f48, 26);
    const auto n = signal[0].size();

    // Lossy kinds keep a few tones exactly; white noise they would not.
    essai::Canaux tons (2, std::vector<float> (n));

    for (size_t k = 0; k < 2; ++k)
        for (size_t i = 0; i < n; ++i)
        {
            const double t = (double) i / f48;
            tons[k][i] = (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * (double) k) * t)
                                  + 0.15 * std::sin (juce::MathConstants<double>::twoPi * 1250.0 * t + (double) k));
        }

    // Beyond the first two channels, louder noise: it would show in the reading.
    const auto avecCanaux = [&] (int canaux)
    {
        auto c = quantifier (signal, 16);

        for (const auto& autre : essai::bruit (canaux - 2, (int) n, 27, 0.95f))
            c.push_back (quantifier ({ autre }, 16)[0]);

        return c;
    };

    juce::WavAudioFormat wav;
    essai::FormatFlac flac;
    essai::FormatVorbis ogg;

    const auto metadonnees = metadonneesDaw ("REF0002", 0, "A=PCM,F=48000,W=16,M=stereo", { 24000 }, 40000);

    const auto entete = [] (int format, int canaux, int bits)
    {
        essai::EnteteWav e;
        e.format = format;
        e.canaux = canaux;
        e.frequence = (juce::uint32) f48;
        e.bits = bits;
        return e;
    };

    const auto q8 = quantifier (signal, 8), q16 = quantifier (signal, 16), q24 = quantifier (signal, 24), q32 = quantifier (signal, 32);
    const auto trois = avecCanaux (3), six = avecCanaux (6);
    const auto wav16 = enMemoire (wav, q16, f48);
    const auto daw = enMemoire (wav, q16, f48, metadonnees);
    const auto flac24 = enMemoire (flac, q24, f48, {}, 24);

    // The held samples of a copy cut three frames short.
    auto tronque = q16;

    for (auto& canal : tronque)
        canal.resize (n - 3);

    const auto couper = [] (const juce::MemoryBlock& b) { return juce::MemoryBlock (b.getData(), b.getSize() - 12); };

    // echantillons: what a lossless file holds, or what a lossy one was made from.
    struct Cas { juce::String nom; juce::MemoryBlock fichier; const essai::Canaux* echantillons; bool sansPerte; };
    std::vector<Cas> cas = {
        { "pcm8.wav", essai::wavFabrique (entete (1, 2, 8), entrelacer (q8, 8, false, false, true)), &q8, true },
        { "pcm24.wav", essai::wavFabrique (entete (1, 2, 24), entrelacer (q24, 24, false, false)), &q24, true },
        { "pcm32.wav", essai::wavFabrique (entete (1, 2, 32), entrelacer (q32, 32, false, false)), &q32, true },
        { "flottant32.wav", essai::wavFabrique (entete (3, 2, 32), entrelacer (signal, 32, true, false)), &signal, true },
        { "flottant64.wav", essai::wavFabrique (entete (3, 2, 64), entrelacer (signal, 64, true, false)), &signal, true },
        { "extensible3.wav", enMemoire (wav, trois, f48, {}, 24), &trois, true },
        { "extensible6.wav", enMemoire (wav, six, f48), &six, true },
        { "rf64.wav", enRf64 (wav16), &q16, true },
        { "bwf-daw.wav", daw, &q16, true },
        { "tronque.wav", couper (wav16), &tronque, true },
        { "bwf-daw-tronque.wav", couper (daw), &tronque, true },
        { "pcm8.aiff", aiffFabrique (q8, f48, 8), &q8, true },
        { "sowt.aif", aiffFabrique (q16, f48, 16, "sowt"), &q16, true },
        { "fl32.aif", aiffFabrique (signal, f48, 32, "fl32"), &signal, true },
        { "pcm24.flac", flac24, &q24, true },
        { "id3.flac", joindre ({ etiquetteId3(), flac24 }), &q24, true },
        { "pcm16.caf", cafFabrique (q16, f48, false), &q16, true },
        { "flottant32.caf", cafFabrique (signal, f48, true), &signal, true },
        { "vorbis.ogg", enMemoire (ogg, tons, f48, {}, 16), &tons, false },
    };

    // The multichannel files are the extensible kind, as their writer makes them.
    for (const auto* b : { &cas[5].fichier, &cas[6].fichier })
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (static_cast<const char*> (b->getData()) + positionMorceau (*b, "fmt ") + 8), 0xfffe);

    // sox writes and decodes the ADPCM and mu-law kinds with its own code.
    const auto tonsWav = d / "tons.wav";
    ASSERT_TRUE (essai::ecrireWav (tonsWav, f48, tons));

    for (const auto& [nom, codage] : { std::pair { "ima-adpcm.wav", "ima-adpcm" }, { "mu-law.wav", "u-law" } })
    {
        ASSERT_TRUE (essai::sox ({ tonsWav.getFullPathName(), "-e", codage, (d / nom).getFullPathName() })) << nom;
        juce::MemoryBlock b;
        (d / nom).loadFileAsData (b);
        cas.push_back ({ nom, b, &tons, false });
    }

    // FLAC in Ogg, as ffmpeg writes it (libsndfile reads only plain FLAC).
    {
        const auto source24 = d / "q24.wav", oga = d / "flac24.oga";
        ASSERT_TRUE (essai::ecrireWav (source24, f48, q24, 24));
        ASSERT_TRUE (essai::ffmpeg ({ "-i", source24.getFullPathName(), "-c:a", "flac", "-f", "ogg", oga.getFullPathName() }));
        juce::MemoryBlock b;
        oga.loadFileAsData (b);
        cas.push_back ({ "flac24.oga", b, &q24, true });
    }

    // The engine's reading of each set of samples, once.
    std::map<const essai::Canaux*, Mesures> lectures;
    const auto lecture = [&] (const essai::Canaux& c) -> const Mesures&
    {
        auto [l, nouvelle] = lectures.try_emplace (&c);

        if (nouvelle)
            l->second = essai::mesurerDirectement (f48, c);

        return l->second;
    };

    for (const auto& c : cas)
    {
        if (! retenu (c.nom))
            continue;

        const auto f = ecrireFichier (d, c.nom, c.fichier);
        auto attendu = lecture (*c.echantillons);

        // A lossy file: as another decoder reads it, sox for the kinds it decodes with its own code.
        if (! c.sansPerte)
        {
            const auto decode = d / "decode.wav";
            essai::Canaux decodes;

            if (essai::sox ({ f.getFullPathName(), "-e", "floating-point", "-b", "32", decode.getFullPathName() }))
                decodes = essai::lire (decode);

            ASSERT_FALSE (decodes.empty()) << c.nom;
            attendu = essai::mesurerDirectement (f48, decodes);
        }

        const auto r = mesurer (f);
        const auto& source = lecture (*c.echantillons);

        if (juce::SystemStats::getEnvironmentVariable ("VERNALUX_MORCEAU", {}).isNotEmpty())
            std::cout << c.nom << ": " << r.message << " " << r.mesures.loudness << " / " << attendu.loudness << " LUFS (source "
                      << source.loudness << "), " << r.mesures.crete << " / " << attendu.crete << " dBTP, "
                      << r.mesures.duree << " / " << attendu.duree << " s\n";

        ASSERT_TRUE (attendu.valide) << c.nom;
        EXPECT_TRUE (r.message.isEmpty()) << c.nom << " : " << r.message;
        EXPECT_TRUE (r.mesures.stereo) << c.nom;
        EXPECT_NEAR (r.mesures.loudness, attendu.loudness, c.sansPerte ? 0.01 : 0.1) << c.nom;
        EXPECT_NEAR (r.mesures.crete, attendu.crete, 0.05) << c.nom;

        if (c.sansPerte)
            EXPECT_EQ (r.mesures.duree, attendu.duree) << c.nom;
        else
            EXPECT_NEAR (r.mesures.loudness, source.loudness, 0.1) << c.nom;
    }
}

//==============================================================================
// Files as users have them, each read whole from a programme whose halves differ in level: a WAV
// whose recorder stopped before writing its sizes, chained Ogg links, also of other rates and
// channels, multichannel Vorbis and Opus by their front pair, Opus at the lowest bit rate, AIFC
// IMA ADPCM; or, where a link's rate cannot be converted or a frame is damaged, the
// interrupted-reading error rather than a half-reading.
// Lossless rows match their samples, lossy ones Debian's ffmpeg's decoding.
TEST (ReferenceMorceaux, lecturesCompletes)
{
    Dossier d;
    const auto programme = essai::deuxNiveaux (f48, 2, 4.0);
    const auto q16 = quantifier (programme, 16), q24 = quantifier (programme, 24);
    const auto moitie = programme[0].size() / 2;

    const auto entete = [] (int bits)
    {
        essai::EnteteWav e;
        e.frequence = (juce::uint32) f48;
        e.bits = bits;
        e.tailleDonnees = 0;
        return e;
    };

    // Sizes of 0 in RIFF and data; in data alone, with a frame's first bytes after the last whole one.
    auto nulles16 = essai::wavFabrique (entete (16), entrelacer (q16, 16, false, false));
    ecrire32 (nulles16, 4, 0, false);
    const auto nulles24 = joindre ({ essai::wavFabrique (entete (24), entrelacer (q24, 24, false, false)), texte ("\x01\x02") });

    // Debian's ffmpeg makes the lossy rows; `avant` writes what it encodes from.
    const auto encoder = [&] (const juce::String& nom, double frequence, const essai::Canaux& c, const juce::StringArray& options)
    {
        const auto wav = d / (nom + ".source.wav"), f = d / nom;
        EXPECT_TRUE (essai::ecrireWav (wav, frequence, c, 24)) << nom;
        juce::StringArray a { "-i", wav.getFullPathName() };
        a.addArray (options);
        a.add (f.getFullPathName());
        EXPECT_TRUE (essai::ffmpeg (a)) << nom;
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    };

    const auto debut = essai::extrait (programme, 0, (long) moitie), fin = essai::extrait (programme, moitie);
    const juce::StringArray vorbis { "-c:a", "libvorbis", "-q:a", "5" }, opus { "-c:a", "libopus", "-b:a", "128k" };
    const auto chaineVorbis = joindre ({ encoder ("v1.ogg", f48, debut, vorbis), encoder ("v2.ogg", f48, fin, vorbis) });
    const auto o1 = encoder ("o1.opus", f48, debut, opus);
    const auto chaineOpus = joindre ({ o1, encoder ("o2.opus", f48, fin, opus) });
    const auto v44 = encoder ("v44.ogg", 44100.0, essai::deuxNiveaux (44100.0, 2, 2.0), vorbis);
    const auto autreFrequence = joindre ({ v44, encoder ("v48.ogg", f48, fin, vorbis) });
    const auto finMono = essai::Canaux { fin[0] };

    const auto six = essai::deuxNiveaux (f48, 6, 4.0);
    const auto vorbis6 = encoder ("v6.ogg", f48, six, vorbis);
    const auto opus51 = encoder ("o51.opus", f48, six, { "-c:a", "libopus", "-b:a", "256k", "-mapping_family", "1" });
    // More frames per byte than any bound of 64 would let through.
    const auto opusBas = encoder ("o6k.opus", f48, { essai::deuxNiveaux (f48, 1, 8.0)[0] },
                                  { "-c:a", "libopus", "-b:a", "6k", "-frame_duration", "60", "-fflags", "+bitexact" });
    EXPECT_GT (8.0 * f48 / (double) opusBas.getSize(), 64.0);
    const auto ima4 = encoder ("ima4.aifc", f48, programme, { "-c:a", "adpcm_ima_qt", "-f", "aiff" });

    // Links of other rates and channels, as radio recordings chain them: read at the first link's
    // rate, each by its front pair (a mono link's one channel twice), as ffmpeg decodes each link
    // and converts it. A rate whose ratio the resampler cannot take ends in the error.
    const auto canauxVorbis = joindre ({ v44, vorbis6, encoder ("vm.ogg", f48, finMono, vorbis) });
    const auto canauxOpus = joindre ({ o1, encoder ("om.opus", f48, finMono, opus) });
    const auto autreRapport = joindre ({ v44, encoder ("v44101.ogg", 44101.0, fin, vorbis) });
    const juce::StringArray en44 { "-ar", "44100" }, avant { "-af", "pan=stereo|c0=FL|c1=FR" }, double_ { "-af", "pan=stereo|c0=c0|c1=c0" };
    const auto liens = [&] (std::initializer_list<std::pair<const char*, juce::StringArray>> l)
    {
        essai::Canaux c;

        for (const auto& [nom, options] : l)
        {
            const auto lien = essai::decoderParFfmpeg (d / nom, options);
            EXPECT_FALSE (lien.empty()) << nom;
            c = c.empty() ? lien : essai::bout (c, lien);
        }

        return c;
    };
    const auto plus = [] (juce::StringArray a, const juce::StringArray& b) { a.addArray (b); return a; };
    const std::map<juce::String, std::pair<double, essai::Canaux>> chaines = {
        { "chaine-44-48.ogg", { 44100.0, liens ({ { "v44.ogg", {} }, { "v48.ogg", en44 } }) } },
        { "chaine-canaux.ogg", { 44100.0, liens ({ { "v44.ogg", {} }, { "v6.ogg", plus (en44, avant) }, { "vm.ogg", plus (en44, double_) } }) } },
        { "chaine-canaux.opus", { f48, liens ({ { "o1.opus", {} }, { "om.opus", double_ } }) } },
    };

    // A FLAC frame overwritten half-way through the file.
    essai::FormatFlac flac;
    auto abime = enMemoire (flac, q16, f48);
    memset (static_cast<char*> (abime.getData()) + abime.getSize() / 2, 0x5a, 600);

    // attendu: the samples of a lossless file; null for a lossy one (ffmpeg's decoding then),
    // and for an error.
    struct Cas { const char* nom; juce::MemoryBlock fichier; const essai::Canaux* attendu; juce::String message; };
    const Cas cas[] = {
        { "tailles-nulles16.wav", nulles16, &q16, {} },
        { "donnees-nulles24.wav", nulles24, &q24, {} },
        { "chaine-vorbis.ogg", chaineVorbis, nullptr, {} },
        { "chaine-opus.opus", chaineOpus, nullptr, {} },
        { "vorbis6.ogg", vorbis6, nullptr, {} },
        { "opus51.opus", opus51, nullptr, {} },
        { "opus6k-mono.opus", opusBas, nullptr, {} },
        { "ima4.aifc", ima4, nullptr, {} },
        { "chaine-44-48.ogg", autreFrequence, nullptr, {} },
        { "chaine-canaux.ogg", canauxVorbis, nullptr, {} },
        { "chaine-canaux.opus", canauxOpus, nullptr, {} },
        { "chaine-44-44101.ogg", autreRapport, nullptr, FilReference::texteLectureInterrompue() },
        { "abime.flac", abime, nullptr, FilReference::texteLectureInterrompue() },
    };

    for (const auto& c : cas)
    {
        if (! retenu (c.nom))
            continue;

        SCOPED_TRACE (c.nom);
        const auto f = ecrireFichier (d, c.nom, c.fichier);
        const auto r = mesurer (f);

        if (c.message.isNotEmpty())
        {
            EXPECT_EQ (r.message, c.message);
            continue;
        }

        // A chain is decoded link by link: ffmpeg reads only one.
        essai::Canaux decodes;
        double frequence = f48;

        if (const auto l = chaines.find (c.nom); l != chaines.end())
        {
            std::tie (frequence, decodes) = l->second;
        }
        else if (c.attendu == nullptr)
        {
            const bool chaine = juce::String (c.nom).startsWith ("chaine");
            const auto premier = d / (juce::String (c.nom).contains ("vorbis") ? "v1.ogg" : "o1.opus");
            decodes = essai::decoderParFfmpeg (chaine ? premier : f);

            if (chaine)
            {
                const auto second = essai::decoderParFfmpeg (premier.getSiblingFile (juce::String (c.nom).contains ("vorbis") ? "v2.ogg" : "o2.opus"));
                ASSERT_EQ (second.size(), decodes.size());

                for (size_t k = 0; k < decodes.size(); ++k)
                    decodes[k].insert (decodes[k].end(), second[k].begin(), second[k].end());
            }

            ASSERT_FALSE (decodes.empty());
        }

        const auto attendu = essai::mesurerDirectement (frequence, c.attendu != nullptr ? *c.attendu : decodes);

        if (retenu ("tout"))
            std::cout << c.nom << ": " << r.message << " " << r.mesures.loudness << " / " << attendu.loudness << " LUFS, "
                      << r.mesures.duree << " / " << attendu.duree << " s\n";

        ASSERT_TRUE (attendu.valide);
        EXPECT_TRUE (r.message.isEmpty()) << r.message;
        EXPECT_NEAR (r.mesures.loudness, attendu.loudness, c.attendu != nullptr ? 0.02 : 0.1);
        EXPECT_NEAR (r.mesures.duree, attendu.duree, c.attendu != nullptr ? 0.0 : 0.05);
        EXPECT_EQ (r.mesures.stereo, attendu.stereo);
    }
}

//==============================================================================
namespace
{
    using Paquet = std::vector<unsigned char>;

    /** Every packet of a file's first logical stream. */
    std::vector<Paquet> paquetsOgg (const juce::MemoryBlock& b)
    {
        ogg_sync_state sync;
        ogg_sync_init (&sync);
        auto* tampon = ogg_sync_buffer (&sync, (long) b.getSize());
        memcpy (tampon, b.getData(), b.getSize());
        ogg_sync_wrote (&sync, (long) b.getSize());

        ogg_stream_state flux;
        ogg_page page;
        bool premiere = true;
        std::vector<Paquet> r;

        while (ogg_sync_pageout (&sync, &page) == 1)
        {
            if (premiere)
                ogg_stream_init (&flux, ogg_page_serialno (&page));

            premiere = false;

            if (ogg_stream_pagein (&flux, &page) != 0)
                continue;

            ogg_packet p;

            while (ogg_stream_packetout (&flux, &p) == 1)
                r.emplace_back (p.packet, p.packet + p.bytes);
        }

        if (! premiere)
            ogg_stream_clear (&flux);

        ogg_sync_clear (&sync);
        return r;
    }

    /** One logical stream of these packets, its headers on pages of their own; every audio
        packet ends at `granule` (a real stream's last one ends on its length). */
    void ecrireLien (juce::MemoryOutputStream& o, int serie, const std::vector<Paquet>& paquets, size_t entetes,
                     ogg_int64_t granule)
    {
        ogg_stream_state flux;
        ogg_stream_init (&flux, serie);
        ogg_page page;

        for (size_t i = 0; i < paquets.size(); ++i)
        {
            ogg_packet p {};
            p.packet = const_cast<unsigned char*> (paquets[i].data());
            p.bytes = (long) paquets[i].size();
            p.b_o_s = i == 0;
            p.e_o_s = i + 1 == paquets.size();
            p.granulepos = i < entetes ? 0 : granule;
            p.packetno = (ogg_int64_t) i;
            ogg_stream_packetin (&flux, &p);

            if (i + 1 == entetes || i + 1 == paquets.size())
                while (ogg_stream_flush (&flux, &page) != 0)
                {
                    o.write (page.header, (size_t) page.header_len);
                    o.write (page.body, (size_t) page.body_len);
                }
        }

        ogg_stream_clear (&flux);
    }
}

// Chained Ogg built to cost: ten thousand links of one audio packet each, links that alternate
// rates or channel counts every packet, a second link that declares 255 channels, a granule
// position of 2^63. Vorbis and Opus each end within 3 s through
// the reader program, in a reading or an error.
TEST (ReferenceMorceaux, oggChainesHostiles)
{
    Dossier d;
    const auto source = d / "source.wav";
    ASSERT_TRUE (essai::ecrireWav (source, f8, essai::bruit (1, (int) f8, 3, 0.3f)));

    struct Codec { const char* nom; juce::StringArray options; size_t entetes; int decalageCanaux; };
    const Codec codecs[] = {
        { "vorbis.ogg", { "-c:a", "libvorbis", "-q:a", "0" }, 3, 11 },    // identification header: channels at 11
        { "opus.opus", { "-c:a", "libopus", "-b:a", "16k" }, 2, 9 },      // OpusHead: channels at 9
    };

    for (const auto& codec : codecs)
    {
        const auto f = d / codec.nom;
        juce::StringArray a { "-i", source.getFullPathName() };
        a.addArray (codec.options);
        a.add (f.getFullPathName());
        ASSERT_TRUE (essai::ffmpeg (a));
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        const auto paquets = paquetsOgg (b);
        ASSERT_GT (paquets.size(), codec.entetes + 2) << codec.nom;

        std::vector<std::pair<juce::String, juce::MemoryBlock>> cas;

        {
            const std::vector<Paquet> un (paquets.begin(), paquets.begin() + (long) codec.entetes + 1);
            juce::MemoryOutputStream o;

            for (int i = 0; i < 10000; ++i)
                ecrireLien (o, 1000 + i, un, codec.entetes, 960);

            cas.emplace_back ("10000 links", o.getMemoryBlock());

            // Every other link at another rate (Vorbis: 11025 Hz, a ratio of 441/320 to convert)
            // or, Opus being 48 kHz always, with two channels: a few links, and ten thousand. A
            // Vorbis stream's first audio packet gives no sample: four each.
            const std::vector<Paquet> quatre (paquets.begin(), paquets.begin() + (long) codec.entetes + 4);
            auto autre = quatre;

            if (codec.entetes == 3)
                for (int i = 0; i < 4; ++i)
                    autre[0][(size_t) (12 + i)] = (unsigned char) (11025 >> (8 * i));
            else
                autre[0][(size_t) codec.decalageCanaux] = 2;

            for (const int n : { 16, 10000 })
            {
                juce::MemoryOutputStream alternes;

                for (int i = 0; i < n; ++i)
                    ecrireLien (alternes, 1000 + i, i % 2 == 0 ? quatre : autre, codec.entetes, 960);

                cas.emplace_back (juce::String (n) + " links alternating", alternes.getMemoryBlock());
            }
        }

        {
            auto large = paquets;
            large[0][(size_t) codec.decalageCanaux] = 255;
            juce::MemoryOutputStream o;
            ecrireLien (o, 1, paquets, codec.entetes, (ogg_int64_t) f8);
            ecrireLien (o, 2, large, codec.entetes, (ogg_int64_t) f8);
            cas.emplace_back ("a link of 255 channels", o.getMemoryBlock());
        }

        {
            juce::MemoryOutputStream o;
            ecrireLien (o, 1, paquets, codec.entetes, std::numeric_limits<ogg_int64_t>::min());
            cas.emplace_back ("a granule position of 2^63", o.getMemoryBlock());
        }

        for (const auto& [nom, octets] : cas)
        {
            SCOPED_TRACE (juce::String (codec.nom) + ", " + nom);
            const auto hostile = ecrireFichier (d, juce::String ("hostile-") + codec.nom, octets);
            const auto debut = juce::Time::getMillisecondCounterHiRes();
            const auto r = mesurer (hostile);

            if (retenu ("tout"))
                std::cout << codec.nom << ", " << nom << ": " << r.message << " " << r.mesures.duree << " s, "
                          << juce::Time::getMillisecondCounterHiRes() - debut << " ms\n";

            if (dureeMaxiMs < 2000.0)
            {
                EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 3000.0);
            }

            EXPECT_TRUE (r.message.isEmpty() || r.message == FilReference::texteLectureInterrompue()
                         || r.message == FilReference::texteFormatNonReconnu() || r.message == FilReference::texteTropCourt())
                << r.message;
        }
    }
}
