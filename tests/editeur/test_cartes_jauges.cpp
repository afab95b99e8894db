// Measurement cards, status bar and the two gauge cards: their contents from plain records, their
// pixels at the layout's coordinates, and pictures of the whole window in the states that matter
// (written as PNG files beside the test, never compared with stored images).

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>

#include "analyse/Fourchettes.h"
#include "analyse/JaugeronProcessor.h"
#include "analyse/MoteurMesure.h"
#include "analyse/Verdicts.h"
#include "editeur/Cartes.h"
#include "editeur/JaugeronEditor.h"
#include "editeur/Jauges.h"
#include "editeur/KitDessin.h"
#include "tests/editeur/OutilsEditeur.h"
#include "tests/analyse/AccesEssaiProcesseur.h"
#include "tests/analyse/signaux_essai.h"

namespace
{
    using R = juce::Rectangle<int>;

    constexpr double infini = std::numeric_limits<double>::infinity();

    const juce::Colour vert = couleurGravite (0), orange = couleurGravite (1), rouge = couleurGravite (2);
    const juce::Colour pastilleGrise = couleurFond.overlaidWith (couleurTexteDiscret);

    /** A healthy stereo mix: every card green or neutral, every gauge inside its range. */
    Mesures mixSain()
    {
        return { .valide = true, .duree = 95.0, .stereo = true, .loudness = -12.0, .courtTerme = -11.6, .momentane = -10.9,
                 .crete = -1.2, .facteurCrete = 10.8, .lra = 6.1, .largeur = -8.2, .correlation = 0.6,
                 .bandesValides = true, .bandes = { -6.0, -5.5, -9.4, -10.5, -18.3, -19.4 },     // the centres of the vocal ranges
                 .controlesValides = true, .basseLargeur = -15.0, .basMedium = -8.3, .presence = -16.5 };
    }

    //==============================================================================
    /** Pixels of the area that differ from the background colour. */
    int pixelsDessines (const juce::Image& image, R zone, juce::Colour fond)
    {
        zone = zone.getIntersection (image.getBounds());
        int n = 0;

        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
                n += image.getPixelAt (x, y).getARGB() != fond.getARGB() ? 1 : 0;

        return n;
    }

    /** Leftmost column of the area holding a pixel other than the background, or -1. */
    int premiereColonneDessinee (const juce::Image& image, R zone, juce::Colour fond)
    {
        for (int x = zone.getX(); x < zone.getRight(); ++x)
            for (int y = zone.getY(); y < zone.getBottom(); ++y)
                if (image.getPixelAt (x, y).getARGB() != fond.getARGB())
                    return x;

        return -1;
    }

    template <typename Peintre>
    juce::Image peindre (int w, int h, Peintre&& peintre)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (couleurFond);
        peintre (g);
        return image;
    }

    const DossierImages images { "images-cartes" };

    /** The card colours of a valid card set: value in the grade colour, caption tinted. */
    juce::Colour couleurLegende (int gravite)
    {
        return gravite <= 2 ? couleurCarte.overlaidWith (couleurGravite (gravite).withAlpha ((juce::uint8) 0xe6))
                            : couleurCarte.overlaidWith (couleurTexteDiscret);
    }

    /** Areas of card i in a row of six drawn in zone: value line and caption line. */
    struct ZonesCarte { R carte, valeur, legende; };

    ZonesCarte zonesCarte (R zone, int i)
    {
        const int c = (zone.getWidth() - 40) / 6;
        const R carte (zone.getX() + i * (c + 8), zone.getY(), c, zone.getHeight());
        const int a = zone.getHeight() - 20;
        return { carte, { carte.getX() + 12, carte.getY() + 24, c - 24, juce::jmin (34, a - 14) },
                 { carte.getX() + 12, carte.getY() + 24 + 34, c - 24, juce::jmax (0, a - 48) } };
    }

    /** Checks the value and caption colours of the six cards against their grades. */
    void verifierCouleursCartes (const juce::Image& image, R zone, const std::array<Carte, 6>& cartes)
    {
        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE ("carte " + std::to_string (i + 1));
            const auto z = zonesCarte (zone, i);
            const int gr = cartes[(size_t) i].gravite;
            const auto valeur = gr <= 2 ? couleurGravite (gr) : couleurTexte;

            EXPECT_TRUE (contientCouleur (image, z.valeur, valeur)) << gr;
            EXPECT_TRUE (contientCouleur (image, z.legende, couleurLegende (gr), 3)) << gr;

            for (int autre = 0; autre < 3; ++autre)
                if (autre != gr)
                {
                    EXPECT_FALSE (contientCouleur (image, z.carte, couleurGravite (autre))) << autre;
                }
        }
    }
}

