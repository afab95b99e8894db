/*
 * Checks the frequency analysis from the transform up to the levels shown in Mesures. The FFT is
 * compared with a direct DFT and with the older transform kept in the ancien namespace; Spectre is
 * then fed rings of raw samples, while the tests window the same samples themselves to build the
 * expected bin powers. trameSpectre adds a frame's powers to an array, and calculerBandes turns
 * such sums and a divisor into band levels, widths and validity flags. The stereo sums work on
 * samples directly and have their own tests. Random signals use fixed seeds, so a failure can be
 * repeated.
 */
#include <gtest/gtest.h>

#include "analyse/Fft.h"
#include "analyse/SommesStereo.h"
#include "analyse/AnalyseFrequentielle.h"
#include "tests/analyse/CalculsAnciens.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = std::numbers::pi;

    // One bin of the unnormalised transform, summed directly with a negative exponent: slow, but
    // independent of any butterfly or bit reversal. The angle depends on k m modulo n alone: with
    // n = 4 and k = m = 3, 9 becomes 1 and the angle -pi / 2 instead of -9 pi / 2.
    std::complex<double> dft (const std::vector<double>& re, const std::vector<double>& im, int k)
    {
        const int n = (int) re.size();
        std::complex<double> somme = 0.0;

        for (int m = 0; m < n; ++m)
        {
            // Reduce k m modulo n first so the angle stays accurate for large sizes.
            const double angle = -2.0 * pi * (double) (((long long) k * m) % n) / n;
            somme += std::complex<double> (re[(size_t) m], im[(size_t) m]) * std::polar (1.0, angle);
        }

        return somme;
    }

    // Covers the fields calculerBandes fills. largeur is left out because lireSommesStereo can set
    // it to Mesures::moinsInfini.
    bool toutFini (const Mesures& m)
    {
        bool fini = std::isfinite (m.basseLargeur) && std::isfinite (m.basMedium) && std::isfinite (m.presence);

        for (size_t k = 0; k < 6; ++k)
            fini = fini && std::isfinite (m.bandes[k]) && std::isfinite (m.largeurBandes[k]);

        return fini;
    }

    /** Bin of a frequency in a spectrum of n points at 48 kHz. */
    int bin (double hz, int n = 4096)    { return (int) std::floor (n * hz / 48000.0 + 0.5); }
}

//==============================================================================
TEST (Fft, egaleLaTfdNaiveAChaqueTaille)
{
    std::mt19937 alea (1234);
    std::uniform_real_distribution<double> valeur (-1.0, 1.0);

    // The sizes the engine uses (1024 at 12 kHz to 32768), and small ones for the bit reversal.
    for (int n : { 2, 4, 8, 16, 1024, 2048, 4096, 8192, 16384, 32768 })
    {
        Fft fft;
        fft.preparer (n);
        ASSERT_EQ (fft.taille(), n);

        std::vector<double> re ((size_t) n), im ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = valeur (alea);
            im[(size_t) i] = valeur (alea);
        }

        // The transform works in place, so it gets copies; the direct sum below still needs the
        // original input.
        auto xr = re, xi = im;
        fft.fft (xr.data(), xi.data());

        // Every bin for the small sizes, a spread of bins for the large ones.
        std::vector<int> bins;

        // For 32768 points the step is 512, which gives 64 bins; below 128 points it is 1 and
        // covers them all. The direct sum costs n terms per bin, too slow for each bin of the
        // large sizes.
        for (int k = 0; k < n; k += std::max (1, n / 64))
            bins.push_back (k);

        bins.push_back (n - 1);
        // The first bin of the upper half. The modulo matters for n = 2, where n / 2 + 1 is 2 and
        // would be out of range.
        bins.push_back ((n / 2 + 1) % n);
        // The output is not divided by n, so its magnitude and rounding error grow with the size,
        // and the tolerance follows.
        const double tolerance = 1e-10 * n;

        for (int k : bins)
        {
            const auto attendu = dft (re, im, k);
            EXPECT_NEAR (xr[(size_t) k], attendu.real(), tolerance) << n << " bin " << k;
            EXPECT_NEAR (xi[(size_t) k], attendu.imag(), tolerance) << n << " bin " << k;
        }
    }
}

