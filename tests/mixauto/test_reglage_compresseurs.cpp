// The arithmetic of the compressor and balance refinement: threshold corrections, their ends,
// make-up gains, the group balance against the kick and the step chosen next.

#include <gtest/gtest.h>

#include "mixauto/Equilibre.h"
#include "mixauto/ReglageCompresseurs.h"
#include "mixauto/SuiviMix.h"
#include "mixauto/Vocabulaire.h"

#include <cmath>

namespace
{
    ReglageVoix voix (float seuil, std::vector<double> cretes, std::vector<double> moyennes = {})
    {
        ReglageVoix r;
        r.membre = 3;
        r.seuil = seuil;
        r.reductionsCrete = std::move (cretes);
        r.reductions = std::move (moyennes);
        return r;
    }

    const std::string moins = "−";
}

TEST (ReglageCompresseurs, lumivoVersQuatreDbDeReduction)
{
    struct Cas { float seuil; std::vector<double> cretes; int tour; float attendu; bool fini; };

    const Cas cas[] = {
        { -24.0f, { 6.0, 6.0, 6.0 }, 0, -21.5f, false },     // +2 dB: 2.4 dB up, to the half dB
        { -24.0f, { 4.5, 4.6, 4.7 }, 0, NAN, true },         // within 0.75 dB
        { -24.0f, { 6.0, 6.0, 6.0 }, 3, NAN, true },         // corrections used up
        { -24.0f, { 6.0, 6.0 }, 0, NAN, true },              // too few readings
        { -39.0f, { 0.0, 0.0, 0.0 }, 1, -40.0f, false },     // bounded
        { -1.0f, { 20.0, 20.0, 20.0 }, 2, 0.0f, false },
    };

    for (const auto& c : cas)
    {
        auto r = voix (c.seuil, c.cretes, { 3.0, 5.0 });
        const float s = evaluerLumivo (r, c.tour);

        EXPECT_EQ (r.fini, c.fini) << c.seuil;
        EXPECT_TRUE (std::isnan (c.attendu) ? std::isnan (s) : s == c.attendu) << c.seuil << " " << s;

        if (c.cretes.size() >= 3)
        {
            EXPECT_TRUE (r.reductionsCrete.empty() && r.reductions.empty());
            EXPECT_DOUBLE_EQ (r.reductionMoyenne, 4.0);
        }
    }
}

TEST (ReglageCompresseurs, sifflanSelonLIntensite)
{
    // Fort aims 7 dB: 0.3 dB of peak reduction at -35 has nothing to calm.
    auto calme = voix (-35.0f, { 0.1, 0.3, 0.2 });
    EXPECT_TRUE (std::isnan (evaluerSifflan (calme, 0, Intensite::Fort)));
    EXPECT_TRUE (calme.fini);
    EXPECT_FLOAT_EQ (calme.seuil, -35.0f);

    // Normal aims 5 dB on the largest value: 9 gives -20 + 3.2 = -16.8, -17 at the half dB.
    auto fort = voix (-20.0f, { 2.0, 9.0, 4.0 });
    EXPECT_FLOAT_EQ (evaluerSifflan (fort, 0, Intensite::Normal), -17.0f);
    EXPECT_FALSE (fort.fini);

    // Léger aims 3: 3.8 is within 1 dB.
    auto juste = voix (-20.0f, { 3.8, 1.0, 2.0 });
    EXPECT_TRUE (std::isnan (evaluerSifflan (juste, 0, Intensite::Leger)));

    // Bounded to -35..-5.
    auto bas = voix (-34.0f, { 0.0, 0.0, 0.0 });
    EXPECT_FLOAT_EQ (evaluerSifflan (bas, 1, Intensite::Fort), -35.0f);
    auto haut = voix (-6.0f, { 30.0, 30.0, 30.0 });
    EXPECT_FLOAT_EQ (evaluerSifflan (haut, 2, Intensite::Leger), -5.0f);

    EXPECT_EQ (reductionSifflanVisee (Intensite::Leger), 3.0);
    EXPECT_EQ (reductionSifflanVisee (Intensite::Normal), 5.0);
    EXPECT_EQ (reductionSifflanVisee (Intensite::Fort), 7.0);
}

