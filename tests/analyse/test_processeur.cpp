// The processor driven in-process: layouts, saved state, audio-thread capture and the output gain.

#include <gtest/gtest.h>

#include "analyse/FilAnalyse.h"
#include "analyse/FluxEtat.h"
#include "analyse/JaugeronProcessor.h"
#include "tests/CompteurAllocations.h"
#include "tests/analyse/AccesEssaiProcesseur.h"

#include <functional>
#include <limits>
#include <vector>
#include <thread>

namespace
{
    using Jeu = juce::AudioChannelSet;

    /** A play-head whose answer the test sets. */
    struct TeteFactice final : juce::AudioPlayHead
    {
        // With `repond` false, `getPosition()` gives an empty answer, which differs from a stopped
        // transport; `joue` and `secondes` then count for nothing.
        bool repond = true, joue = true;
        // Empty by default: the position then carries a play state but no time, the situation of
        // the "sans temps" case below.
        juce::Optional<double> secondes;

        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! repond)
                return {};

            PositionInfo info;
            info.setIsPlaying (joue);
            info.setTimeInSeconds (secondes);
            return info;
        }
    };

    /** A processor whose analysis thread is stopped, so the rings and marks are the test's alone. */
    struct Processeur
    {
        // Declaration order matters: `acces` is built on `p`, and `file` is a reference taken from
        // `acces`, so `p` has to come first and `file` last.
        JaugeronProcessor p;
        AccesEssaiProcesseur acces { p };
        FileCapture& file = acces.file;

        Processeur()
        {
            // The analysis thread is stopped before any block is played, so nothing else empties
            // the ring while a test counts samples. The rate is set directly, without
            // `prepareToPlay`; at 48 kHz, the 2400 samples used by the gain test are 50 ms.
            acces.arreterAnalyse();
            p.setRateAndBufferSizeDetails (48000.0, 512);
        }

        // Plays `n` samples in a single `processBlock` call, even when `n` is far above the 512
        // announced. The capture tests use this to overflow the ring in one call. The processed
        // buffer is thrown away: what counts afterwards is the state of `file`.
        void jouer (int n, int canaux = 2)
        {
            juce::AudioBuffer<float> b (canaux, n);
            remplir (b);
            juce::MidiBuffer midi;
            p.processBlock (b, midi);
        }

        // Noise in [-0.5, 0.5), the same on each run for the same seed and buffer shape.
        static void remplir (juce::AudioBuffer<float>& b, int graine = 7)
        {
            // One generator runs on from channel to channel, so the left and right of a stereo
            // buffer hold different noise.
            juce::Random r (graine);
            for (int c = 0; c < b.getNumChannels(); ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, r.nextFloat() - 0.5f);
        }
    };

    /** The same, playing 0.1 s into the song with the output gain at -3 dB, in real time or
        offline: the set-up of the real-time checks. */
    struct EnLecture : Processeur
    {
        // At -3 dB the gain stage has real work to do, where 0 dB would leave the samples
        // untouched and hide whatever its ramp might allocate or lock.
        explicit EnLecture (bool horsLigne)
        {
            p.setNonRealtime (horsLigne);
            tete.secondes = 0.1;
            p.setPlayHead (&tete);
            acces.gainSortieDb = -3.0f;
        }

        TeteFactice tete;
    };

    // Builds the chunk through the framework's own tree, so names are unique and values have the
    // kind of the given `var`. Repeated names or hand-made bytes need `chunkOctets` instead.
    juce::MemoryBlock chunk (std::initializer_list<std::pair<const char*, juce::var>> proprietes,
                             const char* type = "KOLMERI_JAUGERON")
    {
        juce::ValueTree arbre (type);
        for (const auto& [nom, valeur] : proprietes)
            arbre.setProperty (nom, valeur, nullptr);

        juce::MemoryBlock bloc;
        juce::MemoryOutputStream flux (bloc, false);
        arbre.writeToStream (flux);
        // The stream grows its block ahead of need and trims it to the written size on flush. It
        // outlives the `return`, so without the flush `bloc` could leave with spare bytes at its
        // end.
        flux.flush();
        return bloc;
    }

    void restaurer (JaugeronProcessor& p, const juce::MemoryBlock& bloc)
    {
        p.setStateInformation (bloc.getData(), (int) bloc.getSize());
    }

    /** A tree written straight in the framework's stream form: the given properties, then
        `autres` distinct int properties, then `enfants` empty children. Quick for any count,
        where building the tree first would itself take seconds. */
    juce::MemoryBlock arbreBrut (std::initializer_list<std::pair<const char*, juce::var>> proprietes, int autres,
                                 int enfants)
    {
        // The stream form has no end markers: type name, property count, name and value pairs,
        // child count, then the children in the same form. Each count has to match what follows
        // it, or the reader takes the next bytes for something else.
        juce::MemoryBlock bloc;
        juce::MemoryOutputStream flux (bloc, false);
        flux.writeString ("KOLMERI_JAUGERON");
        flux.writeCompressedInt ((int) proprietes.size() + autres);

        for (const auto& [nom, valeur] : proprietes)
        {
            flux.writeString (nom);
            valeur.writeToStream (flux);
        }

        for (int i = 0; i < autres; ++i)
        {
            // The names "p0", "p1" and so on are distinct and unknown to the processor, so they
            // add to the property count without touching a setting.
            flux.writeString ("p" + juce::String (i));
            juce::var (i).writeToStream (flux);
        }

        flux.writeCompressedInt (enfants);

        for (int i = 0; i < enfants; ++i)
        {
            // A child is a complete tree in itself: its type, then zero properties and zero
            // children.
            flux.writeString ("E");
            flux.writeCompressedInt (0);
            flux.writeCompressedInt (0);
        }

        flux.flush();
        return bloc;
    }

    /** Bytes given by hand. */
    juce::MemoryBlock octets (std::initializer_list<std::uint8_t> liste)
    {
        return { liste.begin(), liste.size() };
    }

    /** A value in the framework's stream form. */
    juce::MemoryBlock octetsDe (const juce::var& valeur)
    {
        // The bytes are a compressed length, a marker for the kind, then the payload, which is
        // what has to follow a property name in a tree.
        juce::MemoryBlock bloc;
        juce::MemoryOutputStream flux (bloc, false);
        valeur.writeToStream (flux);
        flux.flush();
        return bloc;
    }

    using ProprietesBrutes = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

    // Stops after the properties: the caller has to write the child count, even when it is zero,
    // or the tree is incomplete.
    void ecrireArbre (juce::MemoryOutputStream& flux, const char* type, const ProprietesBrutes& proprietes)
    {
        flux.writeString (type);
        flux.writeCompressedInt ((int) proprietes.size());

        for (const auto& [nom, valeur] : proprietes)
        {
            flux.writeString (nom);
            flux.write (valeur.getData(), valeur.getSize());
        }
    }

    /** A state tree whose property values are given as stored bytes, in order, repeats kept;
        with one child holding the properties of `enfant` when there are any. */
    juce::MemoryBlock chunkOctets (const ProprietesBrutes& proprietes, const ProprietesBrutes& enfant = {})
    {
        juce::MemoryBlock bloc;
        juce::MemoryOutputStream flux (bloc, false);
        ecrireArbre (flux, "KOLMERI_JAUGERON", proprietes);
        flux.writeCompressedInt (enfant.empty() ? 0 : 1);

        if (! enfant.empty())
        {
            ecrireArbre (flux, "E", enfant);
            // The child's own child count, zero; without it the stream would end in the middle of
            // the child.
            flux.writeCompressedInt (0);
        }

        flux.flush();
        return bloc;
    }

    /** Whether the reader takes the bytes, knowing the writer's properties. */
    bool lisible (const void* donnees, size_t taille, const char* type = "KOLMERI_JAUGERON")
    {
        // `version` and `vueDirect` are not in this table, so a full chunk also sends the reader
        // through properties it has not been told about.
        static constexpr ProprieteConnue connues[] = { { "modeVoix", GenreEtat::booleen }, { "styleMix", GenreEtat::nombre },
                                                        { "cibleLufs", GenreEtat::nombre }, { "reference", GenreEtat::texte } };
        // Sized from `connues`, one slot per known property. The values read are dropped here:
        // only the verdict is returned.
        ValeurEtat valeurs[std::size (connues)];
        return lireFluxEtat (donnees, taille, type, connues, valeurs);
    }

    juce::ValueTree sauvegarder (JaugeronProcessor& p)
    {
        // The chunk is read back with the framework's reader rather than the processor's, so the
        // writer is checked against the stream form itself and not against its own counterpart.
        juce::MemoryBlock bloc;
        p.getStateInformation (bloc);
        return juce::ValueTree::readFromData (bloc.getData(), bloc.getSize());
    }
}