TEST (Fft, puissancesCommeLAncienneTransformee)
{
    // Every size the engine can use, against the scalar radix-2 code it replaced: on full-band
    // noise each bin's power within 1e-12 of it, through the real path (Spectre) and the complex
    // one (Fft). Under a tone 80 dB over the noise (110 dB over its bins) a bin's rounding is the
    // tone's, which both codes had: there each bin within 1e-12 of the frame's peak power, the
    // bands within 1e-9 dB.
    struct Signal { const char* nom; double ton, bruit; bool parBin; };
    const Signal signaux[] = { { "bruit", 0.0, 0.5, true }, { "ton sur bruit a -80 dB", 0.9, 0.9e-4, false } };

    for (double f : { 12000.0, 24000.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        const int n = tailleFftPour (f);
        Spectre spectre;
        spectre.preparer (f);
        ASSERT_EQ (spectre.tailleFft(), n);
        ancien::Fft reference;
        reference.preparer (n);
        std::vector<float> w ((size_t) n);
        // Spectre windows its frames itself, so the expected side must apply this same window to
        // the raw ring before its own transform.
        remplirFenetreHann (w.data(), n);

        for (const auto& sig : signaux)
        {
            std::mt19937 alea (5);
            std::uniform_real_distribution<double> valeur (-1.0, 1.0);
            std::vector<float> anneau ((size_t) n);

            for (int i = 0; i < n; ++i)
                anneau[(size_t) i] = (float) (sig.ton * std::sin (2.0 * pi * 1001.0 * i / f) + sig.bruit * valeur (alea));

            // Must start at zero because trameSpectre adds to it. It holds bins 0 to n / 2 - 1,
            // without the Nyquist bin; the null pointer means that no decaying spectrum is kept.
            std::vector<double> somme ((size_t) n / 2, 0.0);
            spectre.trameSpectre (anneau.data(), 0, somme.data(), nullptr);

            std::vector<double> re ((size_t) n), im ((size_t) n, 0.0);

            for (int i = 0; i < n; ++i)
                re[(size_t) i] = (double) anneau[(size_t) i] * (double) w[(size_t) i];

            // The complex path on the same frame with a second signal in its imaginary part.
            std::vector<double> zr = re, zi ((size_t) n);

            for (int i = 0; i < n; ++i)
                zi[(size_t) i] = sig.bruit * valeur (alea);

            // Taken before either transform runs, since both overwrite their input and must see
            // the same frame.
            auto ar = zr, ai = zi;
            Fft fft;
            fft.preparer (n);
            fft.fft (zr.data(), zi.data());
            reference.fft (ar.data(), ai.data());
            reference.fft (re.data(), im.data());

            std::vector<double> attendu ((size_t) n / 2), complexe ((size_t) n), complexeAttendu ((size_t) n);

            for (int k = 0; k < n / 2; ++k)
                attendu[(size_t) k] = im[(size_t) k] * im[(size_t) k] + re[(size_t) k] * re[(size_t) k];

            for (int k = 0; k < n; ++k)
            {
                complexeAttendu[(size_t) k] = ar[(size_t) k] * ar[(size_t) k] + ai[(size_t) k] * ai[(size_t) k];
                complexe[(size_t) k] = zr[(size_t) k] * zr[(size_t) k] + zi[(size_t) k] * zi[(size_t) k];
            }

            // Returns the worst error over the bins, relative to the bin itself for noise and to
            // the peak for the tone. Rounding left by a strong tone spreads over the weak bins,
            // where dividing by their own tiny power would magnify it beyond the limit.
            auto ecart = [&sig] (const std::vector<double>& lu, const std::vector<double>& ref)
            {
                const double crete = *std::max_element (ref.begin(), ref.end());
                double pire = 0.0;

                for (size_t k = 0; k < ref.size(); ++k)
                    pire = std::max (pire, std::abs (lu[k] - ref[k]) / (sig.parBin ? ref[k] : crete));

                return pire;
            };

            EXPECT_LT (ecart (somme, attendu), 1e-12) << n << " " << sig.nom;
            EXPECT_LT (ecart (complexe, complexeAttendu), 1e-12) << n << " " << sig.nom;

            Mesures lu, ref;
            calculerBandes (lu, somme.data(), nullptr, n, f, false, 1.0);
            calculerBandes (ref, attendu.data(), nullptr, n, f, false, 1.0);

            for (size_t k = 0; k < 6; ++k)
                EXPECT_NEAR (lu.bandes[k], ref.bandes[k], 1e-9) << n << " " << sig.nom << " bande " << k;

            EXPECT_NEAR (lu.basMedium, ref.basMedium, 1e-9) << n << " " << sig.nom;
            EXPECT_NEAR (lu.presence, ref.presence, 1e-9) << n << " " << sig.nom;
        }
    }
}

TEST (Spectre, unSignalParTransformeeCommeLAncienPaquetStereo)
{
    // The engine used to carry mid and side in one complex transform and split them by
    // symmetry; each now has its own real transform. Side 20 dB under mid, the harder case
    // for the split: every bin of both within 1e-12 of what the split gave.
    const int n = 4096;
    Spectre spectre;
    spectre.preparer (48000.0);
    ancien::Fft reference;
    reference.preparer (n);
    std::vector<float> w ((size_t) n);
    remplirFenetreHann (w.data(), n);

    std::mt19937 alea (17);
    std::uniform_real_distribution<double> valeur (-1.0, 1.0);
    std::vector<float> milieu ((size_t) n), cote ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        milieu[(size_t) i] = (float) (0.5 * valeur (alea));
        cote[(size_t) i] = (float) (0.05 * valeur (alea));
    }

    // The oldest sample sits here, so the frame wraps: sample 3319 of the frame is read from slot
    // 0.
    const int position = 777;
    std::vector<double> re ((size_t) n), im ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const auto j = (size_t) ((position + i) % n);
        re[(size_t) i] = (double) milieu[j] * (double) w[(size_t) i];
        im[(size_t) i] = (double) cote[j] * (double) w[(size_t) i];
    }

    reference.fft (re.data(), im.data());

    std::vector<double> sm ((size_t) n / 2, 0.0), sc ((size_t) n / 2, 0.0);
    spectre.trameSpectre (milieu.data(), position, sm.data(), nullptr);
    spectre.trameSpectre (cote.data(), position, sc.data(), nullptr);

    for (int k = 0; k < n / 2; ++k)
    {
        // The mask replaces a modulo and needs n to be a power of two. It maps bin 0 to itself,
        // 4096 & 4095 = 0, and bin 1 to 4095.
        const int miroir = (n - k) & (n - 1);
        // With mid in the real part and side in the imaginary part, X[k] plus the conjugate of its
        // mirror is twice the mid spectrum, and X[k] minus it is twice the side spectrum, turned
        // by 90 degrees. The turn does not change the power, and the two factors of 2 become the
        // 0.25 after squaring.
        const double sr = re[(size_t) k] + re[(size_t) miroir], di = im[(size_t) k] - im[(size_t) miroir];
        const double si = im[(size_t) k] + im[(size_t) miroir], dr = re[(size_t) k] - re[(size_t) miroir];
        const double m = (sr * sr + di * di) * 0.25, c = (si * si + dr * dr) * 0.25;
        ASSERT_LT (std::abs (sm[(size_t) k] - m) / m, 1e-12) << k;
        ASSERT_LT (std::abs (sc[(size_t) k] - c) / c, 1e-12) << k;
    }
}

