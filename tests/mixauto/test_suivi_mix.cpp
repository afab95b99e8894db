// The run state's helpers: state groups, clamped settings, number format, reply matching and
// listen time limits.

#include <gtest/gtest.h>

#include "mixauto/Demandes.h"
#include "mixauto/SuiviMix.h"

#include <clocale>
#include <limits>

TEST (SuiviMix, groupesDEtatsEtDefauts)
{
    // The sweep runs past both ends of both groups, so it fixes their borders: 1 to 7 is
    // listening, 9 to 17 is adjusting, and 8 belongs to neither.
    for (int e = -3; e <= 20; ++e)
    {
        EXPECT_EQ (estEnEcoute (e), e >= 1 && e <= 7) << e;
        EXPECT_EQ (estEnReglage (e), e >= 9 && e <= 17) << e;
    }

    // At the ends of int, a range check that subtracts first could overflow and give the wrong
    // answer.
    EXPECT_FALSE (estEnEcoute (std::numeric_limits<int>::min()));
    EXPECT_FALSE (estEnReglage (std::numeric_limits<int>::max()));

    const SuiviMix s;
    EXPECT_EQ (s.etat, EtatChef::Repos);
    EXPECT_EQ (s.intensite, Intensite::Normal);
    EXPECT_EQ (s.styleResolu, Style::PopVariete);
    EXPECT_FALSE (s.enAttente);

    EXPECT_EQ (bornerCible (-30.0f), -20.0f);
    EXPECT_EQ (bornerCible (0.0f), -6.0f);
    EXPECT_EQ (bornerCible (-12.5f), -12.5f);
    // NaN fails every ordered comparison, so a plain clamp could let it through. It gets a value
    // of its own, -11.5, rather than one of the bounds -20 and -6.
    EXPECT_EQ (bornerCible (std::numeric_limits<float>::quiet_NaN()), -11.5f);
    EXPECT_EQ (bornerStyle (9), 5);
    EXPECT_EQ (bornerStyle (-2), 0);
    EXPECT_EQ (bornerIntensite (-1), 0);
    EXPECT_EQ (bornerIntensite (7), 2);
}

TEST (SuiviMix, formatDesNombres)
{
    // Under a locale with a decimal comma, the output must not change.
    const bool locale = std::setlocale (LC_ALL, "fr_FR.UTF-8") != nullptr;

    // The expected minus is the typographic sign, not the ASCII hyphen, so the two are different
    // strings.
    EXPECT_EQ (formaterNombreFr (-3.5, 1), "−3,5");
    EXPECT_EQ (formaterNombreFr (12.0, 0), "12");
    EXPECT_EQ (formaterNombreFr (12.4, 0), "12");
    EXPECT_EQ (formaterNombreFr (-14.0, 1), "−14,0");
    // 0.125 is exact in binary, which makes this a real tie, and it goes to the even digit. By
    // contrast 0.05f is stored slightly above 0.05, so it rounds up to 0,1.
    EXPECT_EQ (formaterNombreFr (0.125, 2), "0,12");
    EXPECT_EQ (formaterDbSigne (2.5f), "+2,5");
    EXPECT_EQ (formaterDbSigne (-1.5f), "−1,5");
    EXPECT_EQ (formaterDbSigne (0.04f), "0,0");
    EXPECT_EQ (formaterDbSigne (0.05f), "+0,1");
    // In fixed notation this value has about 300 digits. Only a non-empty result is required, not
    // particular digits.
    EXPECT_FALSE (formaterNombreFr (1.0e300, 1).empty());

    // Near zero: a value that rounds to zero shows no sign, either way.
    const struct { double x; int decimales; const char* attendu; } nombres[] = {
        { -0.03, 1, "0,0" }, { -0.0, 1, "0,0" }, { -0.049, 1, "0,0" }, { -0.05, 1, "−0,1" },
        { -0.4, 0, "0" }, { -0.6, 0, "−1" }, { -0.004, 2, "0,00" }, { -0.006, 2, "−0,01" },
        { 0.03, 1, "0,0" },
    };

    for (const auto& c : nombres)
        EXPECT_EQ (formaterNombreFr (c.x, c.decimales), c.attendu) << c.x << " " << c.decimales;

    const struct { float x; const char* attendu; } signes[] = {
        { -0.04f, "0,0" }, { -0.01f, "0,0" }, { -0.0f, "0,0" }, { 0.0f, "0,0" }, { 0.04f, "0,0" },
        { -0.05f, "−0,1" }, { 0.05f, "+0,1" }, { -0.06f, "−0,1" },
    };

    for (const auto& c : signes)
        EXPECT_EQ (formaterDbSigne (c.x), c.attendu) << c.x;

    // The locale belongs to the whole process, so leaving it set would affect the tests that run
    // afterwards. If the French locale is not installed, setlocale changed nothing and there is
    // nothing to restore.
    if (locale)
        std::setlocale (LC_ALL, "C");
}