//==============================================================================
TEST (Cartes, contenuSelonLEnregistrementEtLaVue)
{
    const auto tiret = utf8 ("—");
    const auto moins = utf8 ("−");

    // Never played: every value "—", every card neutral.
    for (const bool direct : { false, true })
        for (const auto& c : construireCartes (Mesures(), direct))
        {
            EXPECT_EQ (c.valeur, tiret) << c.titre;
            EXPECT_EQ (c.gravite, graviteInformation) << c.titre;
        }

    // A valid record that stayed at the defaults elsewhere stays "—" where it is not finite.
    auto m = mixSain();
    auto cartes = construireCartes (m, false);

    const char* const titres[] = { "LOUDNESS INTÉGRÉ", "CRÊTE VRAIE", "FACTEUR DE CRÊTE", "PLAGE DYNAMIQUE",
                                   "LARGEUR STÉRÉO", "CORRÉLATION MONO" };
    const juce::String valeurs[] = { moins + "12.0", moins + "1.2", "10.8", "6.1", moins + "8.2", "0.60" };
    const char* const unites[] = { "LUFS", "dB", "dB", "LU", "dB", "" };
    const int gravites[] = { 0, 0, 0, 3, 3, 0 };

    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (cartes[i].titre, utf8 (titres[i]));
        EXPECT_EQ (cartes[i].valeur, valeurs[i]) << i;
        EXPECT_EQ (cartes[i].unite, juce::String (unites[i])) << i;
        EXPECT_EQ (cartes[i].gravite, gravites[i]) << i;
        EXPECT_TRUE (cartes[i].infobulle.isNotEmpty()) << i;
    }

    EXPECT_EQ (cartes[0].legende, utf8 ("cible plateformes ≈ −14"));
    EXPECT_EQ (cartes[1].legende, utf8 ("garder ≤ −1 dB"));

    // The live view shows the live record's loudness field (its short-term level) and the
    // momentary level instead of the loudness range.
    cartes = construireCartes (m, true);
    EXPECT_EQ (cartes[0].titre, utf8 ("COURT TERME (3 S)"));
    EXPECT_EQ (cartes[0].valeur, moins + "12.0");
    EXPECT_EQ (cartes[3].titre, utf8 ("MOMENTANÉ (0,4 S)"));
    EXPECT_EQ (cartes[3].valeur, moins + "10.9");
    EXPECT_EQ (cartes[3].unite, juce::String ("LUFS"));
    EXPECT_EQ (cartes[3].legende, utf8 ("niveau à l'instant"));

    // Mono: "mono" without unit, correlation "—" and neutral although the record is valid.
    m.stereo = false;
    m.correlation = 1.0;
    cartes = construireCartes (m, false);
    EXPECT_EQ (cartes[4].valeur, juce::String ("mono"));
    EXPECT_TRUE (cartes[4].unite.isEmpty());
    EXPECT_EQ (cartes[5].valeur, tiret);
    EXPECT_EQ (cartes[5].gravite, graviteInformation);

    // A valid record with an infinite true peak: "—" but graded below -1, green.
    m = mixSain();
    m.crete = -infini;
    m.facteurCrete = std::numeric_limits<double>::quiet_NaN();
    cartes = construireCartes (m, false);
    EXPECT_EQ (cartes[1].valeur, tiret);
    EXPECT_EQ (cartes[1].gravite, graviteBonne);
    EXPECT_EQ (cartes[2].valeur, tiret);
    EXPECT_EQ (cartes[2].gravite, graviteBonne);

    // The invalid-record rule wins over every grade rule.
    m = mixSain();
    m.valide = false;
    m.loudness = -5.0;
    for (const auto& c : construireCartes (m, false))
    {
        EXPECT_EQ (c.valeur, tiret) << c.titre;
        EXPECT_EQ (c.gravite, graviteInformation) << c.titre;
    }
}

TEST (Cartes, pixelsDesValeursLegendesEtUnites)
{
    const R zone (16, 128, 928, 84);

    struct Cas { const char* nom; double loudness, crete, facteur, correlation; };
    const Cas cas[] = {
        { "rouges", -6.5, 0.4, 4.9, -0.2 },
        { "oranges", -9.8, -0.5, 7.5, 0.98 },
        { "vertes", -14.0, -1.5, 12.0, 0.5 },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        auto m = mixSain();
        m.loudness = c.loudness;
        m.crete = c.crete;
        m.facteurCrete = c.facteur;
        m.correlation = c.correlation;

        Infobulles infobulles;
        const auto image = peindre (960, 240, [&] (juce::Graphics& g) { dessinerCartes (g, zone, m, false, infobulles); });
        images.ecrire (image, juce::String ("cartes-") + c.nom);

        const auto cartes = construireCartes (m, false);
        const int attendu = c.nom[0] == 'r' ? 2 : (c.nom[0] == 'o' ? 1 : 0);

        for (const size_t i : { 0u, 1u, 2u, 5u })
            EXPECT_EQ (cartes[i].gravite, attendu) << i;

        verifierCouleursCartes (image, zone, cartes);

        ASSERT_EQ (infobulles.size(), 6u);
        EXPECT_EQ (infobulles[0].zone, R (16, 128, 148, 84));
        EXPECT_EQ (infobulles[5].zone, R (16 + 5 * 156, 128, 148, 84));
        EXPECT_EQ (infobulles[2].texte, cartes[2].infobulle);
    }

    // Units only beside a number: drawn right of "−12.0", absent after "—".
    const auto uniteDessinee = [&] (const Mesures& m)
    {
        Infobulles infobulles;
        const auto image = peindre (960, 240, [&] (juce::Graphics& g) { dessinerCartes (g, zone, m, false, infobulles); });
        const auto z = zonesCarte (zone, 0);
        const int wv = (int) policeMono (21.0f, 1).getStringWidthFloat (utf8 ("−12.0"));
        return pixelsDessines (image, { z.valeur.getX() + wv + 5, z.valeur.getY() + 4, 40, 30 }, couleurCarte) > 0;
    };

    EXPECT_TRUE (uniteDessinee (mixSain()));
    EXPECT_FALSE (uniteDessinee (Mesures()));
}

