/*
 * Grades the master's measurements against the gauges and works out the small EQ, width, ceiling
 * and input changes that answer them. The functions return flags, labels or wanted settings and
 * send nothing themselves. The width requests leave their function unclamped, so each one has to
 * go through the band clamp, which also tells whether it is worth sending. The width, ceiling and
 * input thresholds sit just inside the green limits, so a correction starts slightly before its
 * gauge leaves the green: crest factor is green from 9.0 but corrected below 9.2.
 */
#include "VerificationJauges.h"

#include "mixauto/EgalisationPiste.h"
#include "mixauto/SuiviMix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
    // The ranges of the "boue" and "durete" rows of the controls table, and the "basse" ceiling.
    const Controle& controle (const char* cle) noexcept
    {
        for (const auto& c : controles)
            if (std::strcmp (c.cle, cle) == 0)
                return c;

        // An unknown key gets the first row, so callers must pass a key that the table holds.
        return controles[0];
    }

    bool controleVert (const Mesures& m, const char* cle) noexcept
    {
        const auto& c = controle (cle);
        return estVert (positionJauge (valeurControle (m, c), c.aBorneBasse != 0, c.bas, c.haut));
    }

    double milieu (const FourchetteBande& zone) noexcept   { return (zone.bas + zone.haut) * 0.5; }

    bool fini (double x) noexcept   { return std::isfinite (x); }
}

//==============================================================================
bool estVert (int position) noexcept
{
    // Both ends count as green: 80 and 120 pass, 79 and 121 do not.
    return std::abs (100 - position) <= 20;
}

int positionZone (double niveau, const FourchetteBande& zone) noexcept
{
    return positionJauge (niveau, true, zone.bas, zone.haut);
}

BilanJauges listeJauges (const Mesures& m, const ZonesBandes& zones, bool modeVoix)
{
    BilanJauges b;

    for (std::size_t i = 0; i < b.positions.size(); ++i)
    {
        b.positions[i] = positionZone (m.bandes[i], zones[i]);

        if (! estVert (b.positions[i]))
            b.horsVert.push_back (std::string (bandesTonales[i].nom) + " " + std::to_string (b.positions[i]) + " %");
    }

    // The overall balance has no flag in the result; only its label tells that it failed.
    if (scoreEquilibre (b.positions) < 85)
        b.horsVert.push_back ("Équilibre général");

    // Without valid controls the three flags keep their default of true and add no label.
    if (m.controlesValides)
    {
        b.basse = controleVert (m, "basse");
        b.boue = controleVert (m, "boue");
        b.presence = ! modeVoix || controleVert (m, "durete");

        if (! b.basse)      b.horsVert.push_back (controle ("basse").titre);
        if (! b.boue)       b.horsVert.push_back (controle ("boue").titre);
        if (! b.presence)   b.horsVert.push_back (controle ("durete").titre);
    }

    // These flags can only be false on a finite value, so the labels below never print a NaN.
    b.loudness = ! fini (m.loudness) || (m.loudness >= -18.0 && m.loudness <= -11.0);
    b.crete = ! fini (m.crete) || m.crete <= -1.0;
    b.facteurCrete = ! fini (m.facteurCrete) || m.facteurCrete >= 9.0;
    // A correlation that could not be measured is not a fault of the mix.
    b.correlation = ! m.stereo || ! fini (m.correlation) || (m.correlation >= 0.3 && m.correlation <= 0.95);

    if (! b.loudness)       b.horsVert.push_back ("Loudness " + formaterNombreFr (m.loudness, 1) + " LUFS");
    if (! b.crete)          b.horsVert.push_back ("Crête vraie " + formaterNombreFr (m.crete, 1) + " dB");
    if (! b.facteurCrete)   b.horsVert.push_back ("Facteur de crête " + formaterNombreFr (m.facteurCrete, 1) + " dB");
    if (! b.correlation)    b.horsVert.push_back ("Corrélation mono " + formaterNombre (m.correlation, 2));

    return b;
}

//==============================================================================
GainsEqMaster toucheEqMasterCalcul (const Mesures& m, const ZonesBandes& zones, const GainsEqMaster& gains)
{
    if (! m.bandesValides)
        return gains;

    // Every band is judged against the Médium, so the overall loudness does not count.
    const double decalage = milieu (zones[BandeTonale::Medium]) - m.bandes[BandeTonale::Medium];
    // When the reference band itself is out of its zone, every band is worked on, even those
    // inside theirs.
    const bool mediumHors = horsZone (m, zones, BandeTonale::Medium);
    const auto& boue = controle ("boue");

    GainsEqMaster resultat = gains;

    for (std::size_t k = 0; k < bandesEqCouleur.size(); ++k)
    {
        const int h = bandesEqCouleur[k].bande;
        const bool hors = horsZone (m, zones, h);
        // With the Médium 2 dB under its middle, decalage is 2, and a band 3 dB under its target
        // asks for only 1.
        double d = pointVise (zones, h) - m.bandes[(std::size_t) h] - decalage;
        bool aTravailler = mediumHors || hors;

        // A muddy low-mid shows on its control before it leaves its band zone.
        if (h == BandeTonale::BasMedium && m.controlesValides && ! hors && ! controleVert (m, "boue"))
        {
            aTravailler = true;
            // Here the distance is to the middle of the control's range, and the Médium offset is
            // not taken off.
            d = milieu ({ boue.bas, boue.haut }) - m.basMedium;
        }

        if (! aTravailler)
            continue;

        if (hors)
            d = ecartZone (m, zones, h, d);

        // Only 70 % of the distance is applied, and what is then under 0.4 dB is dropped.
        d *= 0.7;

        if (std::abs (d) < 0.4)
            continue;

        // The bound holds the resulting gain, not the step: a gain of 1.0 asked to rise by 2 stops
        // at 1.5.
        const float v = std::clamp (arrondiDemi ((double) gains[k] + d), -1.5f, 1.5f);

        if (std::abs (v - gains[k]) >= 0.25f)
            resultat[k] = v;
    }

    return resultat;
}