TEST (ReglageCompresseurs, compresseurDePiste)
{
    LigneProposition l;
    l.compRatio = 4.0f;
    l.reductionVisee = 3.0f;
    l.compSeuil = -18.0f;

    CompresseurPiste c;
    c.reductionsCrete = { 1.0, 1.0, 1.0 };
    c.reductions = { 0.5, 1.5 };

    // -2 dB of error: -2 x 0.8 / 0.75 = -2.13, -20.13 gives -20.
    EXPECT_TRUE (evaluerCompresseur (c, l, 0));
    EXPECT_FLOAT_EQ (l.compSeuil, -20.0f);
    EXPECT_FALSE (c.fini);
    EXPECT_DOUBLE_EQ (c.reductionMoyenne, 1.0);
    EXPECT_TRUE (c.reductionsCrete.empty());

    // A fourth round never corrects; a close enough one ends; a missing reading ends.
    for (const auto& [cretes, tour] : { std::pair<std::vector<double>, int> { { 1.0, 1.0, 1.0 }, 3 },
                                        { { 2.5, 3.5, 3.0 }, 0 }, { { 1.0, 1.0 }, 0 } })
    {
        CompresseurPiste d;
        d.reductionsCrete = cretes;
        EXPECT_FALSE (evaluerCompresseur (d, l, tour));
        EXPECT_TRUE (d.fini);
        EXPECT_FLOAT_EQ (l.compSeuil, -20.0f);
    }

    // A ratio that does not compress is left alone rather than divided by zero.
    l.compRatio = 1.0f;
    CompresseurPiste e;
    e.reductionsCrete = { 0.0, 0.0, 0.0 };
    EXPECT_FALSE (evaluerCompresseur (e, l, 0));
    EXPECT_TRUE (e.fini);
    EXPECT_FLOAT_EQ (l.compSeuil, -20.0f);

    EXPECT_FLOAT_EQ (gainCompensation (27.0, 30.0f), 27.0f);
    EXPECT_FLOAT_EQ (gainCompensation (27.0, 24.0f), 24.0f);
    EXPECT_FLOAT_EQ (gainCompensation (3.26, 24.0f), 3.5f);
    EXPECT_FLOAT_EQ (gainCompensation (-2.0, 24.0f), 0.0f);
    EXPECT_FLOAT_EQ (gainCompensation (NAN, 24.0f), 0.0f);
}

TEST (ReglageCompresseurs, rondeCompleteQuandChacunAPlusDeCinqLectures)
{
    std::vector<CompresseurPiste> comp (1);
    std::vector<ReglageVoix> lumivos (1), sifflans;

    comp[0].reductionsCrete.assign (6, 1.0);
    lumivos[0].reductionsCrete.assign (5, 1.0);
    EXPECT_FALSE (lecturesCompletes (comp, lumivos, sifflans));

    lumivos[0].fini = true;         // finished records are not waited for
    EXPECT_TRUE (lecturesCompletes (comp, lumivos, sifflans));
    EXPECT_TRUE (lecturesCompletes ({}, {}, {}));
}