//==============================================================================
TEST (Processeur, dispositions)
{
    JaugeronProcessor p;
    using Disposition = juce::AudioProcessor::BusesLayout;

    // Mono to mono and stereo to stereo are the two layouts accepted. The last three cases tell
    // apart a missing bus, given as an empty list, from a bus that is present but disabled: both
    // are refused, even beside a stereo bus.
    const struct { Disposition d; bool attendu; } cas[] = {
        { { { Jeu::mono() }, { Jeu::mono() } }, true },
        { { { Jeu::stereo() }, { Jeu::stereo() } }, true },
        { { { Jeu::mono() }, { Jeu::stereo() } }, false },
        { { { Jeu::stereo() }, { Jeu::mono() } }, false },
        { { { Jeu::create5point1() }, { Jeu::create5point1() } }, false },
        { { {}, { Jeu::stereo() } }, false },
        { { { Jeu::disabled() }, { Jeu::stereo() } }, false },
        { { { Jeu::stereo() }, {} }, false },
    };

    for (const auto& c : cas)
        EXPECT_EQ (p.isBusesLayoutSupported (c.d), c.attendu)
            << c.d.getMainInputChannelSet().getDescription() << " -> " << c.d.getMainOutputChannelSet().getDescription();
}

TEST (Processeur, identite)
{
    JaugeronProcessor p;
    EXPECT_EQ (p.getName(), "Vernalux");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi());
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Two channels without any layout call is what `Processeur::jouer` relies on when it defaults
    // to a stereo buffer.
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Entree");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Sortie");
}