TEST (Fft, tailleArrondieEtFenetreDeHann)
{
    Fft fft;
    fft.preparer (1000);
    EXPECT_EQ (fft.taille(), 1024);
    fft.preparer (0);
    EXPECT_EQ (fft.taille(), 2);

    std::vector<float> w (4096);
    // The window is symmetric, with n - 1 = 4095 as its period, so both ends are zero and w[i]
    // mirrors w[4095 - i]. A window of period 4096 would end at about 6e-7 and fail the check on
    // its last point.
    remplirFenetreHann (w.data(), (int) w.size());
    EXPECT_EQ (w.front(), 0.0f);
    EXPECT_NEAR (w.back(), 0.0f, 1e-12f);

    for (size_t i : { (size_t) 1, (size_t) 1000, (size_t) 2047 })
    {
        EXPECT_FLOAT_EQ (w[i], (float) (0.5 - 0.5 * std::cos (2.0 * pi * (double) i / 4095.0)));
        EXPECT_NEAR (w[i], w[4095 - i], 1e-6f);
    }
}

//==============================================================================
TEST (Spectre, preparationSelonLaFrequence)
{
    struct Cas { double frequence; int taille; };

    // The size keeps the frame's duration close to that at 48 kHz, within limits of 1024 and 32768
    // points: 8 kHz stays at 1024 and 10 MHz at 32768. A zero or negative rate falls back to 4096.
    for (const auto& c : { Cas { 12000.0, 1024 }, { 24000.0, 2048 }, { 44100.0, 4096 }, { 48000.0, 4096 },
                           { 47999.6, 4096 }, { 96000.0, 8192 }, { 192000.0, 16384 }, { 384000.0, 32768 },
                           { 1.0e7, 32768 }, { 8000.0, 1024 }, { 0.0, 4096 }, { -5.0, 4096 } })
        EXPECT_EQ (tailleFftPour (c.frequence), c.taille) << c.frequence;

    // A hop lasts 2048 / 48000 = 4096 / 96000 s, about 42.7 ms at both rates. The decay per hop
    // and the number of hops kept must therefore be the same, or the display would change speed
    // with the sample rate.
    for (double f : { 48000.0, 96000.0 })
    {
        Spectre spectre;
        spectre.preparer (f);
        EXPECT_EQ (spectre.sautFft(), spectre.tailleFft() / 2);
        EXPECT_NEAR (spectre.decroissance(), 0.98588, 1e-5) << f;
        EXPECT_EQ (spectre.longueurAnneauCretes(), 71) << f;
    }
}

