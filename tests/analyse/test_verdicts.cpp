#include "analyse/Verdicts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace
{
    constexpr double infini = std::numeric_limits<double>::infinity();
    constexpr double pasUnNombre = std::numeric_limits<double>::quiet_NaN();

    const char* const texteFin =
        "Aucun défaut mesurable détecté. Attention : ça ne veut pas dire que le mix est bon. L'équilibre "
        "entre la voix et l'instru, le masquage entre les instruments, la profondeur, les choix "
        "artistiques — rien de tout ça ne se mesure. Ce sont des oreilles qui les jugent.";

    /** A mix with nothing to report: every measure well inside its healthy zone. */
    Mesures mixSain()
    {
        return { .valide = true, .duree = 180.0, .stereo = true, .loudness = -14.0, .crete = -1.5, .facteurCrete = 10.0,
                 .largeur = -12.0, .correlation = 0.6, .bandesValides = true, .bandes = { -5.0, -5.0, -9.0, -9.0, -18.0, -19.0 },
                 .controlesValides = true, .basseLargeur = -20.0, .basMedium = -8.3, .presence = -16.5 };
    }

    bool commencePar (const std::string& texte, const std::string& debut)
    {
        return texte.compare (0, debut.size(), debut) == 0;
    }

    struct CasNote
    {
        std::size_t controle;
        double valeur;
        int score;
        const char* sens;
    };

    /** Scores each case's value against its control and checks the score and the word. */
    void verifierNotes (std::initializer_list<CasNote> cas)
    {
        for (const auto& c : cas)
        {
            SCOPED_TRACE (std::string (controles[c.controle].cle) + " " + std::to_string (c.valeur));
            const auto note = noterControle (c.valeur, controles[c.controle]);
            EXPECT_EQ (note.score, c.score);
            EXPECT_EQ (note.sens, c.sens);
        }
    }

    struct CasLigne
    {
        double valeur;
        int gravite;
        const char* debut;          // beginning of the text, number included
    };

    /** Runs each case through `regler` on a healthy mix and checks line `indice`. */
    template <typename Reglage>
    void verifierLigne (std::size_t indice, std::initializer_list<CasLigne> cas, Reglage regler)
    {
        for (const auto& c : cas)
        {
            auto m = mixSain();
            regler (m, c.valeur);
            const auto liste = construireVerdicts (m, nullptr, true);

            SCOPED_TRACE (c.valeur);
            ASSERT_GT (liste.size(), indice);
            EXPECT_EQ (liste[indice].gravite, c.gravite);
            EXPECT_TRUE (commencePar (liste[indice].texte, c.debut)) << liste[indice].texte;
        }
    }

    std::vector<std::string> textes (const std::vector<Verdict>& liste)
    {
        std::vector<std::string> t;
        for (const auto& v : liste)
            t.push_back (std::to_string (v.gravite) + " " + v.texte);
        return t;
    }
}

//==============================================================================
TEST (Verdicts, MixSainDonneQuatreLignesBonnesEtLaConclusion)
{
    const auto liste = construireVerdicts (mixSain(), nullptr, true);

    const std::vector<std::string> attendu {
        "0 Loudness cohérent avec les plateformes (-14.0 LUFS, cible usuelle −14).",
        "0 Marge avant saturation correcte (crête estimée à -1.5 dB).",
        "0 Dynamique préservée (facteur de crête 10.0 dB).",
        "0 Image stéréo saine et compatible mono (corrélation 0.60).",
        std::string ("3 ") + texteFin,
    };

    EXPECT_EQ (textes (liste), attendu);
}