TEST (BarreEtat, texteEtPastilleSelonLEtatDeLAnalyse)
{
    const auto alerte = utf8 ("  ·  ⚠ quelques instants n'ont pas pu être analysés");

    struct Cas { double secondes; bool lecture, pertes; double frequence; juce::String texte; bool pastilleVerte; };
    const Cas cas[] = {
        { 0.0, false, false, 0.0, utf8 ("Lance la lecture : l'analyse démarre toute seule."), false },
        { 0.0, true, false, 44100.0, utf8 ("Lance la lecture : l'analyse démarre toute seule."), false },
        { 42.7, true, false, 48000.0, utf8 ("Analyse en cours · 42 s écoutées"), true },
        { 185.2, false, false, 44100.0, utf8 ("Lecture arrêtée · 3 min 05 s analysées"), false },
        { 185.2, false, true, 96000.0, utf8 ("Lecture arrêtée · 3 min 05 s analysées") + alerte, false },
        { 0.0, false, true, 0.0, utf8 ("Lance la lecture : l'analyse démarre toute seule.") + alerte, false },
        { 61.0, true, true, 48000.0, utf8 ("Analyse en cours · 1 min 01 s écoutées") + alerte, true },
    };

    const R zone (16, 622, 928, 22);

    for (const auto& c : cas)
    {
        InstantaneAnalyse a;
        a.secondesAnalysees = c.secondes;
        a.enLecture = c.lecture;
        a.pertes = c.pertes;
        a.frequenceEntree = c.frequence;

        EXPECT_EQ (texteBarreEtat (a), c.texte);

        const auto image = peindre (960, 660, [&] (juce::Graphics& g) { dessinerBarreEtat (g, zone, a); });

        // The dot's centre: 8 x 8 at (X, Y + H / 2 - 4).
        EXPECT_TRUE (contientCouleur (image, { 20, 633, 1, 1 }, c.pastilleVerte ? vert : pastilleGrise, c.pastilleVerte ? 0 : 1))
            << c.texte;

        // The sample rate sits at the bar's right end, only once it is known.
        EXPECT_EQ (pixelsDessines (image, { 944 - 60, 622, 60, 22 }, couleurFond) > 0, c.frequence > 0.0) << c.texte;
    }
}

//==============================================================================
namespace
{
    // One 500 x 38 gauge row with a 120 label column: bar 120..400 (bw 280), value column 412..500.
    const R ligneEssai (0, 0, 500, 38);
    constexpr int haut = 12;    // by = (38 - 14) / 2

    juce::Image peindreLigne (int position, bool valide)
    {
        return peindre (500, 38, [&] (juce::Graphics& g)
                        { dessinerLigneJauge (g, ligneEssai, utf8 ("Bas-médium"), position, valide, 120); });
    }

    int colonneMarqueur (int position)
    {
        return (int) std::floor (120.0 + 280.0 * position / 200.0 - 0.5);
    }
}

TEST (LigneJauge, marqueurRemplissageEtValeurSelonLaPosition)
{
    struct Cas { int position; juce::Colour couleur; const char* sens; };
    const Cas cas[] = {
        { 0, rouge, "pas assez" }, { 45, rouge, "pas assez" }, { 54, rouge, "pas assez" }, { 55, orange, "pas assez" },
        { 65, orange, "pas assez" }, { 79, orange, "pas assez" }, { 80, vert, nullptr }, { 85, vert, nullptr },
        { 100, vert, nullptr }, { 115, vert, nullptr }, { 120, vert, nullptr }, { 121, orange, "trop" },
        { 135, orange, "trop" }, { 146, rouge, "trop" }, { 155, rouge, "trop" }, { 200, rouge, "trop" },
    };

    const R colonneValeur (412, 0, 88, 38);

    for (const auto& c : cas)
    {
        SCOPED_TRACE ("position " + std::to_string (c.position));
        const auto image = peindreLigne (c.position, true);

        if (c.position == 0 || c.position == 79 || c.position == 100 || c.position == 121 || c.position == 200)
            images.ecrire (image, "ligne-" + juce::String (c.position));

        // Marker column, above the bar (where only the marker and its shadow are drawn).
        EXPECT_EQ (image.getPixelAt (colonneMarqueur (c.position), haut - 2).getARGB(), couleurTexte.getARGB());

        // Fill from the centre to the marker in the grade's colour; nothing at 100.
        const float mx = 120.0f + 280.0f * (float) c.position / 200.0f;

        if (std::abs (mx - 260.0f) > 8.0f)
        {
            EXPECT_EQ (image.getPixelAt ((int) ((mx + 260.0f) * 0.5f), haut + 7).getARGB(), c.couleur.getARGB());
        }
        else
        {
            EXPECT_FALSE (contientCouleur (image, { 232, haut, 56, 14 }, c.couleur)) << "fill";
        }

        // The value is in the grade's colour; beyond ±20 it moves up with the direction under it.
        EXPECT_TRUE (contientCouleur (image, colonneValeur, c.couleur));
        const R dessous (412, 28, 88, 10);

        if (c.sens == nullptr)
        {
            EXPECT_EQ (pixelsDessines (image, dessous, couleurFond), 0);
            EXPECT_TRUE (contientCouleur (image, { 412, 12, 88, 14 }, c.couleur));
        }
        else
        {
            EXPECT_GT (pixelsDessines (image, dessous, couleurFond), 0);
            EXPECT_FALSE (contientCouleur (image, { 412, 22, 88, 16 }, c.couleur)) << "value above the direction";

            // "pas assez" is about twice as wide as "trop", both right-aligned.
            const int gauche = premiereColonneDessinee (image, { 412, 22, 88, 16 }, couleurFond);
            const bool large = gauche < 500 - (int) police (10.5f, 0).getStringWidthFloat ("trop") - 6;
            EXPECT_EQ (large, juce::String (c.sens) == "pas assez") << gauche;
        }
    }
}

