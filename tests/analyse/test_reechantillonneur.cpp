// The resampler against the code it replaced (tests/analyse/CalculsAnciens.h): the same bits for
// every ratio the engine uses, however the input is cut, and the engine's readings at every
// converted rate as with the old code. This binary runs twice, once with
// VERNALUX_ESSAI_SANS_AVX2=1, so both paths are held to the same bits.

#include <gtest/gtest.h>

#include "analyse/MoteurMesure.h"
#include "CalculsAnciens.h"
#include "signaux_essai.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

namespace
{
    bool sansAvx2Demande()
    {
        const char* e = std::getenv ("VERNALUX_ESSAI_SANS_AVX2");
        return e != nullptr && std::strcmp (e, "1") == 0;
    }

    /** Index of the first output whose bits differ, or -1; sizes compared first. */
    std::int64_t premiereDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return (std::int64_t) std::min (a.size(), b.size());

        for (size_t i = 0; i < a.size(); ++i)
            if (std::bit_cast<std::uint32_t> (a[i]) != std::bit_cast<std::uint32_t> (b[i]))
                return (std::int64_t) i;

        return -1;
    }

    /** Noise over the full scale, with runs of silence, denormals, negative zeros and samples far
        past full scale, so that every product and the sign of a zero sum are exercised. */
    std::vector<float> entreeEssai (int n)
    {
        essai::Blanc blanc (3);
        std::vector<float> x ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const int zone = (i / 700) % 5;
            const auto v = (float) blanc.suivant();
            x[(size_t) i] = zone == 0 ? v
                          : zone == 1 ? (i % 3 == 0 ? -0.0f : 0.0f)
                          : zone == 2 ? v * std::numeric_limits<float>::denorm_min() * 1000.0f
                          : zone == 3 ? v * 3000.0f
                                      : v * 1e-3f;
        }

        return x;
    }

    /** Makes the sum of some windows hinge on the order of the additions: two inputs whose
        products with the window's taps are exact opposites near 2^40, among inputs near 1. Each
        partial sum then rounds at 2^40's scale, and where the two cancel decides the float that
        comes out; a plain noise hides any order, the final rounding to float absorbing it. */
    void planterAnnulations (std::vector<float>& x, const Reechantillonneur& r)
    {
        const std::int64_t L = r.interpolation(), M = r.decimation();

        for (int i = 0;; ++i)
        {
            // Output k reads inputs o - 31 .. o + 32 with the taps of phase k M mod L.
            const std::int64_t k = ((200 + 150 * (std::int64_t) i) * L + M - 1) / M;
            const std::int64_t o = k * M / L;

            if (o + 32 >= (std::int64_t) x.size())
                return;

            const float* c = r.phase ((int) (k * M % L));
            const int a = i % 64, b = (i * 13 + 5) % 64 == a ? (a + 1) % 64 : (i * 13 + 5) % 64;

            if (c[a] == 0.0f || c[b] == 0.0f)
                continue;

            x[(size_t) (o - 31 + a)] = std::ldexp (c[b], 40);
            x[(size_t) (o - 31 + b)] = -std::ldexp (c[a], 40);
        }
    }
}