//==============================================================================
TEST (Etat, ordreEtTypesDesProprietes)
{
    JaugeronProcessor p;
    // These three differ from what a restore falls back to (true, 0 and -11.5), so a writer that
    // stored defaults would be caught. -12.5 has an exact binary form, which allows the strict
    // comparison below.
    p.modeVoix = false;
    p.styleMix = 4;
    p.cibleLufs = -12.5f;

    const auto arbre = sauvegarder (p);
    ASSERT_TRUE (arbre.hasType ("KOLMERI_JAUGERON"));
    // Five and not six: no reference has been loaded, and that property is left out until there is
    // one.
    ASSERT_EQ (arbre.getNumProperties(), 5);
    EXPECT_EQ (arbre.getNumChildren(), 0);

    const char* ordre[] = { "version", "modeVoix", "vueDirect", "styleMix", "cibleLufs" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (arbre.getPropertyName (i).toString(), ordre[i]);

    // The kind is checked as well as the value because a `var` converts freely: a boolean stored
    // as 1 would still compare equal, yet the reader refuses a number where it expects a boolean.
    EXPECT_TRUE (arbre["version"].isInt() && (int) arbre["version"] == 1);
    EXPECT_TRUE (arbre["modeVoix"].isBool() && ! (bool) arbre["modeVoix"]);
    EXPECT_TRUE (arbre["styleMix"].isInt() && (int) arbre["styleMix"] == 4);
    EXPECT_TRUE (arbre["cibleLufs"].isDouble() && (double) arbre["cibleLufs"] == -12.5);

    // Rewriting into a used block replaces its contents instead of appending.
    juce::MemoryBlock bloc (1000, true);
    p.getStateInformation (bloc);
    juce::MemoryBlock attendu;
    p.getStateInformation (attendu);
    EXPECT_EQ (bloc, attendu);
}

TEST (Etat, referenceEcriteSeulementQuandConnue)
{
    JaugeronProcessor p;
    EXPECT_FALSE (sauvegarder (p).hasProperty ("reference"));

    // A path is enough here: the file is not created, since the state is planted directly instead
    // of being reached by loading.
    const auto fichier = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ref.wav");

    for (int etat : { 1, 2, 3 })
    {
        {
            // The inner scope releases the lock before the state is saved, so the save meets the
            // lock free, as it would in normal use.
            AccesEssaiProcesseur acces (p);
            const juce::ScopedLock verrou (acces.verrouReference);
            acces.etatReference.etat = etat;
            acces.etatReference.fichier = fichier;
        }
        EXPECT_EQ (sauvegarder (p)["reference"].toString(), fichier.getFullPathName()) << etat;
    }
}

TEST (Etat, restauration)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    // A missing property gives its default, not the current value. `styleMix` takes 0 to 5,
    // anything else becomes 0. `cibleLufs` is treated differently at its two ends: below -20 it is
    // raised to -20 (-400 gives -20), but above -11.4 it falls back to -11.5 (-11.39 and -6 both
    // do). Minus infinity gives -11.5 rather than -20, so a value that isn't finite has to be
    // caught before the lower bound applies. The 1e300 rows do not fit in a float or an int, so
    // the range matters before any narrowing.
    const struct { juce::MemoryBlock bloc; bool voix, direct; int style; float cible; } cas[] = {
        { chunk ({ { "version", 1 } }), true, false, 0, -11.5f },
        { chunk ({ { "modeVoix", false }, { "vueDirect", true }, { "styleMix", 5 }, { "cibleLufs", -14.0 } }), false, true, 5, -14.0f },
        { chunk ({ { "styleMix", 6 } }), true, false, 0, -11.5f },
        { chunk ({ { "styleMix", -1 } }), true, false, 0, -11.5f },
        { chunk ({ { "cibleLufs", -11.4 } }), true, false, 0, -11.4f },
        { chunk ({ { "cibleLufs", -11.39 } }), true, false, 0, -11.5f },
        { chunk ({ { "cibleLufs", -20.0 } }), true, false, 0, -20.0f },
        { chunk ({ { "cibleLufs", -6.0 } }), true, false, 0, -11.5f },
        { chunk ({ { "cibleLufs", nan } }), true, false, 0, -11.5f },
        { chunk ({ { "cibleLufs", inf } }), true, false, 0, -11.5f },
        { chunk ({ { "cibleLufs", -inf } }), true, false, 0, -11.5f },
        { chunk ({ { "cibleLufs", -400.0 } }), true, false, 0, -20.0f },
        { chunk ({ { "cibleLufs", -1e300 } }), true, false, 0, -20.0f },
        { chunk ({ { "cibleLufs", 1e300 } }), true, false, 0, -11.5f },
        { chunk ({ { "styleMix", nan } }), true, false, 0, -11.5f },
        { chunk ({ { "styleMix", 1e300 } }), true, false, 0, -11.5f },
        { chunk ({ { "styleMix", 4.0 } }), true, false, 4, -11.5f },
    };

    for (const auto& c : cas)
    {
        JaugeronProcessor p;
        // Both booleans start opposite to the expected result, and style 3 is expected by no case,
        // so a restore that leaves them alone fails.
        p.modeVoix = ! c.voix;
        p.vueDirect = ! c.direct;
        p.styleMix = 3;
        restaurer (p, c.bloc);
        EXPECT_EQ (p.modeVoix.load(), c.voix);
        EXPECT_EQ (p.vueDirect.load(), c.direct);
        EXPECT_EQ (p.styleMix.load(), c.style);
        EXPECT_FLOAT_EQ (p.cibleLufs.load(), c.cible);
    }
}