TEST (LigneJauge, mesureInvalideSansMarqueur)
{
    const auto image = peindreLigne (150, false);
    images.ecrire (image, "ligne-invalide");

    // Trough, green middle fifth and centre mark only; "—" in the value column.
    const R au_dessus (100, haut - 2, 320, 1);
    EXPECT_FALSE (contientCouleur (image, au_dessus, couleurTexte));
    EXPECT_EQ (image.getPixelAt (140, haut + 7).getARGB(), couleurFond.getARGB());
    EXPECT_TRUE (contientCouleur (image, { 250, haut + 7, 1, 1 }, couleurFond.overlaidWith (vert.withAlpha ((juce::uint8) 0x33)), 1));
    EXPECT_EQ (image.getPixelAt (350, haut + 7).getARGB(), couleurFond.getARGB());

    for (const auto c : { vert, orange, rouge })
        EXPECT_FALSE (contientCouleur (image, image.getBounds(), c));

    EXPECT_GT (pixelsDessines (image, { 412, 0, 88, 38 }, couleurFond), 0);
}

TEST (LigneJauge, rangeeTropEtroitePourSesColonnes)
{
    // Narrower than its label column, or flat: nothing to see, nothing to crash.
    for (const auto r : { R (0, 0, 60, 38), R (0, 0, 130, 38), R (0, 0, 500, 0), R (0, 0, 0, 0) })
        EXPECT_NO_FATAL_FAILURE (peindre (500, 40, [&] (juce::Graphics& g) { dessinerLigneJauge (g, r, "Sub", 170, true, 120); }));
}

//==============================================================================
namespace
{
    // The balance card of the 960 x 660 window: inner column x 34..499, rows from y 296, 43 high;
    // bars 154..399 (bw 245); score row 574..598.
    const R zoneEquilibre (16, 224, 501, 388);

    int marqueurBande (int position)         { return (int) std::floor (154.0 + 245.0 * position / 200.0 - 0.5); }
    int hautBarreBande (int i)               { return 296 + 43 * i + 14; }
}

TEST (Equilibre, positionsScoreEtInfobulles)
{
    // The Part's score example: positions 100, 100, 85, 115, 130, 60 against the vocal ranges.
    auto m = mixSain();
    m.bandes = { -6.05, -5.5, -11.2, -5.9, -14.25, -22.85 };
    const auto positions = positionsBandes (m, true, nullptr);
    ASSERT_EQ (positions, (std::array<int, 6> { 100, 100, 85, 115, 130, 60 }));
    ASSERT_EQ (scoreEquilibre (positions), 83);

    Infobulles infobulles;
    const auto image = peindre (960, 660, [&] (juce::Graphics& g) { dessinerEquilibre (g, zoneEquilibre, m, nullptr, true, infobulles); });
    images.ecrire (image, "equilibre-83");

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (image.getPixelAt (marqueurBande (positions[(size_t) i]), hautBarreBande (i) - 2).getARGB(),
                   couleurTexte.getARGB()) << i;
        EXPECT_EQ (infobulles[(size_t) i].zone, R (34, 296 + 43 * i, 465, 43)) << i;
    }

    // Score in orange after its label; no green or red in the score row.
    const R ligneScore (34, 574, 465, 24);
    EXPECT_TRUE (contientCouleur (image, ligneScore, orange));
    EXPECT_FALSE (contientCouleur (image, ligneScore, vert));
    EXPECT_FALSE (contientCouleur (image, ligneScore, rouge));

    ASSERT_EQ (infobulles.size(), 6u);
    m.bandes[0] = -4.2;
    infobulles.clear();
    peindre (960, 660, [&] (juce::Graphics& g) { dessinerEquilibre (g, zoneEquilibre, m, nullptr, true, infobulles); });
    EXPECT_EQ (infobulles[0].texte, utf8 ("Sub (20–60 Hz) : −4.2 dB du total · fourchette −9.5 à −2.6 dB (avec voix)"));
    EXPECT_EQ (infobulles[2].texte, utf8 ("Bas-médium (150–400 Hz) : −11.2 dB du total · fourchette −11.2 à −7.6 dB"));

    infobulles.clear();
    peindre (960, 660, [&] (juce::Graphics& g) { dessinerEquilibre (g, zoneEquilibre, m, nullptr, false, infobulles); });
    EXPECT_EQ (infobulles[0].texte, utf8 ("Sub (20–60 Hz) : −4.2 dB du total · fourchette −6.4 à −2.6 dB"));
}

