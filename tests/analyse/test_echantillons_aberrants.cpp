// Samples that a misbehaving plug-in upstream sends, in the middle of a programme: through the
// engine and through the processor's processBlock and analysis thread. A non-finite sample counts
// as silence, a huge one is limited so that the live view forgets it, and the host's audio is
// never changed.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "analyse/MoteurMesure.h"
#include "tests/analyse/AccesEssaiProcesseur.h"
#include "tests/analyse/signaux_essai.h"
#include "tests/reseau/OutilsLien.h"

#include <cfloat>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

namespace
{
    constexpr int bloc = 32768;

    /** How a programme is measured: by the engine itself, or through the processor and its
        analysis thread; at 48 kHz as it comes, or at 44.1 kHz through the resamplers. */
    struct Voie
    {
        const char* nom;
        double frequence;
        bool processeur;

        std::int64_t echantillons (double secondes) const noexcept  { return (std::int64_t) std::llround (secondes * frequence); }
        std::int64_t milieu() const noexcept                        { return echantillons (30.0); }   // where the fault starts
    };

    /** A fault written over the programme from the middle on, in both channels. `alterne`: the
        left sample's sign alternates and the right one is its opposite (side only, at Nyquist);
        otherwise both channels take `valeur`. */
    struct Faute
    {
        const char* nom;
        float valeur;
        std::int64_t longueur;      // samples, or 0 for `secondes`
        double secondes = 0.0;
        bool alterne = false;
        bool enorme = false;        // huge and finite: the live view must recover, not match at once
    };

    /** Pink noise in 4 s level steps around -20 dBFS, mid plus a quieter side of its own: a
        stereo image (correlation near 0.8), a loudness range, every band filled. */
    struct Programme
    {
        std::vector<float> gauche, droite;
    };

    const Programme& programme()
    {
        static const Programme p = []
        {
            Programme q;
            const auto n = (size_t) (1024 + 151 * 48000);   // the longest use, at 48 kHz
            q.gauche.reserve (n);
            q.droite.reserve (n);
            essai::Rose milieuRose (41), coteRose (42);
            constexpr double niveaux[] = { -4.0, -12.0, -7.0, -16.0, -9.0 };

            for (size_t i = 0; i < n; ++i)
            {
                const double g = essai::gain (niveaux[(i / (size_t) (4 * 48000)) % std::size (niveaux)]);
                const double m = milieuRose.suivant(), s = 0.35 * coteRose.suivant();
                q.gauche.push_back ((float) (g * (m + s)));
                q.droite.push_back ((float) (g * (m - s)));
            }

            return q;
        }();

        return p;
    }

    /** Samples [debut, debut + n) of the programme with the fault written over it (none when null). */
    void extrait (const Voie& voie, const Faute* faute, std::int64_t debut, int n, float* g, float* d)
    {
        const auto& p = programme();
        std::memcpy (g, p.gauche.data() + debut, (size_t) n * sizeof (float));
        std::memcpy (d, p.droite.data() + debut, (size_t) n * sizeof (float));

        if (faute == nullptr)
            return;

        const auto milieu = voie.milieu();
        const auto fin = milieu + (faute->longueur > 0 ? faute->longueur : voie.echantillons (faute->secondes));

        for (auto k = std::max (debut, milieu); k < std::min (debut + n, fin); ++k)
        {
            const auto i = (size_t) (k - debut);
            g[i] = faute->alterne && (k - milieu) % 2 != 0 ? -faute->valeur : faute->valeur;
            d[i] = faute->alterne ? -g[i] : faute->valeur;
        }
    }

    struct Lecture
    {
        Mesures morceau, direct;
        bool pertes = false;
        std::int64_t blocsModifies = 0;     // processBlock calls that changed the host's audio
    };