TEST (Etat, autreTypeOuOctetsAbimesNeChangentRien)
{
    JaugeronProcessor p;
    p.modeVoix = false;
    p.styleMix = 2;
    p.cibleLufs = -14.0f;
    const auto avant = sauvegarder (p);

    // The properties are valid and differ from the current ones; the type name is the sole reason
    // for refusal.
    restaurer (p, chunk ({ { "modeVoix", true }, { "styleMix", 1 } }, "AUTRE_CHOSE"));
    EXPECT_TRUE (sauvegarder (p).isEquivalentTo (avant));

    // Random bytes, truncations and bit flips of a good chunk: nothing changes or a sane value lands.
    const auto bon = chunk ({ { "version", 1 }, { "modeVoix", true }, { "vueDirect", true }, { "styleMix", 5 },
                              { "cibleLufs", -12.5 }, { "reference", "relatif/ref.wav" } });
    // A fixed seed makes the 20000 trials the same on each run, so a failure can be reproduced.
    juce::Random r (42);

    for (int essai = 0; essai < 20000; ++essai)
    {
        juce::MemoryBlock bloc;

        switch (essai % 3)
        {
            case 0:
                // Sizes run from 0 to 199, so the empty chunk is among the trials.
                bloc.setSize ((size_t) r.nextInt (200));
                for (size_t i = 0; i < bloc.getSize(); ++i)
                    bloc[i] = (char) r.nextInt (256);
                break;
            case 1:
                bloc = bon;
                // The new size is strictly below the full one, so at least the last byte is
                // missing.
                bloc.setSize ((size_t) r.nextInt ((int) bon.getSize()));
                break;
            default:
                bloc = bon;
                // The limit is drawn again on each pass, which gives between one and four flips:
                // the first pass is certain (0 < 1 + 0), and a fifth would need 4 < 1 + 3. Most of
                // the chunk stays intact, so damage can reach the values and not just the header.
                for (int k = 0; k < 1 + r.nextInt (4); ++k)
                    bloc[(size_t) r.nextInt ((int) bloc.getSize())] ^= (char) (1 << r.nextInt (8));
                break;
        }

        restaurer (p, bloc);
        // A flipped bit can leave a well-formed chunk with another number in it, so the test can't
        // ask for unchanged settings, only for settings within range. The same processor goes
        // through all the trials, carrying over what earlier ones left.
        ASSERT_TRUE (p.styleMix >= 0 && p.styleMix <= 5);
        ASSERT_TRUE (std::isfinite (p.cibleLufs.load()) && p.cibleLufs >= -20.0f && p.cibleLufs <= -11.4f);
    }

    // Far more properties or children than the writer's 6 and none, or more bytes than any path
    // needs, are refused whole and at once; a little more than the writer's is still read.
    const auto propres = { std::pair<const char*, juce::var> { "modeVoix", false }, { "styleMix", 4 } };
    const std::string chemin (2u << 20, 'a');

    // The limits are met from both sides: 2 + 62 = 64 properties pass and 2 + 63 = 65 do not; 4
    // children pass and 5 do not. The 60 000 properties take at most 14 bytes apiece, about 840
    // 000 in total, less than the million-value chunk accepted further down, so it is their count
    // that refuses them and not their size.
    const struct { const char* nom; juce::MemoryBlock bloc; bool lu; } hostiles[] = {
        { "160 000 proprietes", arbreBrut (propres, 160000, 0), false },
        { "60 000 proprietes sous 1 Mio", arbreBrut (propres, 60000, 0), false },
        { "64 proprietes", arbreBrut (propres, 62, 0), true },
        { "65 proprietes", arbreBrut (propres, 63, 0), false },
        { "4 enfants", arbreBrut (propres, 0, 4), true },
        { "5 enfants", arbreBrut (propres, 0, 5), false },
        { "200 000 enfants", arbreBrut (propres, 0, 200000), false },
        { "chemin de 2 Mio", arbreBrut ({ { "modeVoix", false }, { "styleMix", 4 }, { "reference", juce::String ("/" + chemin) } }, 0, 0), false },
    };

    for (const auto& h : hostiles)
    {
        // Set again for each chunk, since an accepted one has changed them.
        p.modeVoix = true;
        p.styleMix = 2;
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        restaurer (p, h.bloc);
        // The time bound matters as much as the verdict: a reader that walked through everything
        // before refusing would give the right settings too late.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 50.0) << h.nom << ", " << h.bloc.getSize() << " octets";
        EXPECT_EQ (p.modeVoix.load(), ! h.lu) << h.nom;
        EXPECT_EQ (p.styleMix.load(), h.lu ? 4 : 2) << h.nom;
    }

    // Counts that announce far more than the bytes hold are refused before anything is read.
    const unsigned char enfantsGeants[] = { 'K', 0, 0, 0x04, 0xff, 0xff, 0xff, 0x7f };
    const unsigned char proprietesGeantes[] = { 'K', 0, 0x04, 0xff, 0xff, 0xff, 0x7f };
    // The control for the two arrays above: same type name and layout, with counts of zero. It is
    // accepted, so the refusals come from the counts and not from the shortness of the chunk.
    const unsigned char sansEnfants[] = { 'K', 0, 0, 0 };
    EXPECT_FALSE (lisible (enfantsGeants, sizeof (enfantsGeants), "K"));
    EXPECT_FALSE (lisible (proprietesGeantes, sizeof (proprietesGeantes), "K"));
    EXPECT_TRUE (lisible (sansEnfants, sizeof (sansEnfants), "K"));
    EXPECT_TRUE (lisible (bon.getData(), bon.getSize()));
}

// The writer stores each known property as one kind: a number, a boolean or a string. Any other
// kind there refuses the chunk whole, the other settings and the reference with it.
TEST (Etat, unGenreQueLEcrivainNEcritPasRefuseToutLeChunk)
{
    const auto fichier = juce::File::createTempFile (".wav");
    // `createTempFile` merely picks a free name; writing to it makes the path exist. The restore
    // then has a real file to refer to, and an absent reference can't be explained by an absent
    // file.
    ASSERT_TRUE (fichier.replaceWithText ("pas du son"));
    const auto chemin = fichier.getFullPathName();

    enum Genre { nombre, booleen, texte, autre };

    const std::pair<const char*, Genre> proprietes[] = {
        { "version", nombre }, { "modeVoix", booleen }, { "vueDirect", booleen },
        { "styleMix", nombre }, { "cibleLufs", nombre }, { "reference", texte },
    };

    // Every kind of value the stream form has, tagged with the writer's kind it counts as.
    const struct { const char* nom; juce::MemoryBlock brut; Genre genre; } valeurs[] = {
        { "int", octetsDe (1), nombre },
        { "int64", octetsDe ((juce::int64) 1), nombre },
        { "double NaN", octetsDe (std::numeric_limits<double>::quiet_NaN()), nombre },
        { "booleen", octetsDe (false), booleen },
        { "texte", octetsDe (juce::String (chemin)), texte },
        { "binaire vide", octets ({ 0x01, 0x01, 0x08 }), autre },
        { "binaire", octets ({ 0x01, 0x03, 0x08, 'a', 0 }), autre },
        { "tableau", octetsDe (juce::Array<juce::var> { juce::var (chemin) }), autre },
        { "tableau vide", octets ({ 0x01, 0x02, 0x07, 0x00 }), autre },
        { "vide", octets ({ 0x00 }), autre },
        { "indefini", octets ({ 0x01, 0x01, 0x09 }), autre },
    };

    // Every setting away from its default and away from the processor's, and a path that exists.
    const std::vector<std::pair<juce::String, juce::MemoryBlock>> bons = {
        { "version", octetsDe (1) }, { "modeVoix", octetsDe (false) }, { "vueDirect", octetsDe (true) },
        { "styleMix", octetsDe (4) }, { "cibleLufs", octetsDe (-14.0) }, { "reference", octetsDe (juce::String (chemin)) },
    };

    JaugeronProcessor p;
    // Run before each restore. The values are the opposite of those in `bons`, or different from
    // them, so one setting slipping through from a refused chunk is enough to fail.
    const auto reglerAutrement = [&p]
    {
        p.modeVoix = true;
        p.vueDirect = false;
        p.styleMix = 2;
        p.cibleLufs = -12.5f;
    };

    int refus = 0;

    for (const auto& [nom, genre] : proprietes)
        for (const auto& v : valeurs)
        {
            if (v.genre == genre)
                continue;

            // One property is replaced in a fresh copy of the good chunk, so the other five are
            // valid and a refusal can come from that one alone.
            auto liste = bons;
            for (auto& [n, o] : liste)
                if (n == nom)
                    o = v.brut;

            reglerAutrement();
            restaurer (p, chunkOctets (liste));
            ASSERT_TRUE (p.modeVoix && ! p.vueDirect && p.styleMix == 2 && p.cibleLufs == -12.5f) << nom << " : " << v.nom;
            // No reference has been loaded so far, so `aucune` shows that the valid path in the
            // refused chunk was not acted on either.
            ASSERT_EQ (p.lireReference().etat, InfoReference::aucune) << nom << " : " << v.nom;
            ++refus;
        }

    // Guards the loop against skipping cases in silence. The three number properties refuse 11 - 3
    // = 8 kinds each, the two booleans 10 each, the text 10: 24 + 20 + 10 = 54.
    EXPECT_EQ (refus, 54);

    // The same chunk with the writer's kinds is read whole, and loads the reference.
    reglerAutrement();
    restaurer (p, chunkOctets (bons));
    EXPECT_TRUE (! p.modeVoix && p.vueDirect && p.styleMix == 4 && p.cibleLufs == -14.0f);
    EXPECT_EQ (p.lireReference().fichier, fichier);
    // The reference is dropped before the file it names is deleted.
    p.effacerReference();
    fichier.deleteFile();
}