TEST (SuiviMix, colonneDuChangement)
{
    const float sansPan = LigneProposition::nonTouche;
    // What decides is the gain as displayed, not whether it is exactly zero. 0.03 would read 0,0,
    // so the EQ or the pan is named instead, while 0.05 reads +0,1 and is shown even with the EQ
    // on.
    const struct { double gain; bool eq; float pan; const char* attendu; } cas[] = {
        { 0.03, true, sansPan, "EQ" },
        { 0.03, false, 20.0f, "pan" },
        { 0.0, false, -35.0f, "pan" },
        { -0.04, true, 20.0f, "EQ" },                           // both: the equalisation is named
        { 0.03, false, sansPan, "0,0" },                        // neither: the gain as it is
        { -0.04, false, sansPan, "0,0" },
        { 1.5, true, sansPan, "+1,5" },                         // a gain is always shown
        { -2.5, false, 20.0f, "−2,5" },
        { 0.05, true, sansPan, "+0,1" },
    };

    for (const auto& c : cas)
    {
        LigneProposition l;
        l.gain = c.gain;
        l.eq = c.eq;
        l.pan = c.pan;
        EXPECT_EQ (texteChangement (l), c.attendu) << c.gain << " " << c.eq << " " << c.pan;
    }
}

TEST (Demandes, reponsesEtDelais)
{
    // The name, case included, and the number must both match. The third case has equal numbers, 0
    // and 0, and is still refused because the reply carried none.
    EXPECT_TRUE (estReponseAttendue ("solo-fait", true, 4, "solo-fait", 4));
    EXPECT_FALSE (estReponseAttendue ("solo-fait", true, 3, "solo-fait", 4));   // late answer to an earlier request
    EXPECT_FALSE (estReponseAttendue ("solo-fait", false, 0, "solo-fait", 0));  // no number never answers
    EXPECT_FALSE (estReponseAttendue ("Solo-fait", true, 4, "solo-fait", 4));

    EXPECT_EQ (texteSansReponse ("solo-fait"), "Kolmeri Mix ne répond plus (solo-fait).");
    EXPECT_EQ (delaisCompagnon::faders (5), 50.0);
    EXPECT_EQ (delaisCompagnon::placer (3), 39.0);

    // Time counts from 1000. With the flag false the listen is given up at 6000 and still runs at
    // 5999; with it true the limit moves to 36000. Reaching the limit exactly already ends it.
    const DemandeEcoute d { 7, 1000.0 };
    EXPECT_EQ (etatEcouteEnCours (d, false, 1000.0 + 4999.0), EtatEcoute::EnCours);
    EXPECT_EQ (etatEcouteEnCours (d, false, 1000.0 + 5000.0), EtatEcoute::Abandonnee);
    EXPECT_EQ (etatEcouteEnCours (d, true, 1000.0 + 34999.0), EtatEcoute::EnCours);
    EXPECT_EQ (etatEcouteEnCours (d, true, 1000.0 + 35000.0), EtatEcoute::Abandonnee);
}