TEST (Equilibre, avecUneReferenceEtSansBandesValides)
{
    auto reference = mixSain();
    reference.bandes = { -3.0, -4.0, -10.0, -9.0, -20.0, -22.0 };

    // The mix equals the reference: every gauge at 100, 100 % in green, whatever the vocal mode.
    auto m = mixSain();
    m.bandes = reference.bandes;

    Infobulles infobulles;
    const auto image = peindre (960, 660, [&] (juce::Graphics& g)
                                { dessinerEquilibre (g, zoneEquilibre, m, &reference, true, infobulles); });
    images.ecrire (image, "equilibre-reference");

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (image.getPixelAt (marqueurBande (100), hautBarreBande (i) - 2).getARGB(), couleurTexte.getARGB()) << i;

    EXPECT_TRUE (contientCouleur (image, { 34, 574, 465, 24 }, vert));
    EXPECT_EQ (infobulles[1].texte, utf8 ("Basses (60–150 Hz) : −4.0 dB du total · référence : −4.0 dB"));

    // Without the vocal note the score row holds only the label and the score: its right part is empty.
    const int finScore = 34 + (int) police (12.5f, 1).getStringWidthFloat (utf8 ("Correspondance avec ta référence : ")) + 4
                         + (int) policeMono (13.0f, 1).getStringWidthFloat ("100 %") + 4;
    EXPECT_EQ (pixelsDessines (image, { finScore, 574, 499 - finScore, 24 }, couleurCarte), 0);

    Infobulles sansReference;
    const auto sansRef = peindre (960, 660, [&] (juce::Graphics& g) { dessinerEquilibre (g, zoneEquilibre, m, nullptr, true, sansReference); });
    EXPECT_GT (pixelsDessines (sansRef, { finScore, 574, 499 - finScore, 24 }, couleurCarte), 0);   // "avec voix : …"

    // Invalid bands: "—" on every row, no marker, no score row, tooltips without the measure.
    m.bandesValides = false;
    infobulles.clear();
    const auto invalide = peindre (960, 660, [&] (juce::Graphics& g) { dessinerEquilibre (g, zoneEquilibre, m, nullptr, true, infobulles); });
    images.ecrire (invalide, "equilibre-invalide");

    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE (contientCouleur (invalide, { 150, hautBarreBande (i) - 3, 253, 2 }, couleurTexte)) << i;

    for (const auto c : { vert, orange, rouge })
        EXPECT_FALSE (contientCouleur (invalide, zoneEquilibre, c));

    EXPECT_EQ (pixelsDessines (invalide, { 34, 574, 465, 24 }, couleurCarte), 0);
    EXPECT_EQ (infobulles[0].texte, utf8 ("Sub (20–60 Hz) · fourchette −9.5 à −2.6 dB (avec voix)"));
}

TEST (Controles, lignesSelonLaVoixEtInfobulles)
{
    auto m = mixSain();
    m.basseLargeur = -8.1;    // 0.5 dB above the "basse" limit: 125, orange
    m.basMedium = -4.8;       // 1 dB above its range: 135, orange
    m.presence = -22.0;       // 3.6 dB under its range: 13, red

    for (const bool voix : { true, false })
    {
        SCOPED_TRACE (voix ? "voix" : "instrumental");
        const R zone (529, 224, 415, voix ? 176 : 138);
        Infobulles infobulles;
        const auto image = peindre (960, 660, [&] (juce::Graphics& g) { dessinerControles (g, zone, m, voix, infobulles); });
        images.ecrire (image, voix ? "controles-voix" : "controles-instrumental");

        ASSERT_EQ (infobulles.size(), voix ? 3u : 2u);
        EXPECT_EQ (infobulles[0].zone, R (547, 284, 379, 38));
        EXPECT_EQ (infobulles[1].zone, R (547, 322, 379, voix ? 38 : 26));
        EXPECT_EQ (infobulles[0].texte, utf8 (controles[0].explication) + utf8 (" Mesure : −8.1 dB."));

        // Bars from 547 + 150 to 926 - 100: marker columns of each row.
        const int bx = 697, bw = 926 - 100 - 697;
        const int attendues[] = { 125, 135, 13 };

        for (size_t i = 0; i < controles.size(); ++i)
            EXPECT_EQ (positionJauge (valeurControle (m, controles[i]), controles[i].aBorneBasse != 0,
                                      controles[i].bas, controles[i].haut), attendues[i]) << i;

        for (size_t i = 0; i < infobulles.size(); ++i)
        {
            const int by = infobulles[i].zone.getY() + (infobulles[i].zone.getHeight() - 14) / 2;
            const int x = (int) std::floor (bx + bw * attendues[i] / 200.0 - 0.5);
            EXPECT_EQ (image.getPixelAt (x, by - 2).getARGB(), couleurTexte.getARGB()) << i;
        }

        EXPECT_EQ (contientCouleur (image, zone, rouge), voix);   // only the vocal row is red
        EXPECT_TRUE (contientCouleur (image, zone, orange));
    }

    m.controlesValides = false;
    Infobulles infobulles;
    const auto image = peindre (960, 660, [&] (juce::Graphics& g) { dessinerControles (g, { 529, 224, 415, 176 }, m, true, infobulles); });
    EXPECT_EQ (infobulles[2].texte, utf8 (controles[2].explication));

    for (const auto c : { vert, orange, rouge })
        EXPECT_FALSE (contientCouleur (image, { 529, 224, 415, 176 }, c));
}

//==============================================================================
// The whole window in the states that matter.
namespace
{
    /** The window's picture with the cards, the gauge cards and the status bar drawn in the
        window's paint order at its own areas (each area cleared first, so the picture is the
        same whether or not the window's paint already calls these painters). */
    juce::Image photographier (Fenetre& f, const InstantaneAnalyse& a, const InfoReference& ref)
    {
        auto& e = *f.editeur;
        e.appliquerEtat (a, ref);
        auto image = ::photographier (e);

        const auto z = e.lireZones();
        const bool direct = f.processeur.vueDirect.load();
        const bool voix = f.processeur.modeVoix.load();
        const auto& mesures = direct ? a.mesuresDirect : a.mesuresMorceau;
        const Mesures* reference = ref.etat == InfoReference::prete ? &ref.mesures : nullptr;
        Infobulles infobulles;

        juce::Graphics g (image);

        for (const auto& zone : { z.cartes, z.equilibre, z.controles, z.etat })
        {
            g.setColour (couleurFond);
            g.fillRect (zone);
        }

        dessinerCartes (g, z.cartes, mesures, direct, infobulles);
        dessinerEquilibre (g, z.equilibre, mesures, reference, voix, infobulles);
        dessinerControles (g, z.controles, mesures, voix, infobulles);
        dessinerBarreEtat (g, z.etat, a);
        return image;
    }