TEST (Verdicts, ToutEnDefautAvecReference)
{
    auto m = mixSain();
    m.loudness = -6.3;
    m.crete = 0.4;
    m.facteurCrete = 6.7;
    m.correlation = -0.12;
    m.largeur = -6.0;
    m.basseLargeur = -6.0;      // score 48
    m.basMedium = -12.9;        // score 58, too little
    m.presence = -13.4;         // score 76, too much
    m.bandes = { -4.0, -6.0, -9.0, -8.0, -17.0, -20.0 };

    auto r = mixSain();
    r.loudness = -9.0;
    r.largeur = -10.0;
    r.bandes = { -4.5, -9.5, -9.0, -8.0, -14.0, -20.0 };

    const std::vector<std::string> attendu {
        "2 Ton master est très fort (-6.3 LUFS). Les plateformes vont le baisser de toute façon, et il ne "
        "restera que la compression. Tu perds de l'impact sans rien gagner.",
        "1 La crête touche ou dépasse le zéro (0.4 dB). À l'encodage MP3 ou AAC, des dépassements sont "
        "possibles. Beaucoup de masters commerciaux sont dans ce cas et l'assument ; si tu veux être propre, "
        "garde 1 dB sous zéro.",
        "1 Dynamique serrée (facteur de crête 6.7 dB). Courant en musique actuelle, mais tu es à la limite.",
        "2 Corrélation négative (-0.12) : en mono — enceinte de téléphone, club, radio — des éléments vont "
        "s'annuler et disparaître.",
        "2 Ta basse est étalée en stéréo. Sur un téléphone ou en club, où tout est additionné en mono, une "
        "partie va s'annuler : tu perdras du grave là où il compte le plus. La basse doit rester au centre.",
        "2 Le bas-médium est très creusé (200–500 Hz). Le mix risque de sonner maigre et sans corps, surtout "
        "sur de petites enceintes.",
        "1 Beaucoup d'énergie entre 2 et 5 kHz : ça peut devenir agressif à l'écoute prolongée.",
        "1 Bande « Basses » : +3.5 dB par rapport à la référence — tu as nettement plus d'énergie dans cette zone.",
        "1 Bande « Présence » : -3.0 dB par rapport à la référence — tu as nettement moins d'énergie dans cette "
        "zone.",
        "3 Ton titre est +2.7 LU plus fort que la référence.",
        "1 Ton image stéréo est +4.0 dB plus large que la référence.",
    };

    EXPECT_EQ (textes (construireVerdicts (m, &r, true)), attendu);
}

//==============================================================================
TEST (Verdicts, SeuilsDeLoudness)
{
    verifierLigne (0, {
        { -7.95, 2, "Ton master est très fort (-8.0 LUFS)." },
        { -8.0, 1, "Master poussé (-8.0 LUFS). C'est courant" },
        { -10.95, 1, "Master poussé (-10.9 LUFS)." },
        { -11.0, 0, "Loudness cohérent avec les plateformes (-11.0 LUFS, cible usuelle −14)." },
        { -18.0, 0, "Loudness cohérent avec les plateformes (-18.0 LUFS" },
        { -18.05, 1, "Master plutôt bas (-18.1 LUFS). Ce n'est pas un défaut en soi" },
    }, [] (Mesures& m, double x) { m.loudness = x; });

    // The one text with its numbers inside: the −14 is typographic, the measure is not.
    auto m = mixSain();
    m.loudness = -9.0;
    EXPECT_EQ (construireVerdicts (m, nullptr, true)[0].texte,
               "Master poussé (-9.0 LUFS). C'est courant en rap et en musique urbaine, beaucoup de titres "
               "commerciaux sont dans cette zone. À savoir quand même : Spotify, YouTube et TikTok normalisent "
               "autour de −14 LUFS, donc il sera baissé à la lecture — le gain se joue sur l'impact, pas sur le "
               "volume final.");
}

TEST (Verdicts, SeuilsDeCreteEtDeDynamique)
{
    verifierLigne (1, {
        { -0.05, 1, "La crête touche ou dépasse le zéro (-0.1 dB). À l'encodage" },
        { -0.1, 1, "Crête à -0.1 dB, un peu juste. La marge recommandée avant encodage est de −1 dB." },
        { -0.95, 1, "Crête à -0.9 dB, un peu juste." },
        { -1.0, 0, "Marge avant saturation correcte (crête estimée à -1.0 dB)." },
    }, [] (Mesures& m, double x) { m.crete = x; });

    verifierLigne (2, {
        { 5.95, 2, "Très peu de dynamique (facteur de crête 6.0 dB). Le mix est écrasé : ça fatigue vite" },
        { 6.0, 1, "Dynamique serrée (facteur de crête 6.0 dB)." },
        { 8.95, 1, "Dynamique serrée (facteur de crête 8.9 dB)." },
        { 9.0, 0, "Dynamique préservée (facteur de crête 9.0 dB)." },
    }, [] (Mesures& m, double x) { m.facteurCrete = x; });
}