TEST (Spectre, trameDepuisLePlusAncienEchantillon)
{
    Spectre spectre;
    spectre.preparer (48000.0);
    const int n = spectre.tailleFft();

    // A ring whose write position is mid-way: the frame must start at the oldest sample.
    std::mt19937 alea (99);
    std::uniform_real_distribution<double> bruit (-0.1, 0.1);
    std::vector<double> ordre ((size_t) n);

    // The cast to float rounds each value as the ring will store it, so the expected spectrum is
    // computed from exactly the samples Spectre reads.
    for (int i = 0; i < n; ++i)
        ordre[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * 1000.0 * i / 48000.0) + bruit (alea));

    const int position = 1234;
    std::vector<float> anneau ((size_t) n);

    for (int i = 0; i < n; ++i)
        anneau[(size_t) ((position + i) % n)] = (float) ordre[(size_t) i];

    // With the decaying spectrum at zero, the first frame leaves the same powers in both arrays,
    // hence the exact comparison below.
    std::vector<double> somme ((size_t) n / 2, 0.0), decroissant ((size_t) n / 2, 0.0);
    spectre.trameSpectre (anneau.data(), position, somme.data(), decroissant.data());

    std::vector<float> w ((size_t) n);
    remplirFenetreHann (w.data(), n);
    std::vector<double> re ((size_t) n), im ((size_t) n, 0.0);

    for (int i = 0; i < n; ++i)
        re[(size_t) i] = ordre[(size_t) i] * (double) w[(size_t) i];

    // 1000 Hz falls at 85.33 and rounds to bin 85. The others cover DC, the tone's surroundings,
    // plain noise and the last bin stored.
    for (int k : { 0, 1, 85, bin (1000.0), 87, 500, 2047 })
    {
        const double attendu = std::norm (dft (re, im, k));
        EXPECT_NEAR (somme[(size_t) k], attendu, 1e-9 * std::max (1.0, attendu)) << k;
        EXPECT_EQ (decroissant[(size_t) k], somme[(size_t) k]) << k;
    }

    // A second frame adds to the sum and decays the live spectrum first.
    const double une = somme[(size_t) bin (1000.0)];
    spectre.trameSpectre (anneau.data(), position, somme.data(), decroissant.data());
    EXPECT_DOUBLE_EQ (somme[(size_t) bin (1000.0)], 2.0 * une);
    // Decay first, then add: the opposite order would give 2 * une times the decay and lower the
    // newest frame too.
    EXPECT_DOUBLE_EQ (decroissant[(size_t) bin (1000.0)], une * spectre.decroissance() + une);
}