//==============================================================================
std::vector<DemandeLargeon> demandesLargeon (bool basseVerte, double correlation,
                                             const std::array<float, 4>& elargir,
                                             const std::array<float, 4>& mono)
{
    std::vector<DemandeLargeon> demandes;

    if (! basseVerte)
        demandes.push_back ({ 0, 0.0f, 100.0f });

    // From 0.32 to 0.93, or with a NaN, neither branch runs and the upper bands get no request.
    if (correlation > 0.93)
    {
        // Too narrow: undo a narrowing first, widen only a band that is not narrowed.
        for (int n = 1; n < 4; ++n)
            demandes.push_back ({ n, mono[(size_t) n] > 0.0f ? elargir[(size_t) n] : elargir[(size_t) n] + 15.0f,
                                  mono[(size_t) n] - 15.0f });
    }
    else if (correlation < 0.32)
    {
        // The mirror case: a widening is undone before any mono is added. A band at elargir 10 and
        // mono 0 asks for -5 and 0, and the later clamp turns -5 into 0.
        for (int n = 1; n < 4; ++n)
            demandes.push_back ({ n, elargir[(size_t) n] - 15.0f,
                                  elargir[(size_t) n] > 0.0f ? mono[(size_t) n] : mono[(size_t) n] + 10.0f });
    }

    return demandes;
}

// The request is clamped in place even when the answer is false. Comparing after the clamp means
// that a band already at its limit sends nothing when asked to go further.
bool bornerBandeLargeon (DemandeLargeon& demande, float elargirActuel, float monoActuel) noexcept
{
    demande.elargir = std::clamp (demande.elargir, 0.0f, 100.0f);
    demande.mono = std::clamp (demande.mono, 0.0f, demande.bande == 0 ? 100.0f : 30.0f);

    return std::abs (demande.elargir - elargirActuel) > 1.0f || std::abs (demande.mono - monoActuel) > 1.0f;
}

//==============================================================================
ReglageCrestol corrigerCrestol (double loudness, double crete, double facteurCrete, float cibleLufs,
                                float plafond, float entree, float entreeMax) noexcept
{
    ReglageCrestol r { plafond, entree };

    // The ceiling moves in tenths, so that -2 is reached exactly.
    if (fini (crete) && crete > -1.05 && plafond > -1.99f)
    {
        // From -1.9 the step gives -2.1, held at -2; the -1.99 test above then stops any further
        // change.
        r.plafond = std::max (-2.0f, std::round ((plafond - 0.2f) * 10.0f) / 10.0f);
        r.plafondChange = true;
    }

    // Capping the target at -11.4 makes the input come down from -11.1 at the latest, before the
    // -11 limit of the green.
    const double cible = std::min ((double) cibleLufs, -11.4);
    double delta = 0.0;

    // Nothing is asked between -17.8 and the target + 0.3. At -20 with a target of -11.5, the
    // wanted rise of 8.5 is cut to 6.
    if (fini (loudness))
    {
        if (loudness > cible + 0.3)
            delta = cible - loudness;
        else if (loudness < -17.8)
            delta = std::min (6.0, cible - loudness);
    }

    // Too little crest factor: the input goes down to give back dynamics.
    if (fini (facteurCrete) && facteurCrete < 9.2)
        delta = std::min (delta, facteurCrete - 9.6);

    // A crest factor of 9.0 gives a delta of -0.6 or lower, whatever rise the loudness wanted.
    // Applying 80 % of -0.6 to an input of 3.0 gives 2.52, rounded to 2.5.
    if (std::abs (delta) >= 0.3)
    {
        const double voulu = std::round (((double) entree + 0.8 * delta) * 10.0) / 10.0;
        // std::clamp needs its bounds in order, so a negative entreeMax is raised to 0.
        const float v = (float) std::clamp (voulu, 0.0, (double) std::max (0.0f, entreeMax));

        // A tenth apart, give or take the float rounding of a tenth.
        if (std::abs (v - entree) >= 0.0999f)
        {
            r.entree = v;
            r.entreeChange = true;
        }
    }

    return r;
}