TEST (Verdicts, SeuilsDeCorrelation)
{
    verifierLigne (3, {
        { -0.12, 2, "Corrélation négative (-0.12) : en mono" },
        { -0.001, 2, "Corrélation négative (0.00) :" },       // no sign on a zero that was negative
        { 0.0, 1, "Image très large (corrélation 0.00). Vérifie en mono, tu risques de perdre du niveau." },
        { 0.29, 1, "Image très large (corrélation 0.29)." },
        { 0.3, 0, "Image stéréo saine et compatible mono (corrélation 0.30)." },
        { 0.95, 0, "Image stéréo saine et compatible mono (corrélation 0.95)." },
        { 0.951, 1, "Image quasi mono (corrélation 0.95). Le mix manque probablement d'ouverture." },
    }, [] (Mesures& m, double x) { m.correlation = x; });

    // Without stereo the correlation is not judged at all.
    verifierLigne (3, {
        { -0.5, 3, "Signal mono : pas d'analyse stéréo possible." },
        { 1.0, 3, "Signal mono : pas d'analyse stéréo possible." },
    }, [] (Mesures& m, double x) { m.stereo = false; m.correlation = x; });
}

//==============================================================================
TEST (NoterControle, ScoresEtSens)
{
    verifierNotes ({
        { 0, -20.0, 100, "" },          // no lower bound: anything low is fine
        { 0, -8.6, 100, "" },
        { 0, -8.0, 88, "trop" },
        { 0, -6.7, 62, "trop" },
        { 0, -3.0, 0, "trop" },
        { 1, -5.8, 100, "" },
        { 1, -10.8, 100, "" },
        { 1, -5.75, 100, "" },          // rounds to 99: not worth a word
        { 1, -5.7, 98, "trop" },
        { 1, -5.0, 84, "trop" },
        { 1, -4.5, 74, "trop" },
        { 1, -12.9, 58, "pas assez" },
        { 1, -20.0, 0, "pas assez" },
        { 2, -16.5, 100, "" },
        { 2, -13.4, 76, "trop" },
        { 2, -19.9, 70, "pas assez" },
    });
}

TEST (NoterControle, ValeursNonFinies)
{
    verifierNotes ({
        { 0, pasUnNombre, 100, "" },
        { 1, pasUnNombre, 100, "" },
        { 0, infini, 0, "trop" },
        { 0, -infini, 100, "" },
        { 1, infini, 0, "trop" },
        { 1, -infini, 0, "pas assez" },
        { 2, std::numeric_limits<double>::max(), 0, "trop" },
        { 2, std::numeric_limits<double>::lowest(), 0, "pas assez" },
    });

    // A damaged row (NaN bounds) must neither crash nor leave 0..100.
    const Controle casse { "x", "x", 1, pasUnNombre, pasUnNombre, "" };
    for (double v : { 0.0, pasUnNombre, infini, -infini })
    {
        const auto note = noterControle (v, casse);
        EXPECT_GE (note.score, 0);
        EXPECT_LE (note.score, 100);
    }
}