TEST (Reechantillonneur, cheminChoisiSelonLEnvironnement)
{
    EXPECT_EQ (Reechantillonneur::avx2Actif(),
               ! sansAvx2Demande() && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"));
}

// Every family of ratio the engine converts, the largest phase count, strong decimation and
// interpolation; fed in one piece to the old code and in pieces of every awkward size here,
// with a reset in the middle.
TEST (Reechantillonneur, memesBitsQueLAncienCodeQuelQueSoitLeDecoupage)
{
    const std::pair<int, int> rapports[] = {
        { 160, 147 }, { 3, 2 }, { 4, 3 }, { 3, 1 }, { 3, 4 }, { 1, 2 }, { 1, 4 }, { 80, 147 }, { 80, 63 },
        { 24, 25 }, { 40, 147 }, { 1024, 1023 }, { 1023, 1024 }, { 1000, 1 }, { 1, 1024 },
    };
    const int tailles[] = { 1, 63, 64, 65, 4095, 4096, 4097, 8192, 777, 2, 12000 };

    for (const auto& [L, M] : rapports)
    {
        SCOPED_TRACE (testing::Message() << L << "/" << M);
        // About 60,000 outputs whatever the ratio.
        const int n = (int) std::clamp<std::int64_t> (60000LL * M / L, 200, 400000);
        auto x = entreeEssai (n);

        Reechantillonneur r;
        r.concevoir (L, M);
        planterAnnulations (x, r);

        ancien::Reechantillonneur ancien;
        ancien.concevoir (L, M);
        std::vector<float> attendu;
        ancien.traiter (x.data(), n, attendu);
        std::vector<float> obtenu;

        for (int passe = 0; passe < 2; ++passe)
        {
            obtenu.clear();
            auto t = std::begin (tailles);

            for (int i = 0; i < n; t = t + 1 == std::end (tailles) ? std::begin (tailles) : t + 1)
            {
                const int m = std::min (*t, n - i);
                const auto avant = obtenu.size();
                r.traiter (x.data() + i, m, obtenu);
                ASSERT_LE ((std::int64_t) (obtenu.size() - avant), r.sortiesAuPlus (m));
                i += m;
            }

            EXPECT_EQ (premiereDifference (obtenu, attendu), -1) << "passe " << passe;
            EXPECT_EQ (r.entrees(), n);
            EXPECT_EQ (r.sorties(), (std::int64_t) obtenu.size());
            r.vider();
        }
    }
}

// Integrated loudness, range and true peak with the resampler in the engine, against the old
// resampler's output measured by an engine at the internal rate: the EBU programmes at 44.1 kHz,
// and at every other rate the engine converts two 5 s steps 5 dB apart (a short 3342-2).
TEST (Reechantillonneur, lecturesDuMoteurCommeAvecLAncienCode)
{
    struct Programme
    {
        const char* nom;
        std::initializer_list<essai::Palier> paliers;
    };

    const Programme ebu[] = {
        { "3341-1", { { 20.0, -23.0 } } },
        { "3341-2", { { 20.0, -33.0 } } },
        { "3341-3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } } },
        { "3341-4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } } },
        { "3342-1", { { 20.0, -20.0 }, { 20.0, -30.0 } } },
        { "3342-2", { { 20.0, -20.0 }, { 20.0, -15.0 } } },
        { "3342-3", { { 20.0, -40.0 }, { 20.0, -20.0 } } },
        { "3342-4", { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } } },
    };
    const Programme court[] = { { "3342-2 court", { { 5.0, -20.0 }, { 5.0, -15.0 } } } };

    const double frequences[] = { 44100.0, 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 37800.0, 50000.0, 64000.0,
                                  88200.0, 176400.0, 352800.0, 384000.0, 705600.0, 768000.0 };

    for (double f : frequences)
    {
        for (const auto& p : f == 44100.0 ? std::span<const Programme> (ebu) : std::span<const Programme> (court))
        {
            SCOPED_TRACE (testing::Message() << p.nom << " @ " << f);
            const auto x = essai::sinus (f, 1000.0, p.paliers);

            MoteurMesure moteur;
            moteur.sansVueDirecte();
            moteur.preparer (f, 2);
            ASSERT_TRUE (moteur.reechantillonner());
            essai::alimenter (moteur, x, &x);
            const auto m = moteur.lireMesures();

            // The old resampler's output, one channel through each of two resamplers as the
            // engine does, under the engine's denormal guard.
            const auto& nouveau = moteur.reechantillonneur (0);
            ancien::Reechantillonneur gauche, droite;
            gauche.concevoir (nouveau.interpolation(), nouveau.decimation());
            droite.concevoir (nouveau.interpolation(), nouveau.decimation());
            std::vector<float> yg, yd;
            yg.reserve ((size_t) nouveau.sortiesAuPlus ((std::int64_t) x.size()));
            yd.reserve (yg.capacity());
            {
                SansDenormaux garde;
                gauche.traiter (x.data(), (int) x.size(), yg);
                droite.traiter (x.data(), (int) x.size(), yd);
            }

            MoteurMesure reference;
            reference.sansVueDirecte();
            reference.preparer (moteur.frequenceInterne(), 2);
            ASSERT_FALSE (reference.reechantillonner());
            essai::alimenter (reference, yg, &yd);
            const auto r = reference.lireMesures();

            ASSERT_EQ (m.valide, r.valide);
            EXPECT_NEAR (m.loudness, r.loudness, 1e-6);
            EXPECT_NEAR (m.crete, r.crete, 1e-6);

            if (std::isnan (r.lra))
                EXPECT_TRUE (std::isnan (m.lra));
            else
                EXPECT_NEAR (m.lra, r.lra, 1e-6);
        }
    }
}