//==============================================================================
TEST (Bandes, energieBandeBornesDesBins)
{
    // With ones everywhere the energy is the number of bins counted. Both ends are included, so 20
    // to 60 Hz gives bins 2 to 5, or 4. Bin 0 is left out: 0 to 20 Hz gives bins 1 and 2. Above
    // Nyquist the end stops at 2047, so 6 to 30 kHz counts 512 to 2047. A range that is reversed
    // or starts above Nyquist gives 0, and huge limits must be clamped before they become
    // integers.
    std::vector<double> un (2048, 1.0);
    struct Cas { double bas, haut; double attendu; };

    // At 48 kHz with N = 4096: 20 Hz is bin 2 (1.71 rounded), 60 Hz bin 5 (5.12).
    for (const auto& c : { Cas { 20.0, 60.0, 4.0 }, { 0.0, 20.0, 2.0 }, { 6000.0, 30000.0, 2047.0 - 512.0 + 1.0 },
                           { 500.0, 400.0, 0.0 }, { 30000.0, 40000.0, 0.0 }, { -1.0e300, 1.0e300, 2047.0 } })
        EXPECT_EQ (energieBande (un.data(), 4096, 48000.0, c.bas, c.haut), c.attendu) << c.bas << "-" << c.haut;

    // The same frequencies fall on the same bins at 96 kHz with N = 8192.
    std::vector<double> rampe (4096);

    for (size_t i = 0; i < rampe.size(); ++i)
        rampe[i] = (double) i;

    // On a ramp the sum also tells which bins were taken, not just how many.
    EXPECT_EQ (energieBande (rampe.data(), 8192, 96000.0, 20.0, 60.0), 2.0 + 3.0 + 4.0 + 5.0);
}

TEST (Bandes, niveauxRelatifsEtLargeurs)
{
    const int n = 4096;
    const double frequences[6] = { 40.0, 100.0, 250.0, 1000.0, 3000.0, 10000.0 };

    // Equal energy in one bin of each band, summed over four frames.
    std::vector<double> milieu ((size_t) n / 2, 0.0), cote ((size_t) n / 2, 0.0);

    for (double f : frequences)
    {
        milieu[(size_t) bin (f)] = 4.0 * 2.0;
        cote[(size_t) bin (f)] = 4.0 * 0.2;
    }

    // Six equal energies give each band a sixth, about -7.78 dB. The divisor of 4 matches the four
    // frames summed above.
    Mesures mono;
    calculerBandes (mono, milieu.data(), nullptr, n, 48000.0, false, 4.0);

    EXPECT_TRUE (mono.bandesValides);
    EXPECT_TRUE (mono.controlesValides);

    for (size_t k = 0; k < 6; ++k)
        EXPECT_NEAR (mono.bandes[k], 10.0 * std::log10 (1.0 / 6.0), 1e-9) << k;

    EXPECT_EQ (mono.basseLargeur, -40.0);
    EXPECT_FALSE (mono.largeurBandesValides);
    EXPECT_EQ (mono.largeurBandes, Mesures().largeurBandes);
    EXPECT_NEAR (mono.basMedium, 10.0 * std::log10 (1.0 / 6.0), 1e-9);   // 250 Hz of the six
    EXPECT_NEAR (mono.presence, 10.0 * std::log10 (1.0 / 6.0), 1e-9);    // 3 kHz of the six

    Mesures stereo;
    calculerBandes (stereo, milieu.data(), cote.data(), n, 48000.0, true, 4.0);

    for (size_t k = 0; k < 6; ++k)
    {
        EXPECT_NEAR (stereo.bandes[k], mono.bandes[k], 1e-9) << k;
        EXPECT_NEAR (stereo.largeurBandes[k], -10.0, 1e-9) << k;
    }

    EXPECT_TRUE (stereo.largeurBandesValides);
    EXPECT_NEAR (stereo.basseLargeur, -10.0, 1e-9);     // 40 and 100 Hz, side a tenth of mid
    EXPECT_NEAR (stereo.basMedium, 10.0 * std::log10 (1.0 / 6.0), 1e-9);

    // Energy in one band only: that band 0 dB, the others at their floor; no side, width floor.
    std::vector<double> seul ((size_t) n / 2, 0.0), rien ((size_t) n / 2, 0.0);
    // The bands are shares of the six-band sum, so band 1 reads 0 dB although 18 kHz holds three
    // times its energy. Floors differ by field: -40 dB for a band, -60 for its width, -200 for the
    // low-end width and the low-mid share.
    seul[(size_t) bin (100.0)] = 1.0;
    seul[(size_t) bin (18000.0)] = 3.0;      // above the six bands: counts only in the whole

    Mesures un;
    calculerBandes (un, seul.data(), rien.data(), n, 48000.0, true, 1.0);
    EXPECT_NEAR (un.bandes[1], 0.0, 1e-12);
    EXPECT_EQ (un.bandes[0], -40.0);
    EXPECT_EQ (un.bandes[5], -40.0);
    EXPECT_EQ (un.largeurBandes[1], -60.0);
    EXPECT_NEAR (un.basseLargeur, -200.0, 1e-9);
    EXPECT_NEAR (un.basMedium, -200.0, 1e-9);
    EXPECT_TRUE (un.controlesValides);

    // Presence is a share of the whole spectrum, including what lies outside the six bands.
    seul[(size_t) bin (3000.0)] = 4.0;
    // The whole is 1 + 3 + 4 = 8, so presence is half of it, about -3.01 dB.
    calculerBandes (un, seul.data(), rien.data(), n, 48000.0, true, 1.0);
    EXPECT_NEAR (un.presence, 10.0 * std::log10 (4.0 / 8.0), 1e-12);
}