    // Areas of the 960 x 660 window.
    const R cartes960 (16, 128, 928, 84);
    const R zoneControles960 (529, 224, 415, 176);
    constexpr int pastilleX = 20, pastilleY = 633;
}

TEST (FenetreCartes, jamaisJoueePuisMixSainEnLecture)
{
    {
        Fenetre f (true, false);
        const auto image = photographier (f, {}, {});
        images.ecrire (image, "fenetre-jamais-jouee");

        verifierCouleursCartes (image, cartes960, construireCartes (Mesures(), false));

        for (const auto c : { vert, orange, rouge })
            for (const auto zone : { cartes960, zoneEquilibre, zoneControles960 })
                EXPECT_FALSE (contientCouleur (image, zone, c));

        EXPECT_TRUE (contientCouleur (image, { pastilleX, pastilleY, 1, 1 }, pastilleGrise, 1));
        EXPECT_EQ (pixelsDessines (image, { 884, 622, 60, 22 }, couleurFond), 0);   // no sample rate yet
    }

    {
        Fenetre f (true, false);
        const auto m = mixSain();
        const auto image = photographier (f, enLecture (m, 95.0), {});
        images.ecrire (image, "fenetre-mix-sain");

        verifierCouleursCartes (image, cartes960, construireCartes (m, false));
        EXPECT_EQ (image.getPixelAt (pastilleX, pastilleY).getARGB(), vert.getARGB());
        EXPECT_GT (pixelsDessines (image, { 884, 622, 60, 22 }, couleurFond), 0);   // 48.0 kHz

        // Every band at the centre of its vocal range: six markers at 100, 100 % in green.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (image.getPixelAt (marqueurBande (100), hautBarreBande (i) - 2).getARGB(), couleurTexte.getARGB()) << i;

        for (const auto c : { orange, rouge })
            for (const auto zone : { cartes960, zoneEquilibre, zoneControles960 })
                EXPECT_FALSE (contientCouleur (image, zone, c));
    }

    // At the size limits every card still shows its value in its grade colour.
    for (const auto taille : { juce::Point<int> (900, 620), juce::Point<int> (1800, 1200) })
    {
        Fenetre f (true, false);
        f.editeur->setSize (taille.x, taille.y);
        auto m = mixSain();
        m.loudness = -9.5;
        const auto image = photographier (f, enLecture (m, 95.0), {});
        images.ecrire (image, "fenetre-mix-" + juce::String (taille.x) + "x" + juce::String (taille.y));
        verifierCouleursCartes (image, f.editeur->lireZones().cartes, construireCartes (m, false));
    }
}

TEST (FenetreCartes, gravitesRougesEtOrangesEtJaugesAuxExtremes)
{
    struct Cas { const char* nom; double loudness, crete, facteur, correlation; int gravite; };
    const Cas cas[] = {
        { "rouge", -6.5, 0.4, 4.9, -0.2, 2 },
        { "orange", -9.8, -0.5, 7.5, 0.98, 1 },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        Fenetre f (true, false);
        auto m = mixSain();
        m.loudness = c.loudness;
        m.crete = c.crete;
        m.facteurCrete = c.facteur;
        m.correlation = c.correlation;

        const auto image = photographier (f, enLecture (m, 30.0), {});
        images.ecrire (image, juce::String ("fenetre-cartes-") + c.nom);

        const auto cartes = construireCartes (m, false);
        EXPECT_EQ (cartes[0].gravite, c.gravite);
        verifierCouleursCartes (image, cartes960, cartes);
    }

    // Bands and checks far outside their ranges: markers at the ends of the bars, red.
    Fenetre f (true, false);
    auto m = mixSain();
    m.bandes = { 5.0, -40.0, 0.0, -40.0, 0.0, -40.0 };
    m.basseLargeur = 0.0;
    m.basMedium = -30.0;
    m.presence = 0.0;

    const auto image = photographier (f, enLecture (m, 30.0), {});
    images.ecrire (image, "fenetre-jauges-extremes");

    const auto positions = positionsBandes (m, true, nullptr);
    EXPECT_EQ (positions, (std::array<int, 6> { 200, 0, 200, 0, 200, 0 }));

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (image.getPixelAt (marqueurBande (positions[(size_t) i]), hautBarreBande (i) - 2).getARGB(),
                   couleurTexte.getARGB()) << i;

    EXPECT_TRUE (contientCouleur (image, { 34, 574, 465, 24 }, rouge));    // 0 %

    // Controls card of the window: bars 697..826, rows at 284, 322, 360.
    const int ys[] = { 284, 322, 360 }, hs[] = { 38, 38, 26 }, ps[] = { 200, 0, 200 };

    for (int i = 0; i < 3; ++i)
    {
        const int by = ys[i] + (hs[i] - 14) / 2;
        EXPECT_EQ (image.getPixelAt ((int) std::floor (697 + 129.0 * ps[i] / 200.0 - 0.5), by - 2).getARGB(), couleurTexte.getARGB()) << i;
    }
}