TEST (Verdicts, GradesDesDefauts)
{
    struct Cas
    {
        int champ;                  // 0 basseLargeur, 1 basMedium, 2 presence
        double valeur;
        int gravite;                // -1: no line
        const char* debut;
    };

    // Values at the middle of a rounding step, so the score is unambiguous.
    const Cas cas[] = {
        { 0, -8.6 + 0.5, -1, "" },                                          // 90
        { 0, -8.6 + 0.55, 1, "Ta basse déborde un peu sur les côtés." },   // 89
        { 0, -8.6 + 1.75, 1, "Ta basse déborde un peu sur les côtés." },   // 65
        { 0, -8.6 + 1.8, 2, "Ta basse est étalée en stéréo." },            // 64
        { 1, -5.8 + 1.0, -1, "" },                                          // 80
        { 1, -5.8 + 1.05, 1, "Beaucoup d'énergie entre 200 et 500 Hz : c'est la zone" },  // 79
        { 1, -5.8 + 2.0, 1, "Beaucoup d'énergie entre 200 et 500 Hz" },    // 60
        { 1, -5.8 + 2.05, 2, "Beaucoup d'énergie entre 200 et 500 Hz" },   // 59
        { 1, -10.8 - 1.0, -1, "" },
        { 1, -10.8 - 1.05, 1, "Le bas-médium est très creusé (200–500 Hz)." },
        { 1, -10.8 - 2.05, 2, "Le bas-médium est très creusé" },
        { 2, -14.6 + 1.0, -1, "" },
        { 2, -14.6 + 1.05, 1, "Beaucoup d'énergie entre 2 et 5 kHz : ça peut devenir agressif" },
        { 2, -14.6 + 2.05, 2, "Beaucoup d'énergie entre 2 et 5 kHz" },
        { 2, -18.4 - 1.05, 1, "Peu d'énergie entre 2 et 5 kHz : c'est la zone qui porte l'intelligibilité" },
        { 2, -18.4 - 2.05, 2, "Peu d'énergie entre 2 et 5 kHz" },
    };

    for (const auto& c : cas)
    {
        auto m = mixSain();
        (c.champ == 0 ? m.basseLargeur : c.champ == 1 ? m.basMedium : m.presence) = c.valeur;
        const auto liste = construireVerdicts (m, nullptr, true);

        SCOPED_TRACE (std::to_string (c.champ) + " " + std::to_string (c.valeur));
        ASSERT_EQ (liste.size(), 5u);

        if (c.gravite < 0)
        {
            EXPECT_EQ (liste[4].texte, texteFin);
        }
        else
        {
            EXPECT_EQ (liste[4].gravite, c.gravite);
            EXPECT_TRUE (commencePar (liste[4].texte, c.debut)) << liste[4].texte;
        }
    }
}

TEST (Verdicts, DefautsIgnoresSansVoixOuSansMesure)
{
    auto m = mixSain();
    m.presence = -5.0;
    EXPECT_EQ (construireVerdicts (m, nullptr, false).back().texte, texteFin);
    m.presence = -40.0;
    EXPECT_EQ (construireVerdicts (m, nullptr, false).back().texte, texteFin);
    EXPECT_EQ (construireVerdicts (m, nullptr, true)[4].gravite, graviteProbleme);

    m = mixSain();
    m.controlesValides = false;
    m.basseLargeur = 0.0;
    m.basMedium = 0.0;
    m.presence = 0.0;
    EXPECT_EQ (construireVerdicts (m, nullptr, true).size(), 5u);
}

//==============================================================================
TEST (Verdicts, ReferenceTroisEcartsAuPlusDansLOrdre)
{
    auto m = mixSain();
    auto r = mixSain();
    r.bandes = { -5.0, -5.0, -9.0, -9.0, -18.0, -19.0 };
    m.bandes = { -2.0, -11.0, -6.5, -12.0, -18.0, -19.0 };   // +3, -6, +2.5, -3

    const auto liste = construireVerdicts (m, &r, true);
    ASSERT_EQ (liste.size(), 7u);
    EXPECT_EQ (liste[4].gravite, 2);
    EXPECT_EQ (liste[4].texte, "Bande « Basses » : -6.0 dB par rapport à la référence — tu as nettement moins "
                               "d'énergie dans cette zone.");
    EXPECT_EQ (liste[5].gravite, 1);
    EXPECT_EQ (liste[5].texte, "Bande « Sub » : +3.0 dB par rapport à la référence — tu as nettement plus "
                               "d'énergie dans cette zone.");
    EXPECT_EQ (liste[6].gravite, 1);
    EXPECT_TRUE (commencePar (liste[6].texte, "Bande « Médium » : -3.0 dB"));
}