TEST (ReglageCompresseurs, equilibreDesGroupesContreLeKick)
{
    const std::array<double, 6> plat { -7.78, -7.78, -7.78, -7.78, -7.78, -7.78 };

    const auto piste = [&] (int famille, double niveau)
    {
        EnergiePiste e;
        e.famille = famille;
        e.groupe = groupeFamille (famille);
        e.bandes = plat;
        e.energies = { dbEnPuissance (niveau - 1.0), dbEnPuissance (niveau + 1.0) };
        return e;
    };

    // Bass 10 dB under its learned place (-0.3): 0.8 x 9.7 bounded to 6.
    const auto b = bilanEquilibre ({ piste (Famille::Kick, -10.0), piste (Famille::Basse, -25.0), piste (Famille::Voix, -20.0) });
    ASSERT_TRUE (b.kickEntendu);
    EXPECT_GT (b.energies[GroupeEquilibre::Basse], 0.0);
    EXPECT_DOUBLE_EQ (b.corrections[GroupeEquilibre::Basse], 6.0);
    EXPECT_EQ (b.corrections[GroupeEquilibre::Kick], 0.0);
    EXPECT_EQ (b.corrections[GroupeEquilibre::Musique], 0.0);      // no energy, no correction
    EXPECT_NEAR (b.relatifs[GroupeEquilibre::Voix] - b.relatifs[GroupeEquilibre::Basse], 5.0, 1e-9);

    // An error under 1 dB (0.9 after the factor would be) is left.
    EnergiePiste voixSeule = piste (Famille::Voix, 0.0);
    const auto k = bilanEquilibre ({ piste (Famille::Kick, -10.0) });
    const double kickDb = 10.0 * std::log10 (k.energies[GroupeEquilibre::Kick]);
    voixSeule.energies = { dbEnPuissance (kickDb + equilibreAppris (GroupeEquilibre::Voix) - 0.9) };
    const auto proche = bilanEquilibre ({ piste (Famille::Kick, -10.0), voixSeule });
    EXPECT_EQ (proche.nbCorrections, 0);
    EXPECT_EQ (proche.corrections[GroupeEquilibre::Voix], 0.0);

    // Without a kick nothing is measured.
    EXPECT_FALSE (bilanEquilibre ({ piste (Famille::Basse, -20.0) }).kickEntendu);

    EXPECT_DOUBLE_EQ (volumeCorrige (-45.0, -6.0), -48.0);
    EXPECT_DOUBLE_EQ (volumeCorrige (10.0, 6.0), 12.0);
    EXPECT_DOUBLE_EQ (volumeCorrige (-3.0, 1.5), -1.5);
}

TEST (ReglageCompresseurs, resumeEtTextes)
{
    std::array<double, 6> w {}, rel {};
    w[0] = 1.0;
    w[GroupeEquilibre::CaisseClaire] = w[GroupeEquilibre::Basse] = w[GroupeEquilibre::Voix] = 0.5;
    rel[GroupeEquilibre::CaisseClaire] = -10.3;
    rel[GroupeEquilibre::Basse] = -0.5;
    rel[GroupeEquilibre::Voix] = -7.1;
    rel[GroupeEquilibre::Musique] = -3.0;   // no energy: left out

    EXPECT_EQ (resumeEquilibre (w, rel), "caisse claire " + moins + "10,3, basse " + moins + "0,5, voix " + moins + "7,1");

    EXPECT_EQ (statutCompresseurs (0), "Je règle les compresseurs de tes Tranchel (0 pistes)…");
    EXPECT_EQ (statutTourCompresseurs (2), "Je règle les compresseurs de tes Tranchel (tour 2)…");
    EXPECT_EQ (noteSifflan (1, Intensite::Fort),
               "Sifflan sur 1 voix : seuil réglé à l'écoute (les « s » les plus forts calmés d'environ 7 dB).");
    EXPECT_EQ (noteEquilibre ("basse 1,0"), "Équilibre mesuré avec les compresseurs (dB du kick) : basse 1,0.");
}

TEST (ReglageCompresseurs, etapeSuivante)
{
    // Only Auto and the learned style measure the balance again, and only with track Tranchel.
    EXPECT_EQ (etatApresCompresseurs (true, Style::Auto, false, false), EtatChef::EquilibreCompresseurs);
    EXPECT_EQ (etatApresCompresseurs (true, Style::TesReferences, true, true), EtatChef::EquilibreCompresseurs);
    EXPECT_EQ (etatApresCompresseurs (true, Style::Rock, false, false), EtatChef::NiveauKick);
    EXPECT_EQ (etatApresCompresseurs (false, Style::Auto, true, false), EtatChef::CouleurLargeur);
    EXPECT_EQ (etatApresCompresseurs (false, Style::Auto, false, true), EtatChef::NiveauKick);
    EXPECT_EQ (etatApresCompresseurs (false, Style::Auto, false, false), EtatChef::EcouteMultrel);

    EXPECT_EQ (etatApresEquilibre (true, true, false), EtatChef::CouleurLargeur);
    EXPECT_EQ (etatApresEquilibre (true, false, false), EtatChef::NiveauKick);
    EXPECT_EQ (etatApresEquilibre (false, false, false), EtatChef::EcouteMultrel);
}