// Chunks no writer makes, from a fuzzer: each is read without the framework's reader (which
// allocates for every tree), an unknown property is ignored whatever it holds, a known one of
// the wrong kind refuses the chunk. Nothing read allocates, so no array is built value by value.
TEST (Etat, proprietesInconnuesIgnoreesSansLesLire)
{
    // The same one-letter name twice, each an empty binary: 30 bytes. The framework compares the
    // two values through memcmp on null pointers.
    const auto doublonVide = chunkOctets ({ { "r", octets ({ 0x01, 0x01, 0x08 }) }, { "r", octets ({ 0x01, 0x01, 0x08 }) } });
    // 17 bytes for the type name and its terminator, 2 for the property count, twice 2 + 3 for a
    // name and its value, 1 for the zero child count: 17 + 2 + 10 + 1 = 30. The check catches a
    // change in the helpers that would alter the shape of this chunk.
    EXPECT_EQ (doublonVide.getSize(), 30u);

    // A million values in an array, under 1 MiB: the framework takes most of a second on it.
    const auto tableauGeant = [] (const char* nom)
    {
        constexpr int n = 1000000;
        juce::MemoryBlock valeur;
        juce::MemoryOutputStream flux (valeur, false);
        // The announced length covers the kind marker (1 byte), the value count (4 bytes: a length
        // byte and the three that 1 000 000 needs) and one byte per value. It has to be exact,
        // since it is what lets a reader step over the whole array at once.
        flux.writeCompressedInt (1 + 4 + n);
        flux.writeByte (7);
        flux.writeCompressedInt (n);
        flux.writeRepeatedByte (0, n);   // each an empty value, one byte
        flux.flush();
        return chunkOctets ({ { "modeVoix", octetsDe (false) }, { nom, valeur } });
    };

    // The same odd values appear under unknown and known names, with opposite verdicts: the name
    // decides, not the content. In the last case the child holds a binary `modeVoix`, which would
    // refuse the chunk at the top level but has no effect there.
    const struct { const char* nom; juce::MemoryBlock bloc; bool lu; } cas[] = {
        { "binaires vides sous un nom inconnu repete", doublonVide, true },
        { "binaires vides sous modeVoix repete",
          chunkOctets ({ { "modeVoix", octets ({ 0x01, 0x01, 0x08 }) }, { "modeVoix", octets ({ 0x01, 0x01, 0x08 }) } }), false },
        { "un million de valeurs sous un nom inconnu", tableauGeant ("x"), true },
        { "un million de valeurs sous styleMix", tableauGeant ("styleMix"), false },
        { "NaN a la place du chemin",
          chunkOctets ({ { "modeVoix", octetsDe (false) }, { "reference", octetsDe (std::numeric_limits<double>::quiet_NaN()) } }), false },
        { "binaire, tableau et NaN sous des noms inconnus",
          chunkOctets ({ { "modeVoix", octetsDe (false) }, { "b", octets ({ 0x01, 0x03, 0x08, 1, 2 }) },
                         { "t", octetsDe (juce::Array<juce::var> { juce::var (juce::MemoryBlock()), juce::var (1.5) }) },
                         { "chemin", octetsDe (std::numeric_limits<double>::quiet_NaN()) } }), true },
        { "enfant aux proprietes de tous genres",
          chunkOctets ({ { "modeVoix", octetsDe (false) } },
                       { { "modeVoix", octets ({ 0x01, 0x01, 0x08 }) }, { "reference", octetsDe (std::numeric_limits<double>::quiet_NaN()) } }), true },
    };

    JaugeronProcessor p;

    for (const auto& c : cas)
    {
        // Keeps every chunk within 1 MiB, so that a refusal can be put down to the kind of a value
        // and not to the size.
        ASSERT_LE (c.bloc.getSize(), 1u << 20) << c.nom;
        p.modeVoix = true;
        p.vueDirect = true;
        p.styleMix = 2;

        // Just the restore is inside the watch; the chunks were built beforehand, and building
        // them does allocate.
        const auto allocations = compteurAllocations::surveiller ([&] { restaurer (p, c.bloc); });
        EXPECT_EQ (allocations, 0) << c.nom;

        // Read: the settings no chunk holds take their defaults; refused: nothing moves.
        EXPECT_EQ (p.vueDirect.load(), ! c.lu) << c.nom;
        // None of the chunks holds a usable `styleMix` or `vueDirect`, so a read chunk resets them
        // to 0 and false, while a refused one leaves 2 and true.
        EXPECT_EQ (p.styleMix.load(), c.lu ? 0 : 2) << c.nom;
        // `modeVoix` is checked for refused chunks alone: among those read, the repeated unknown
        // name carries no `modeVoix` and gives the default, true, while the others set it to
        // false.
        EXPECT_TRUE (c.lu || p.modeVoix) << c.nom;
        EXPECT_EQ (p.lireReference().etat, InfoReference::aucune) << c.nom;
    }
}