TEST (Verdicts, SeuilsDesEcartsDeBande)
{
    struct Cas
    {
        double ecart;
        int gravite;                // -1: within tolerance
        const char* texte;
    };

    const Cas cas[] = {
        { 2.4, -1, "" },
        { -2.4, -1, "" },
        { 2.5, 1, "Bande « Présence » : +2.5 dB par rapport à la référence — tu as nettement plus d'énergie dans cette zone." },
        { -2.5, 1, "Bande « Présence » : -2.5 dB par rapport à la référence — tu as nettement moins d'énergie dans cette zone." },
        { 5.0, 1, "Bande « Présence » : +5.0 dB par rapport à la référence — tu as nettement plus d'énergie dans cette zone." },
        { -5.3, 2, "Bande « Présence » : -5.3 dB par rapport à la référence — tu as nettement moins d'énergie dans cette zone." },
    };

    for (const auto& c : cas)
    {
        auto m = mixSain();
        const auto r = mixSain();
        m.bandes[4] = r.bandes[4] + c.ecart;
        const auto liste = construireVerdicts (m, &r, true);

        SCOPED_TRACE (c.ecart);
        ASSERT_GE (liste.size(), 5u);

        if (c.gravite < 0)
        {
            ASSERT_EQ (liste.size(), 6u);
            EXPECT_EQ (liste[4].gravite, 0);
            EXPECT_EQ (liste[4].texte, "Ton équilibre spectral est très proche de la référence. Rien à signaler de ce côté.");
            EXPECT_EQ (liste[5].texte, texteFin);
        }
        else
        {
            ASSERT_EQ (liste.size(), 5u);
            EXPECT_EQ (liste[4].gravite, c.gravite);
            EXPECT_EQ (liste[4].texte, c.texte);
        }
    }
}

TEST (Verdicts, EcartsDeLoudnessEtDeLargeur)
{
    struct Cas
    {
        double dLoudness;
        double dLargeur;
        bool referenceStereo;
        std::vector<std::string> lignes;      // after the "very close" line
    };

    const Cas cas[] = {
        { 1.95, 2.4, true, {} },
        { 2.0, 0.0, true, { "3 Ton titre est +2.0 LU plus fort que la référence." } },
        { -2.0, 0.0, true, { "3 Ton titre est -2.0 LU plus faible que la référence." } },
        { -1.95, -2.45, true, {} },
        { 0.0, 2.5, true, { "1 Ton image stéréo est +2.5 dB plus large que la référence." } },
        { 0.0, -3.0, true, { "1 Ton image stéréo est -3.0 dB plus étroite que la référence." } },
        { 0.0, -3.0, false, {} },
        { -3.5, 6.0, true, { "3 Ton titre est -3.5 LU plus faible que la référence.",
                             "1 Ton image stéréo est +6.0 dB plus large que la référence." } },
    };

    for (const auto& c : cas)
    {
        auto m = mixSain();
        auto r = mixSain();
        r.stereo = c.referenceStereo;
        m.loudness = -13.0;
        r.loudness = m.loudness - c.dLoudness;
        r.largeur = m.largeur - c.dLargeur;

        const auto t = textes (construireVerdicts (m, &r, true));
        SCOPED_TRACE (std::to_string (c.dLoudness) + " " + std::to_string (c.dLargeur));
        ASSERT_GE (t.size(), 5u);
        EXPECT_TRUE (commencePar (t[4], "0 Ton équilibre spectral est très proche"));

        std::vector<std::string> apres (t.begin() + 5, t.end());
        const bool avertissement = c.referenceStereo && std::abs (c.dLargeur) >= 2.5;

        if (! avertissement)
        {
            ASSERT_FALSE (apres.empty());
            EXPECT_EQ (apres.back(), std::string ("3 ") + texteFin);    // information lines do not block it
            apres.pop_back();
        }

        EXPECT_EQ (apres, c.lignes);
    }
}