    /** Feeds the programme with its fault up to each instant in turn (sample counts, increasing)
        and reads both records there: from the engine itself, or from the snapshot that the
        analysis thread publishes once it has measured exactly that much. */
    std::vector<Lecture> mesurer (const Voie& voie, const Faute* faute, const std::vector<std::int64_t>& instants)
    {
        std::vector<Lecture> lectures;
        juce::AudioBuffer<float> tampon (2, bloc), copie (2, bloc);
        std::int64_t fait = 0, modifies = 0;

        MoteurMesure moteur;
        std::unique_ptr<JaugeronProcessor> p;
        juce::MidiBuffer midi;

        if (! voie.processeur)
        {
            moteur.preparer (voie.frequence, 2);
        }
        else
        {
            p = std::make_unique<JaugeronProcessor>();
            p->setNonRealtime (true);           // waits for room rather than dropping
            p->setRateAndBufferSizeDetails (voie.frequence, bloc);
            p->prepareToPlay (voie.frequence, bloc);
        }

        for (const auto instant : instants)
        {
            for (; fait < instant;)
            {
                const int n = (int) std::min<std::int64_t> (bloc, instant - fait);
                tampon.setSize (2, n, false, false, true);
                extrait (voie, faute, fait, n, tampon.getWritePointer (0), tampon.getWritePointer (1));

                if (! voie.processeur)
                {
                    moteur.ajouter (tampon.getReadPointer (0), tampon.getReadPointer (1), n);
                }
                else
                {
                    copie.makeCopyOf (tampon);
                    p->processBlock (tampon, midi);

                    const auto octets = (size_t) n * sizeof (float);

                    if (std::memcmp (tampon.getReadPointer (0), copie.getReadPointer (0), octets) != 0
                        || std::memcmp (tampon.getReadPointer (1), copie.getReadPointer (1), octets) != 0)
                        ++modifies;
                }

                fait += n;
            }

            Lecture l;

            if (! voie.processeur)
            {
                l.morceau = moteur.lireMesures();
                l.direct = moteur.lireMesuresDirect();
            }
            else
            {
                const auto& file = AccesEssaiProcesseur (*p).file;
                InstantaneAnalyse s;
                const bool mesure = essai::attendreQue ([&]
                {
                    s = p->lireAnalyse();
                    return file.enAttente() == 0 && s.echantillonsLus == instant;
                }, 120000.0);

                EXPECT_TRUE (mesure) << "measured " << s.echantillonsLus << " samples of " << instant;
                l.morceau = s.mesuresMorceau;
                l.direct = s.mesuresDirect;
                l.pertes = s.pertes;
            }

            l.blocsModifies = modifies;
            lectures.push_back (l);
        }

        return lectures;
    }

    //==============================================================================
    struct Champ
    {
        const char* nom;
        double valeur;
        double tolerance;
    };

    /** Every figure of a record with its tolerance: 0.1 LU, 0.1 dB of true peak, 0.5 dB of width
        and bands, 0.02 of correlation. */
    std::vector<Champ> champs (const Mesures& m)
    {
        std::vector<Champ> c = {
            { "duree", m.duree, 0.0 },           { "loudness", m.loudness, 0.1 },
            { "courtTerme", m.courtTerme, 0.1 }, { "momentane", m.momentane, 0.1 },
            { "lra", m.lra, 0.1 },               { "crete", m.crete, 0.1 },
            { "facteurCrete", m.facteurCrete, 0.2 },
            { "largeur", m.largeur, 0.5 },       { "correlation", m.correlation, 0.02 },
            { "basseLargeur", m.basseLargeur, 0.5 }, { "basMedium", m.basMedium, 0.5 },
            { "presence", m.presence, 0.5 },
        };

        for (size_t k = 0; k < m.bandes.size(); ++k)
        {
            c.push_back ({ "bandes", m.bandes[k], 0.5 });
            c.push_back ({ "largeurBandes", m.largeurBandes[k], 0.5 });
        }

        return c;
    }

    /** The figures that are not finite, named. The live record never has a loudness range. After
        a huge block, the whole run may have none either (see the table), and a record that the
        block makes mono by the stereo rule (a side under 1e-7 of the mid) has the width of a mono
        record, -infinity. */
    std::string nonFinis (const Mesures& m, bool direct, bool apresEnorme)
    {
        std::ostringstream s;

        if (! m.valide || ! m.bandesValides || ! m.controlesValides || ! m.largeurBandesValides)
            s << " a validity flag false;";

        const bool mono = apresEnorme && ! m.stereo;

        if (! m.stereo && ! mono)
            s << " not stereo;";

        for (const auto& c : champs (m))
        {
            const std::string nom = c.nom;
            const bool sansLra = nom == "lra" && (direct || (apresEnorme && std::isnan (c.valeur)));
            const bool largeurMono = nom == "largeur" && mono && c.valeur == Mesures::moinsInfini;

            if (! std::isfinite (c.valeur) && ! sansLra && ! largeurMono)
                s << ' ' << nom << " = " << c.valeur << ';';
        }

        return s.str();
    }

    /** The figures of `lu` off `attendu` beyond their tolerance, named (NaN matches NaN). */
    std::string ecarts (const Mesures& lu, const Mesures& attendu)
    {
        std::ostringstream s;
        const auto a = champs (lu), b = champs (attendu);

        if (lu.valide != attendu.valide || lu.stereo != attendu.stereo || lu.bandesValides != attendu.bandesValides
            || lu.largeurBandesValides != attendu.largeurBandesValides)
            s << " flags differ;";

        for (size_t i = 0; i < a.size(); ++i)
        {
            const double x = a[i].valeur, y = b[i].valeur;
            const bool pareil = (std::isnan (x) && std::isnan (y)) || x == y || std::abs (x - y) <= a[i].tolerance;

            if (! pareil)
                s << ' ' << a[i].nom << ' ' << x << " instead of " << y << ';';
        }

        return s.str();
    }
}