//==============================================================================
TEST (Capture, tempsReelPerdEtMarque)
{
    Processeur t;
    t.jouer (1200000);
    // In real time the block can't wait, so what does not fit is lost: 1 200 000 played, 2^20 - 1
    // = 1 048 575 kept, 151 425 dropped. Positions count from 0, so the first lost sample has the
    // same number as the count of those written.
    EXPECT_EQ (t.file.ecrits(), 1048575);
    EXPECT_EQ (t.file.premierePerte(), 1048575);
    EXPECT_EQ (t.file.enAttente(), 1048575);

    // The first drop position stays until a reset clears it.
    t.file.lire (nullptr, nullptr, 1 << 20);
    t.jouer (2000000);
    EXPECT_EQ (t.file.premierePerte(), 1048575);
}

TEST (Capture, horsLigneAttendLaPlace)
{
    Processeur t;
    // Offline, the same 1 200 000 samples are more than the ring holds, so `processBlock` can't
    // finish until the reader below has made room.
    t.p.setNonRealtime (true);

    std::atomic<bool> fini { false };
    std::atomic<juce::int64> lus { 0 };
    std::thread lecteur ([&]
    {
        std::vector<float> g (8192), d (8192);
        // The order of the two conditions matters: once `fini` is seen, the writer has returned
        // and nothing more can arrive, so an empty ring is then truly the end. Stopping on an
        // empty ring alone would quit at the first lull.
        while (! fini || t.file.enAttente() > 0)
        {
            const int n = t.file.lire (g.data(), d.data(), 8192);
            lus += n;
            if (n == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    t.jouer (1200000);
    // Set after `jouer` has returned, when the last sample is in the ring; set earlier, the reader
    // could leave with samples still to come.
    fini = true;
    lecteur.join();

    EXPECT_EQ (t.file.ecrits(), 1200000);
    EXPECT_EQ (lus.load(), 1200000);
    // -1 stands for no loss at all.
    EXPECT_EQ (t.file.premierePerte(), -1);
}

TEST (Capture, monoRemplitLesDeuxAnneaux)
{
    // `Processeur` is not used because the bus layout has to change first, but the analysis thread
    // is stopped in the same way and for the same reason.
    JaugeronProcessor p;
    AccesEssaiProcesseur acces (p);
    acces.arreterAnalyse();
    ASSERT_TRUE (p.setBusesLayout ({ { Jeu::mono() }, { Jeu::mono() } }));

    juce::AudioBuffer<float> b (1, 1000);
    Processeur::remplir (b);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);

    std::vector<float> g (1000), d (1000);
    ASSERT_EQ (acces.file.lire (g.data(), d.data(), 1000), 1000);
    EXPECT_EQ (g, d);
    // `b` has been through `processBlock` by now, so this compares the capture with the output.
    // They match bit for bit because no gain has been asked for.
    EXPECT_EQ (0, std::memcmp (g.data(), b.getReadPointer (0), 1000 * sizeof (float)));
}

TEST (Capture, repriseDuTransport)
{
    // Each case: blocks of 512 with the play-head's answer; expected mark and count afterwards.
    struct Bloc { bool repond, joue; std::optional<double> secondes; bool preparer = false; };
    // A mark is expected when playback starts near the beginning: 0.3 s gives one, 0.5 s does not.
    // It holds the count of samples captured before the start, 0 or 512 here, and -1 means none.
    // Being at 0.1 s is not enough if the previous block was already playing. Preparation forgets
    // that earlier block but keeps the count, hence a mark at 512. Stopped blocks are not
    // captured, but blocks with no answer from the play-head are.
    const struct { const char* nom; std::vector<Bloc> blocs; juce::int64 marque, ecrits; } cas[] = {
        { "depart a 0,3 s", { { true, false, 0.0 }, { true, true, 0.3 } }, 0, 512 },
        { "depart a 0,5 s", { { true, false, 0.0 }, { true, true, 0.5 } }, -1, 512 },
        { "lecture qui continue", { { true, true, 1.0 }, { true, true, 0.1 } }, -1, 1024 },
        { "apres preparation", { { true, true, 1.0 }, { true, true, 0.2, true } }, 512, 1024 },
        { "transport arrete", { { true, false, 0.0 }, { true, false, 0.1 } }, -1, 0 },
        { "sans position", { { false, false, {} }, { false, false, {} } }, -1, 1024 },
        { "sans temps", { { true, false, {} }, { true, true, {} } }, -1, 512 },
    };

    for (const auto& c : cas)
    {
        Processeur t;
        TeteFactice tete;
        t.p.setPlayHead (&tete);

        for (const auto& b : c.blocs)
        {
            if (b.preparer)
            {
                t.p.prepareToPlay (48000.0, 512);
                // Stopped again after the preparation, so that the ring and the marks are still
                // untouched by another thread when they are checked.
                t.acces.arreterAnalyse();
            }

            tete.repond = b.repond;
            tete.joue = b.joue;
            tete.secondes = b.secondes ? juce::Optional<double> (*b.secondes) : juce::Optional<double>();
            t.jouer (512);
        }

        EXPECT_EQ (t.file.marqueRedemarrage(), c.marque) << c.nom;
        EXPECT_EQ (t.file.ecrits(), c.ecrits) << c.nom;
        // The play state follows the last block, and a play-head that does not answer counts as
        // playing.
        EXPECT_EQ (t.file.enLecture(), c.blocs.back().joue || ! c.blocs.back().repond) << c.nom;
    }

    // No play-head at all: everything is captured, no mark.
    Processeur t;
    t.jouer (512);
    t.jouer (512);
    EXPECT_EQ (t.file.ecrits(), 1024);
    EXPECT_EQ (t.file.marqueRedemarrage(), -1);

    t.p.remettreAZero();
    // A reset requested by hand leaves a mark too, at the 1024 samples captured so far, without
    // any transport.
    EXPECT_EQ (t.file.marqueRedemarrage(), 1024);
}

//==============================================================================
TEST (GainSortie, unitePassageIdentiqueEtRampe)
{
    Processeur t;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 2400), copie;

    auto bloc = [&] (int n)
    {
        // The last argument keeps the memory already allocated when the block gets smaller. The
        // old contents need no keeping, since `remplir` overwrites them.
        b.setSize (2, n, false, false, true);
        Processeur::remplir (b, n);
        // Copied before processing, which works in place: this is the sole trace of the input.
        copie.makeCopyOf (b);
        t.p.processBlock (b, midi);
    };

    // No gain has been set, so this also checks that a new processor starts at unity.
    bloc (2400);
    EXPECT_EQ (0, std::memcmp (b.getReadPointer (1), copie.getReadPointer (1), 2400 * sizeof (float)));

    // Bounds, reached in one block of 50 ms.
    t.acces.gainSortieDb = -30.0f;
    bloc (2400);
    // The request of -30 dB is held at -24: 10^(-24/20) is about 0.063. Likewise +10 is held at +6
    // below, about 1.995. The gain starts from the value left by the previous step, so the order
    // of these blocks matters.
    EXPECT_FLOAT_EQ (t.acces.gainActuel, std::pow (10.0f, -24.0f * 0.05f));
    t.acces.gainSortieDb = 10.0f;
    bloc (2400);
    EXPECT_FLOAT_EQ (t.acces.gainActuel, std::pow (10.0f, 6.0f * 0.05f));
    // The last sample of the ramp is the one to look at: the earlier ones were multiplied by gains
    // still on their way to the target.
    EXPECT_NEAR (b.getSample (0, 2399), copie.getSample (0, 2399) * t.acces.gainActuel, 1e-3f);

    // Back to 0 dB from a linear 0.5: exactly unity after about 46 blocks of 512, then bit-identical.
    t.acces.gainActuel = 0.5f;
    t.acces.gainSortieDb = 0.0f;
    int blocs = 0;
    // The comparison is exact on purpose: approaching 1 without landing on it would keep the
    // output from ever being bit-identical again. The limit of 1000 turns such a case into a
    // failure instead of an endless loop.
    while (t.acces.gainActuel != 1.0f && blocs < 1000)
    {
        bloc (512);
        ++blocs;
    }
    EXPECT_NEAR (blocs, 46, 2);
    // A further block is needed because the one that reached unity began below it, so its samples
    // were still scaled.
    bloc (512);
    EXPECT_EQ (0, std::memcmp (b.getReadPointer (0), copie.getReadPointer (0), 512 * sizeof (float)));
}

TEST (GainSortie, gainNonFiniSansEffet)
{
    Processeur t;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 512), copie;
    Processeur::remplir (b);
    copie.makeCopyOf (b);

    // A target that isn't a number is ignored, and the block passes at the unity gain already in
    // place. `b` is therefore still equal to `copie` for the second half of the test.
    t.acces.gainSortieDb = std::numeric_limits<float>::quiet_NaN();
    t.p.processBlock (b, midi);
    EXPECT_EQ (0, std::memcmp (b.getReadPointer (0), copie.getReadPointer (0), 512 * sizeof (float)));

    // An infinite current gain can't be ramped back: the block has to take the target at once, and
    // not one sample may carry the infinity.
    t.acces.gainActuel = std::numeric_limits<float>::infinity();
    t.acces.gainSortieDb = 0.0f;
    t.p.processBlock (b, midi);
    EXPECT_EQ (t.acces.gainActuel, 1.0f);
    EXPECT_EQ (0, std::memcmp (b.getReadPointer (1), copie.getReadPointer (1), 512 * sizeof (float)));
}

// The counters see every way of allocating and of taking a lock, on the watched thread only:
// what the real-time checks below rely on.
TEST (TempsReel, lesCompteursVoientToutSurLeFilSurveille)
{
    // Storing the pointers in a volatile keeps the compiler from removing allocations whose result
    // is otherwise unused, which it may do for a `new` and `delete` pair. Being static, it needs
    // no capture in the lambdas.
    static void* volatile garde = nullptr;
    // An alignment of 64 is above what plain `new` guarantees on common platforms, which sends the
    // allocation to the aligned form of the operator.
    struct alignas (64) Aligne { float x[16]; };

    const struct { const char* nom; std::function<void()> allouer; long attendu; } allocations[] = {
        { "new", [] { garde = new int (1); delete static_cast<int*> (garde); }, 1 },
        { "new[]", [] { garde = new float[100]; delete[] static_cast<float*> (garde); }, 1 },
        { "new nothrow", [] { garde = new (std::nothrow) int (1); delete static_cast<int*> (garde); }, 1 },
        { "new aligne", [] { garde = new Aligne(); delete static_cast<Aligne*> (garde); }, 1 },
        { "malloc", [] { garde = std::malloc (100); std::free (garde); }, 1 },
        { "calloc", [] { garde = std::calloc (10, 10); std::free (garde); }, 1 },
        { "realloc", [] { garde = std::realloc (nullptr, 100); std::free (garde); }, 1 },
        { "aligned_alloc", [] { garde = std::aligned_alloc (64, 128); std::free (garde); }, 1 },
        { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 64, 100) == 0) garde = p; std::free (p); }, 1 },
        { "juce::HeapBlock", [] { juce::HeapBlock<float> b (100); garde = b.get(); }, 1 },
        { "juce::AudioBuffer", [] { juce::AudioBuffer<float> b (2, 512); garde = b.getWritePointer (0); }, 1 },
        { "std::vector", [] { std::vector<float> v (100); garde = v.data(); }, 1 },
        { "rien", [] { float pile[100] = {}; garde = pile; garde = nullptr; }, 0 },
    };

    for (const auto& a : allocations)
    {
        const long n = compteurAllocations::surveiller (a.allouer);

        // Zero is checked exactly, the rest as a minimum: one request may pass through two counted
        // layers, such as `new` calling `malloc`.
        if (a.attendu == 0)
            EXPECT_EQ (n, 0) << a.nom;
        else
            EXPECT_GE (n, a.attendu) << a.nom;
    }

    // Another thread's allocations during the watch are its own.
    std::atomic<int> etape { 0 };
    // The two steps of `etape` hold the allocation inside the watch: the thread starts at 1, set
    // once the watch is on, and the watch ends at 2, set after the `free`. Without them the count
    // could be zero simply because the two did not overlap.
    std::thread autre ([&]
    {
        while (etape.load() == 0) {}
        garde = std::malloc (100);
        std::free (garde);
        etape = 2;
    });

    const long deLAutre = compteurAllocations::surveiller ([&] { etape = 1; while (etape.load() != 2) {} });
    autre.join();
    EXPECT_EQ (deLAutre, 0);

   #if ! defined (__SANITIZE_THREAD__)
    std::mutex m;
    juce::CriticalSection section;
    juce::SpinLock spin;

    // `verrousPris` reports on the latest watch, so it is read right after each one, before the
    // next starts.
    compteurAllocations::surveiller ([&] { const std::lock_guard<std::mutex> l (m); });
    EXPECT_EQ (compteurAllocations::verrousPris(), 1);
    // An attempt that can't block counts as well, so the real-time checks also rule out try-locks.
    compteurAllocations::surveiller ([&] { const juce::ScopedTryLock l (section); });
    EXPECT_EQ (compteurAllocations::verrousPris(), 1);

    // A spin lock is invisible until it is contended; then it yields while it spins. It is held
    // until the watched thread has been seen yielding (a minute at most).
    std::atomic<bool> tenu { false };
    std::thread detenteur ([&]
    {
        const juce::SpinLock::ScopedLockType l (spin);
        tenu = true;
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        // `verrousEnCours` is read from this thread while the watch is still running;
        // `verrousPris` serves once it is over.
        while (compteurAllocations::verrousEnCours() < 1 && std::chrono::steady_clock::now() < fin)
            std::this_thread::yield();
    });

    // The watch must not begin before the lock is held: taken free, it would leave no trace and
    // the count would be zero.
    while (! tenu) {}
    compteurAllocations::surveiller ([&] { const juce::SpinLock::ScopedLockType l (spin); });
    detenteur.join();
    EXPECT_GE (compteurAllocations::verrousPris(), 1);
   #endif
}