TEST (Verdicts, ReferenceSansBandesValidesNeDonneRien)
{
    auto m = mixSain();
    m.loudness = -8.5;              // a warning, so no closing line either
    auto r = mixSain();
    r.loudness = -20.0;
    r.largeur = -30.0;
    r.bandes = { -20.0, -20.0, -20.0, -20.0, -20.0, -20.0 };

    r.bandesValides = false;
    EXPECT_EQ (construireVerdicts (m, &r, true).size(), 4u);

    r.bandesValides = true;
    m.bandesValides = false;
    EXPECT_EQ (construireVerdicts (m, &r, true).size(), 4u);

    m.bandesValides = true;
    EXPECT_EQ (construireVerdicts (m, nullptr, true).size(), 4u);
    EXPECT_EQ (construireVerdicts (m, &r, true).size(), 9u);        // 3 bands, loudness, width
}

TEST (Verdicts, ConclusionSeulementSansAttentionNiProbleme)
{
    // Information lines only (mono signal, louder than the reference): still concluded.
    auto m = mixSain();
    m.stereo = false;
    auto r = mixSain();
    r.loudness = -17.0;
    const auto liste = construireVerdicts (m, &r, true);
    ASSERT_EQ (liste.size(), 7u);
    EXPECT_EQ (liste[3].gravite, 3);
    EXPECT_EQ (liste[5].gravite, 3);
    EXPECT_EQ (liste[6].gravite, 3);
    EXPECT_EQ (liste[6].texte, texteFin);

    // A single warning anywhere removes it.
    m = mixSain();
    m.crete = -0.5;
    const auto avecAvertissement = construireVerdicts (m, nullptr, true);
    EXPECT_EQ (avecAvertissement.size(), 4u);
    EXPECT_NE (avecAvertissement.back().texte, texteFin);
}

TEST (Verdicts, EnregistrementParDefautSansPlantage)
{
    // The rules do not check validity; a default record (infinities, NaN) must still give a list.
    Mesures m;
    m.controlesValides = true;
    m.basMedium = pasUnNombre;
    m.presence = -infini;
    m.basseLargeur = infini;
    Mesures r;
    r.bandesValides = true;
    m.bandesValides = true;

    const auto liste = construireVerdicts (m, &r, true);
    ASSERT_GE (liste.size(), 4u);
    for (const auto& v : liste)
    {
        EXPECT_GE (v.gravite, 0);
        EXPECT_LE (v.gravite, 3);
        EXPECT_FALSE (v.texte.empty());
    }
}

//==============================================================================
TEST (Verdicts, NombresIndependantsDeLaLocale)
{
    const char* candidats[] = { "fr_FR.UTF-8", "fr_FR.utf8", "fr_FR", "fr_CA.UTF-8", "de_DE.UTF-8", "de_DE.utf8" };
    const char* trouvee = nullptr;

    for (const char* nom : candidats)
    {
        if (std::setlocale (LC_NUMERIC, nom) != nullptr && std::localeconv()->decimal_point[0] == ',')
        {
            trouvee = nom;
            break;
        }
    }

    if (trouvee == nullptr)
    {
        std::setlocale (LC_NUMERIC, "C");
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }

    auto m = mixSain();
    m.loudness = -12.34;
    m.correlation = 0.456;
    auto r = mixSain();
    r.loudness = -10.3;
    const auto liste = construireVerdicts (m, &r, true);

    std::setlocale (LC_NUMERIC, "C");

    SCOPED_TRACE (trouvee);
    ASSERT_GE (liste.size(), 6u);
    EXPECT_EQ (liste[0].texte, "Loudness cohérent avec les plateformes (-12.3 LUFS, cible usuelle −14).");
    EXPECT_EQ (liste[3].texte, "Image stéréo saine et compatible mono (corrélation 0.46).");
    EXPECT_EQ (liste[5].texte, "Ton titre est -2.0 LU plus faible que la référence.");
}