TEST (Bandes, spectresVidesDonnentLesPlanchers)
{
    const int n = 4096;
    std::vector<double> vide ((size_t) n / 2, 0.0);

    // A side spectrum is passed in both rounds, but with one channel it must be ignored: the band
    // widths keep their 0 and the low-end width is a fixed -40 instead of the -200 floor.
    for (bool deuxCanaux : { false, true })
    {
        Mesures m;
        calculerBandes (m, vide.data(), vide.data(), n, 48000.0, deuxCanaux, 1.0);

        EXPECT_TRUE (toutFini (m)) << deuxCanaux;
        EXPECT_FALSE (m.bandesValides);
        EXPECT_FALSE (m.controlesValides);
        EXPECT_FALSE (m.largeurBandesValides);

        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ (m.bandes[k], -40.0) << k;

        EXPECT_NEAR (m.basMedium, -200.0, 1e-9);
        EXPECT_NEAR (m.presence, -200.0, 1e-9);
        EXPECT_NEAR (m.basseLargeur, deuxCanaux ? -200.0 : -40.0, 1e-9);

        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ (m.largeurBandes[k], deuxCanaux ? -60.0 : 0.0) << k;
    }

    // Energy outside the six bands only: U = 0 but T > 0.
    std::vector<double> haut ((size_t) n / 2, 0.0);
    haut[(size_t) bin (18000.0)] = 1.0;
    Mesures m;
    calculerBandes (m, haut.data(), nullptr, n, 48000.0, false, 1.0);
    EXPECT_TRUE (toutFini (m));
    // The two flags have different denominators: the band levels need energy in the six bands,
    // while the controls need it anywhere in the spectrum.
    EXPECT_FALSE (m.bandesValides);
    EXPECT_TRUE (m.controlesValides);
    EXPECT_EQ (m.bandes[3], -40.0);

    // No frame yet (divisor 0): the record keeps its defaults.
    Mesures intact;
    // basMedium staying at 0 rather than -200 shows that nothing was written, unlike a frame of
    // silence.
    calculerBandes (intact, haut.data(), nullptr, n, 48000.0, false, 0.0);
    EXPECT_FALSE (intact.bandesValides);
    EXPECT_FALSE (intact.controlesValides);
    EXPECT_EQ (intact.basMedium, 0.0);
    EXPECT_EQ (intact.bandes, Mesures().bandes);
}