//==============================================================================
TEST (EchantillonsAberrants, nonFinisCommeDesZerosEtRafalesOubliees)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    const Faute fautes[] = {
        { "un NaN", nan, 1 },
        { "un +Inf", inf, 1 },
        { "un -Inf", -inf, 1 },
        { "1024 a +-FLT_MAX", FLT_MAX, 1024, 0.0, true, true },
        { "1024 a 1e30", 1.0e30f, 1024, 0.0, false, true },
        { "10 s a 1e-40", 1.0e-40f, 0, 10.0 },
    };

    // Both at 48 kHz, so they share the expected readings; the resampled entry has its own test below.
    const Voie moteur { "moteur", 48000.0, false }, processeur { "processeur", 48000.0, true };

    // A huge block is read 10 s after it (valid, finite) and 120 s after it (back to the clean
    // programme's live reading). Its two or three 3 s blocks are then the only ones within 20 LU of
    // the gated mean: fewer than five, so the whole run has no loudness range. The 1e30 block is
    // mono (mid only), so the whole run, and the live view for a while, read mono.
    const std::vector<std::int64_t> fin = { moteur.echantillons (60.0) };
    const std::vector<std::int64_t> apres = { moteur.milieu() + 1024 + moteur.echantillons (10.0),
                                              moteur.milieu() + 1024 + moteur.echantillons (120.0) };
    const auto propre = mesurer (moteur, nullptr, apres);
    std::map<std::int64_t, std::vector<Lecture>> avecDesZeros;     // by the length of the zeros

    for (const auto& faute : fautes)
    {
        SCOPED_TRACE (faute.nom);

        // Expected: the same programme with those samples at 0, or without the huge block.
        Faute zero = faute;
        zero.valeur = 0.0f;
        const auto cle = faute.longueur > 0 ? faute.longueur : moteur.echantillons (faute.secondes);

        if (! faute.enorme && avecDesZeros.count (cle) == 0)
            avecDesZeros[cle] = mesurer (moteur, &zero, fin);

        const auto& attendu = faute.enorme ? propre : avecDesZeros[cle];

        for (const auto& voie : { moteur, processeur })
        {
            SCOPED_TRACE (voie.nom);
            const auto lu = mesurer (voie, &faute, faute.enorme ? apres : fin);

            for (size_t i = 0; i < lu.size(); ++i)
            {
                SCOPED_TRACE (faute.enorme ? (i == 0 ? "10 s apres" : "120 s apres") : "fin");
                EXPECT_EQ (nonFinis (lu[i].morceau, false, faute.enorme), "");
                EXPECT_EQ (nonFinis (lu[i].direct, true, faute.enorme), "");
                EXPECT_FALSE (lu[i].pertes);

                if (! faute.enorme)
                {
                    EXPECT_EQ (ecarts (lu[i].morceau, attendu[i].morceau), "");
                    EXPECT_EQ (ecarts (lu[i].direct, attendu[i].direct), "");
                }
            }

            if (faute.enorme)
            {
                EXPECT_EQ (ecarts (lu.back().direct, attendu.back().direct), "");
            }

            EXPECT_EQ (lu.back().blocsModifies, 0);
        }
    }
}

// Resampled, mono or stereo: the engine counts exactly what the rule admits, before anything
// else sees the samples (the resamplers' histories would keep a NaN for 64 samples and then pass
// it on to everything).
TEST (EchantillonsAberrants, regleAvantLeReechantillonnage)
{
    auto g = essai::bruit (44100.0, { { 8.0, -20.0 } }, 51);
    auto d = essai::bruit (44100.0, { { 8.0, -26.0 } }, 52, false);
    const float cas[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), FLT_MAX, -1.0e30f, 3.0e5f, 1.0e-40f };

    for (size_t k = 0; k < std::size (cas); ++k)
    {
        const auto i = (size_t) (2 * 44100) + 1000 * k;
        g[i] = cas[k];
        d[i + 500] = -cas[k];
    }

    auto admis = [] (std::vector<float> x)
    {
        for (auto& v : x)
            v = std::isfinite (v) ? std::clamp (v, -MoteurMesure::borneEntree, MoteurMesure::borneEntree) : 0.0f;

        return x;
    };

    const auto ga = admis (g), da = admis (d);

    for (int canaux : { 2, 1 })
    {
        SCOPED_TRACE (canaux);
        MoteurMesure brut, propre;
        brut.preparer (44100.0, canaux);
        propre.preparer (44100.0, canaux);
        essai::alimenterIrregulier (brut, g, &d, { 4096, 1, 777, 30000 });
        essai::alimenter (propre, ga, &da);

        for (const auto& [lu, attendu] : { std::pair (brut.lireMesures(), propre.lireMesures()),
                                           std::pair (brut.lireMesuresDirect(), propre.lireMesuresDirect()) })
        {
            EXPECT_TRUE (attendu.valide && std::isfinite (attendu.crete));
            const auto a = champs (lu), b = champs (attendu);

            for (size_t j = 0; j < a.size(); ++j)
                EXPECT_TRUE (std::memcmp (&a[j].valeur, &b[j].valeur, sizeof (double)) == 0)
                    << a[j].nom << ' ' << a[j].valeur << " instead of " << b[j].valeur;
        }
    }
}