TEST (FenetreCartes, bandesInvalidesMonoVueDirecteEtArretAvecPertes)
{
    {
        // Valid loudness but no spectrum yet: cards graded, every gauge "—".
        Fenetre f (true, false);
        auto m = mixSain();
        m.bandesValides = false;
        m.controlesValides = false;
        const auto image = photographier (f, enLecture (m, 2.0), {});
        images.ecrire (image, "fenetre-bandes-invalides");

        verifierCouleursCartes (image, cartes960, construireCartes (m, false));

        for (const auto c : { vert, orange, rouge })
            for (const auto zone : { zoneEquilibre, zoneControles960 })
                EXPECT_FALSE (contientCouleur (image, zone, c));
    }

    {
        // Mono, instrumental: width "mono", correlation "—" neutral; two control rows.
        Fenetre f (false, false);
        auto m = mixSain();
        m.stereo = false;
        m.largeur = -infini;
        m.correlation = 1.0;
        m.basseLargeur = -40.0;
        const auto image = photographier (f, enLecture (m, 30.0), {});
        images.ecrire (image, "fenetre-mono");

        const auto cartes = construireCartes (m, false);
        EXPECT_EQ (cartes[4].valeur, juce::String ("mono"));
        EXPECT_EQ (cartes[5].gravite, graviteInformation);
        verifierCouleursCartes (image, cartes960, cartes);
        EXPECT_EQ (f.editeur->lireZones().controles.getHeight(), 138);
    }

    {
        // Live view: the cards follow the live record (red loudness) while the whole track is green.
        Fenetre f (true, true);
        auto a = enLecture (mixSain(), 60.0);
        a.mesuresDirect.loudness = -6.8;
        a.mesuresDirect.lra = std::numeric_limits<double>::quiet_NaN();
        a.mesuresDirect.momentane = -5.9;
        const auto image = photographier (f, a, {});
        images.ecrire (image, "fenetre-en-direct");

        const auto cartes = construireCartes (a.mesuresDirect, true);
        EXPECT_EQ (cartes[0].titre, utf8 ("COURT TERME (3 S)"));
        EXPECT_EQ (cartes[3].titre, utf8 ("MOMENTANÉ (0,4 S)"));
        verifierCouleursCartes (image, cartes960, cartes);
        EXPECT_TRUE (contientCouleur (image, zonesCarte (cartes960, 0).valeur, rouge));
    }

    {
        // Stopped after 3 min 12 s with dropped samples: grey dot and the warning.
        Fenetre f (true, false);
        auto a = enLecture (mixSain(), 192.0);
        a.enLecture = false;
        a.pertes = true;
        a.frequenceEntree = 44100.0;
        const auto image = photographier (f, a, {});
        images.ecrire (image, "fenetre-arret-pertes");

        EXPECT_TRUE (contientCouleur (image, { pastilleX, pastilleY, 1, 1 }, pastilleGrise, 1));
        EXPECT_TRUE (texteBarreEtat (a).endsWith (utf8 ("n'ont pas pu être analysés")));
    }

    {
        // A ready reference: the ranges become the reference's bands ±1 dB.
        Fenetre f (true, false);
        InfoReference ref;
        ref.etat = InfoReference::prete;
        ref.mesures = mixSain();
        ref.mesures.bandes = { -4.0, -5.0, -10.0, -9.0, -19.0, -21.0 };
        const auto image = photographier (f, enLecture (mixSain(), 60.0), ref);
        images.ecrire (image, "fenetre-reference");

        const auto positions = positionsBandes (mixSain(), true, &ref.mesures);

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (image.getPixelAt (marqueurBande (positions[(size_t) i]), hautBarreBande (i) - 2).getARGB(),
                       couleurTexte.getARGB()) << i;
    }
}

//==============================================================================
TEST (FenetreCartes, unMixGenereJoueParLeProcesseurSAfficheCommeLeMesureLeMoteur)
{
    // 20 s of a generated stereo mix: pink-noise centre and sides, a 55 Hz bass, a 2.5 kHz lead.
    constexpr double frequence = 48000.0;
    constexpr int total = 20 * 48000;
    std::vector<float> gauche ((size_t) total), droite ((size_t) total);
    essai::Rose centre (3), cotes (4);

    for (int i = 0; i < total; ++i)
    {
        const double t = (double) i / frequence;
        const double m = 0.45 * centre.suivant() + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t)
                         + 0.08 * std::sin (2.0 * juce::MathConstants<double>::pi * 2500.0 * t);
        const double s = 0.12 * cotes.suivant();
        gauche[(size_t) i] = (float) (m + s);
        droite[(size_t) i] = (float) (m - s);
    }

    MoteurMesure horsLigne;
    horsLigne.preparer (frequence, 2);
    essai::alimenter (horsLigne, gauche, &droite);
    const auto attendu = horsLigne.lireMesures();
    ASSERT_TRUE (attendu.valide);

    Fenetre f (true, false);
    auto& p = f.processeur;
    p.setNonRealtime (true);   // no drops: the audio thread waits for room
    p.setRateAndBufferSizeDetails (frequence, 512);
    p.prepareToPlay (frequence, 512);

    juce::AudioBuffer<float> bloc (2, 512);
    juce::MidiBuffer midi;

    for (int i = 0; i < total; i += 512)
    {
        const int n = juce::jmin (512, total - i);
        bloc.setSize (2, n, false, false, true);
        bloc.copyFrom (0, 0, gauche.data() + i, n);
        bloc.copyFrom (1, 0, droite.data() + i, n);
        p.processBlock (bloc, midi);
    }

    // The analysis thread publishes every 80 ms: wait for the snapshot of the whole signal.
    InstantaneAnalyse a;
    const auto limite = juce::Time::getMillisecondCounter() + 30000;

    while (juce::Time::getMillisecondCounter() < limite)
    {
        a = p.lireAnalyse();

        if (AccesEssaiProcesseur (p).file.enAttente() == 0 && std::abs (a.secondesAnalysees - 20.0) < 1e-6)
            break;

        juce::Thread::sleep (20);
    }

    ASSERT_NEAR (a.secondesAnalysees, 20.0, 1e-6);
    ASSERT_TRUE (a.mesuresMorceau.valide);
    EXPECT_NEAR (a.mesuresMorceau.loudness, attendu.loudness, 0.1);
    EXPECT_FALSE (a.pertes);

    // What the window shows after its own refresh.
    auto& e = *f.editeur;
    e.rafraichir();
    const auto image = photographier (f, a, {});
    images.ecrire (image, "fenetre-mix-genere");

    const auto cartes = construireCartes (a.mesuresMorceau, false);
    const auto nombre = [] (const juce::String& t) { return t.replace (utf8 ("−"), "-").getDoubleValue(); };
    EXPECT_NEAR (nombre (cartes[0].valeur), attendu.loudness, 0.1 + 0.05);   // one decimal shown
    EXPECT_NEAR (nombre (cartes[1].valeur), attendu.crete, 0.1 + 0.05);
    EXPECT_EQ (cartes[0].gravite, graviteLoudness (attendu.loudness));
    EXPECT_TRUE (a.mesuresMorceau.stereo);
    EXPECT_GT (nombre (cartes[5].valeur), 0.5);                              // mostly centre
    verifierCouleursCartes (image, cartes960, cartes);
    EXPECT_TRUE (a.mesuresMorceau.bandesValides);
    EXPECT_TRUE (a.mesuresMorceau.controlesValides);
}