TEST (TempsReel, processBlockNAllouePasEtNeVerrouillePas)
{

    // The sizes lie below, at and above the 512 announced, so a buffer sized on that announcement
    // and enlarged on demand would show up.
    for (bool horsLigne : { false, true })
        for (int n : { 32, 512, 4096 })
        {
            EnLecture t (horsLigne);

            // The buffers are made outside the watch, since making them allocates; inside it there
            // is nothing but `processBlock`.
            juce::AudioBuffer<float> b (2, n);
            Processeur::remplir (b);
            juce::MidiBuffer midi;

            const auto allocations = compteurAllocations::surveiller ([&]
            {
                for (int i = 0; i < 20; ++i)
                    t.p.processBlock (b, midi);
            });

            EXPECT_EQ (allocations, 0) << n << (horsLigne ? " hors ligne" : " temps reel");
            EXPECT_EQ (compteurAllocations::verrousPris(), 0) << n;
            // Shows that the blocks were captured and the path under test really ran. The largest
            // case writes 20 x 4096 = 81 920 samples, well below the ring's capacity, so the
            // offline runs have no room to wait for.
            EXPECT_EQ (t.file.ecrits(), 20 * n);
        }
}

// While another thread holds the snapshot's spin lock and the reference lock, processBlock still
// returns at once, in real time and offline: it never waits on either.
TEST (TempsReel, processBlockNAttendPasLesVerrousDesAutresFils)
{
    for (const bool horsLigne : { false, true })
    {
        EnLecture t (horsLigne);

        std::atomic<bool> tenus { false }, relacher { false }, fini { false };
        std::thread detenteur ([&]
        {
            const juce::SpinLock::ScopedLockType instantane (t.acces.verrouInstantane);
            const juce::ScopedLock reference (t.acces.verrouReference);
            tenus = true;

            while (! relacher)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });

        // Both locks have to be held before the audio thread starts; otherwise it could run
        // through its blocks without meeting them.
        while (! tenus)
            std::this_thread::yield();

        // -1 can't come out of a watch, so a result that was never written would not pass for
        // zero.
        long allocations = -1, verrous = -1;
        // Run on a thread of its own so that the test can give up waiting on it. The watch belongs
        // to the thread that starts it, so both counts are read here and handed over.
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> b (2, 512);
            Processeur::remplir (b);
            juce::MidiBuffer midi;

            allocations = compteurAllocations::surveiller ([&]
            {
                for (int i = 0; i < 50; ++i)
                    t.p.processBlock (b, midi);
            });

            verrous = compteurAllocations::verrousPris();
            fini = true;
        });

        // A wait on either lock would last until they are released: give it far more than 50
        // blocks need, then release them so the test ends either way.
        const auto fin = juce::Time::getMillisecondCounterHiRes() + 5000.0;

        while (! fini && juce::Time::getMillisecondCounterHiRes() < fin)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // Noted before the locks are released: afterwards a blocked thread would finish as well,
        // and `fini` would no longer tell the two cases apart.
        const bool rendu = fini;
        // Must come before the joins: the holder leaves its loop on this flag alone, and a blocked
        // audio thread needs the locks to end. The joins also make the two plain `long` values
        // readable from here.
        relacher = true;
        detenteur.join();
        audio.join();

        EXPECT_TRUE (rendu) << (horsLigne ? "hors ligne" : "temps reel") << " : processBlock waited on a lock held elsewhere";
        EXPECT_EQ (allocations, 0) << horsLigne;
       #if ! defined (__SANITIZE_THREAD__)
        EXPECT_EQ (verrous, 0) << horsLigne;
       #endif
        EXPECT_EQ (t.file.ecrits(), 50 * 512);
    }
}