//==============================================================================
TEST (SommesStereo, largeurEtCorrelation)
{
    struct Cas { const char* nom; float gauche, droite; bool deuxCanaux; bool stereoMorceau, stereoDirect; double correlation; };

    // Opposed channels leave no mid energy: the whole-track reading still calls them stereo, the
    // live one does not. Silence must give a correlation of 0, where a plain division would be 0 /
    // 0.
    const Cas cas[] = {
        { "identiques",      0.5f,  0.5f, true,  false, false,  1.0 },
        { "opposes",         0.5f, -0.5f, true,  true,  false, -1.0 },
        { "un seul canal",   0.5f,  0.5f, false, false, false,  1.0 },
        { "droite muette",   0.5f,  0.0f, true,  true,  true,   0.0 },
        { "silence",         0.0f,  0.0f, true,  false, false,  0.0 },
    };

    for (const auto& c : cas)
    {
        std::vector<float> g (100, c.gauche), d (100, c.droite);
        SommesStereo s;
        s.ajouterBloc (g.data(), d.data(), (int) g.size());

        for (bool direct : { false, true })
        {
            Mesures m;
            lireSommesStereo (m, s, c.deuxCanaux, direct);
            EXPECT_EQ (m.stereo, direct ? c.stereoDirect : c.stereoMorceau) << c.nom << direct;
            EXPECT_NEAR (m.correlation, c.correlation, 1e-12) << c.nom;
            EXPECT_FALSE (std::isnan (m.largeur)) << c.nom;

            EXPECT_TRUE (m.stereo || m.largeur == Mesures::moinsInfini) << c.nom;
        }
    }

    // Side a tenth of mid in amplitude: width -20 dB.
    SommesStereo s;
    // Mid is (1.1 + 0.9) / 2 = 1 and side (1.1 - 0.9) / 2 = 0.1.
    s.ajouter (1.1, 0.9);
    Mesures m;
    lireSommesStereo (m, s, true, false);
    EXPECT_NEAR (m.largeur, -20.0, 1e-9);
}

TEST (SommesStereo, blocEtDecroissance)
{
    const float g[] = { 0.1f, -0.7f, 0.3f };
    const float d[] = { 0.4f, 0.2f, -0.9f };

    SommesStereo unParUn, parBloc, gaucheSeule;

    for (int i = 0; i < 3; ++i)
        unParUn.ajouter (g[i], d[i]);

    parBloc.ajouterBloc (g, d, 3);
    // A null right channel means mono: the left one serves for both, so the side is exactly zero
    // and r2 equals l2.
    gaucheSeule.ajouterBloc (g, nullptr, 3);

    EXPECT_DOUBLE_EQ (parBloc.m2, unParUn.m2);
    EXPECT_DOUBLE_EQ (parBloc.s2, unParUn.s2);
    EXPECT_DOUBLE_EQ (parBloc.lr, unParUn.lr);
    EXPECT_DOUBLE_EQ (parBloc.l2, unParUn.l2);
    EXPECT_DOUBLE_EQ (parBloc.r2, unParUn.r2);
    EXPECT_EQ (gaucheSeule.s2, 0.0);
    EXPECT_DOUBLE_EQ (gaucheSeule.r2, gaucheSeule.l2);

    // The initialiser order is m2, s2, lr, l2, r2. Each old sum is halved before the new one is
    // added, as in 10 * 0.5 + 1 = 6; these values are exact in binary, so EXPECT_EQ holds.
    SommesStereo direct { 10.0, 20.0, 30.0, 40.0, 50.0 };
    direct.decroitreEtAjouter (0.5, SommesStereo { 1.0, 2.0, 3.0, 4.0, 5.0 });
    EXPECT_EQ (direct.m2, 6.0);
    EXPECT_EQ (direct.s2, 12.0);
    EXPECT_EQ (direct.lr, 18.0);
    EXPECT_EQ (direct.l2, 24.0);
    EXPECT_EQ (direct.r2, 30.0);

    direct.effacer();
    EXPECT_EQ (direct.m2 + direct.s2 + direct.lr + direct.l2 + direct.r2, 0.0);
}