//==============================================================================
TEST (FenetreCartes, silenceEnDirectCommeAvantLeSon)
{
    // 8 s of a stereo mix, then 6 s of digital silence or of noise far below the absolute gate,
    // measured as the analysis thread measures them. In the live view the cards and the gauges
    // show what a window that never heard a sound shows; the verdicts still judge the track.
    constexpr double frequence = 48000.0;
    const auto g = essai::bruit (frequence, { { 8.0, -12.0 } }, 5);
    const auto d = essai::bruit (frequence, { { 8.0, -14.0 } }, 6, false);

    Fenetre jamaisJouee (true, true);
    const auto vide = photographier (jamaisJouee, InstantaneAnalyse(), {});
    const auto z = jamaisJouee.editeur->lireZones();

    struct Cas { const char* nom; double dbfs; };

    for (const auto& c : { Cas { "silence-numerique", 0.0 }, Cas { "bruit-sous-le-seuil", -90.0 } })
    {
        SCOPED_TRACE (c.nom);
        auto gauche = g, droite = d;
        const bool numerique = c.dbfs == 0.0;
        const auto queueG = numerique ? std::vector<float> (6 * 48000, 0.0f) : essai::bruit (frequence, { { 6.0, c.dbfs } }, 7);
        const auto queueD = numerique ? queueG : essai::bruit (frequence, { { 6.0, c.dbfs } }, 8, false);
        gauche.insert (gauche.end(), queueG.begin(), queueG.end());
        droite.insert (droite.end(), queueD.begin(), queueD.end());

        MoteurMesure moteur;
        moteur.preparer (frequence, 2);
        essai::alimenter (moteur, gauche, &droite);

        auto a = enLecture (moteur.lireMesures(), 14.0);
        a.mesuresDirect = moteur.lireMesuresDirect();
        ASSERT_TRUE (a.mesuresMorceau.valide && a.mesuresMorceau.bandesValides);

        Fenetre f (true, true);
        const auto image = photographier (f, a, {});
        images.ecrire (image, juce::String ("fenetre-direct-") + c.nom);

        for (const auto& carte : construireCartes (a.mesuresDirect, true))
        {
            EXPECT_EQ (carte.valeur, utf8 ("—")) << carte.titre;
            EXPECT_EQ (carte.gravite, graviteInformation) << carte.titre;
        }

        const auto zf = f.editeur->lireZones();
        ASSERT_TRUE (zf.cartes == z.cartes && zf.equilibre == z.equilibre && zf.controles == z.controles);

        for (const auto zone : { z.cartes, z.equilibre, z.controles })
        {
            const auto attendu = vide.getClippedImage (zone), vu = image.getClippedImage (zone);

            for (int y = 0; y < zone.getHeight(); ++y)
                for (int x = 0; x < zone.getWidth(); ++x)
                    if (attendu.getPixelAt (x, y) != vu.getPixelAt (x, y))
                    {
                        ADD_FAILURE() << "pixel (" << zone.getX() + x << ", " << zone.getY() + y << ") differs from the window before any audio";
                        y = zone.getHeight();
                        break;
                    }
        }

        // No verdict drawn from the silence: the list is the whole track's.
        const auto& liste = f.editeur->lireListeVerdicts().lireVerdicts();
        const auto attendus = construireVerdicts (a.mesuresMorceau, nullptr, true);
        ASSERT_EQ (liste.size(), attendus.size());

        for (size_t i = 0; i < liste.size(); ++i)
        {
            EXPECT_EQ (liste[i].texte, attendus[i].texte) << i;
            EXPECT_EQ (liste[i].gravite, attendus[i].gravite) << i;
        }

        // The whole-track view of the same snapshot still shows the track.
        EXPECT_NE (construireCartes (a.mesuresMorceau, false)[0].valeur, utf8 ("—"));
    }
}
