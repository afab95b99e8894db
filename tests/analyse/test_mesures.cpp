#include <gtest/gtest.h>

#include "analyse/Mesures.h"

TEST (Mesures, defauts)
{
    const Mesures m;
    EXPECT_FALSE (m.valide || m.stereo || m.bandesValides || m.controlesValides || m.largeurBandesValides);
    for (double v : { m.loudness, m.courtTerme, m.momentane, m.crete, m.largeur })
        EXPECT_TRUE (std::isinf (v) && v < 0);
    EXPECT_TRUE (std::isnan (m.facteurCrete) && std::isnan (m.lra));
    EXPECT_EQ (m.correlation, 1.0);
    EXPECT_EQ (m.basseLargeur, -40.0);
    EXPECT_EQ (m.duree, 0.0);
}

TEST (Mesures, formaterNombre)
{
    const struct { double x; int d; const char* attendu; } cas[] = {
        { -0.04, 1, "0.0" }, { -0.05, 1, "-0.1" }, { -12.34, 1, "-12.3" }, { 0.3456, 2, "0.35" },
        { -0.001, 2, "0.00" }, { 0.0, 1, "0.0" }, { -0.0, 1, "0.0" }, { 1234567.0, 0, "1234567" },
    };
    for (const auto& c : cas)
        EXPECT_EQ (formaterNombre (c.x, c.d), c.attendu) << c.x;

    EXPECT_EQ (formaterEcart (2.5), "+2.5");
    EXPECT_EQ (formaterEcart (-3.1), "-3.1");
    EXPECT_EQ (formaterEcart (0.0), "+0.0");
    EXPECT_EQ (formaterEcart (-0.01), "0.0");
}

TEST (Mesures, formatIndependantDeLaLocale)
{
    if (std::setlocale (LC_NUMERIC, "fr_FR.UTF-8") == nullptr && std::setlocale (LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma on this machine";

    EXPECT_EQ (formaterNombre (-12.34, 1), "-12.3");
    std::setlocale (LC_NUMERIC, "C");
}

TEST (Mesures, positionJauge)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct { double v; bool borne; double bas, haut; int attendu; } cas[] = {
        { -8.3, true, -10.8, -5.8, 100 }, { -5.8, true, -10.8, -5.8, 115 }, { -4.8, true, -10.8, -5.8, 135 },
        { -16.0, true, -10.8, -5.8, 0 }, { -10.8, true, -10.8, -5.8, 85 },
        { -20.0, false, 0, -8.6, 100 }, { -8.6, false, 0, -8.6, 100 }, { -8.0, false, 0, -8.6, 127 },
        { inf, true, -10.8, -5.8, 200 }, { -inf, true, -10.8, -5.8, 0 }, { 1e300, false, 0, -8.6, 200 },
    };
    for (const auto& c : cas)
        EXPECT_EQ (positionJauge (c.v, c.borne, c.bas, c.haut), c.attendu) << c.v;
}

TEST (Mesures, graviteJauge)
{
    const struct { int position, gravite; } cas[] = {
        { 80, 0 }, { 120, 0 }, { 100, 0 }, { 79, 1 }, { 121, 1 }, { 55, 1 }, { 145, 1 }, { 54, 2 }, { 146, 2 }, { 0, 2 },
    };
    for (const auto& c : cas)
        EXPECT_EQ (graviteJauge (c.position), c.gravite) << c.position;
}

TEST (Mesures, tables)
{
    EXPECT_STREQ (bandesTonales[2].nom, "Bas-médium");
    EXPECT_EQ (bandesTonales[5].hautHz, 14000.0);
    EXPECT_STREQ (controles[2].cle, "durete");
    EXPECT_EQ (controles[0].aBorneBasse, 0);
    EXPECT_EQ (couleurDeGravite (7), 0xffc8c4bcu);
    EXPECT_EQ (couleurDeGravite (2), 0xffe11d48u);
}
