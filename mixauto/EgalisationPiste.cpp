/*
 * Proposes equalisation and compressor settings for one track, and predicts what an equalisation
 * does to the level of six tonal bands. The proposal starts from the track's current settings and
 * applies rules per family that compare band levels with one another. The prediction evaluates the
 * filters' power responses at fixed points in each band, with the parts that do not depend on the
 * settings computed once and shared by later calls. Gains are rounded to the half dB by the small
 * helpers at the end, which other code can use as well. Apart from that shared read-only table,
 * nothing is kept between calls.
 */
#include "mixauto/EgalisationPiste.h"

#include "mixauto/Propositions.h"
#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int pointsParBande = 48;
    constexpr double centreBoue = 300.0, centrePresence = 3500.0, coinAir = 10000.0;
    constexpr double qPlateau = 0.70710678;

    // The 300 Hz bell's Q is a single-precision parameter of the strip.
    const double qBoue = (double) 1.2f;

    /** The fixed parts of the four responses at the 48 log-spaced points of each band: only the
        gains and the low-cut frequency change from one equalisation to the next. */
    struct PointsBandes
    {
        struct Point
        {
            double f8;                      // f^8, for the low cut
            double aBoue, cBoue;            // (w/Q)^2 and (1 - w^2)^2 at 300 Hz
            double aPresence, cPresence;    // at 3500 Hz, Q 1
            double uAir, kAir;              // w^2 and (w/Q)^2 at 10 kHz
        };

        std::array<std::array<Point, pointsParBande>, 6> points;

        // Points sit at the middle of 48 equal steps on a logarithmic scale, so none falls on a
        // band edge and each octave weighs the same in the mean. For a band from 100 to 200 Hz the
        // first point is at about 100.7 Hz and the last at about 198.6 Hz.
        PointsBandes()
        {
            for (size_t k = 0; k < 6; ++k)
            {
                const double lo = bandesTonales[k].basHz, hi = bandesTonales[k].hautHz;

                for (int n = 0; n < pointsParBande; ++n)
                {
                    const double f = lo * std::pow (hi / lo, (n + 0.5) / pointsParBande);
                    auto& p = points[k][(size_t) n];
                    const double f2 = f * f, f4 = f2 * f2;
                    p.f8 = f4 * f4;

                    const double w1 = f / centreBoue, w1c = w1 * w1;
                    p.aBoue = w1c / (qBoue * qBoue);
                    p.cBoue = (1.0 - w1c) * (1.0 - w1c);

                    const double w2 = f / centrePresence, w2c = w2 * w2;
                    p.aPresence = w2c;
                    p.cPresence = (1.0 - w2c) * (1.0 - w2c);

                    const double w3 = f / coinAir;
                    p.uAir = w3 * w3;
                    p.kAir = p.uAir / (qPlateau * qPlateau);
                }
            }
        }
    };

    // The table is built at the first call and then only read. C++ guarantees that the
    // initialisation of a local static runs once, even if two threads arrive together.
    const PointsBandes& pointsBandes()
    {
        static const PointsBandes points;
        return points;
    }

    /** An equalisation turned into the few numbers each point needs; a filter at its neutral
        setting is skipped, which is exact (its response is 1). */
    struct CoefsEq
    {
        // These flags choose the fractions that effetBande multiplies. The low cut counts from
        // 20.5 Hz, the same limit as in reponseCoupeBas; the gains count as soon as they differ
        // from exactly 0.
        bool coupe, boue, presence, air;
        double inverseFc8 = 0.0;
        double g2Boue = 1.0, g2Presence = 1.0, gAir = 1.0;

        explicit CoefsEq (const EqPiste& e)
            : coupe (e.coupeBas >= 20.5f), boue (e.boue != 0.0f), presence (e.presence != 0.0f), air (e.air != 0.0f)
        {
            // Guarded because a strip without low cut can hold 0 Hz, which would make the inverse
            // infinite.
            if (coupe)
            {
                const double fc = e.coupeBas, fc2 = fc * fc, fc4 = fc2 * fc2;
                inverseFc8 = 1.0 / (fc4 * fc4);
            }

            // The exponents differ on purpose. The bells need the square of 10^(dB/40), hence the
            // division by 20, while the shelf formula uses 10^(dB/40) itself. They must match
            // reponseCloche and reponsePlateau, of which effetBande is the expanded form.
            g2Boue = std::pow (10.0, (double) e.boue / 20.0);
            g2Presence = std::pow (10.0, (double) e.presence / 20.0);
            gAir = std::pow (10.0, (double) e.air / 40.0);
        }
    };

    // Averages the power gain over the band's points and converts the mean to dB, so it averages
    // power and not decibels. If half of the points passed at 1 and the other half at 0, the mean
    // would be 0.5 and the result about -3 dB. k must be below 6.
    double effetBande (const CoefsEq& c, size_t k)
    {
        if (! (c.coupe || c.boue || c.presence || c.air))
            return 0.0;

        double somme = 0.0;

        // One division per point: the four responses are multiplied as fractions.
        for (const auto& p : pointsBandes().points[k])
        {
            double num = 1.0, den = 1.0;

            if (c.coupe)
            {
                const double x = p.f8 * c.inverseFc8;
                num *= x;
                den *= x + 1.0;
            }

            if (c.boue)
            {
                num *= c.g2Boue * p.aBoue + p.cBoue;
                den *= p.aBoue / c.g2Boue + p.cBoue;
            }

            if (c.presence)
            {
                num *= c.g2Presence * p.aPresence + p.cPresence;
                den *= p.aPresence / c.g2Presence + p.cPresence;
            }

            if (c.air)
            {
                const double g = c.gAir, a = 1.0 - g * p.uAir, b = g - p.uAir;
                num *= g * g * (a * a + g * p.kAir);
                den *= b * b + g * p.kAir;
            }

            somme += num / den;
        }

        // The floor keeps the logarithm finite when a low cut leaves practically nothing in the
        // band; the result then stops at -300 dB.
        return 10.0 * std::log10 (std::max (somme / pointsParBande, 1e-30));
    }

    // Zero is the neutral value of the four strip controls, so an unreadable setting is treated as
    // a filter that is off.
    float fini (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // Makes the family safe to use as a table index once BusSortie is excluded, and sends unknown
    // numbers to the rules of Autre.
    int familleConnue (int famille) noexcept
    {
        return (famille >= Famille::Kick && famille <= Famille::BusSortie) ? famille : Famille::Autre;
    }

    /** Cut of the mud bell by f down to a floor (only a positive f cuts). */
    void couperBoue (EqPiste& e, double f, double plancher)
    {
        if (f > 0.0)
            e.boue = arrondiDemi (std::max ((double) e.boue - f, plancher));
    }

    /** The mud cut that a low-mid excess (dB) asks for: none up to 0, then 1 dB plus pente a dB,
        at most maximum. */
    double coupeSelonExces (double exces, double pente, double maximum) noexcept
    {
        // Kick example with BM = -15 and B = -10: the excess is -15 + 10 + 8 = 3, the cut 0.4 * 3
        // + 1 = 2.2 dB, and couperBoue rounds a bell at 0 to -2.0 dB. The cut starts at 1 dB as
        // soon as the excess is positive, so a cut that is made survives the half-dB rounding.
        return exces > 0.0 ? std::clamp (pente * exces + 1.0, 1.0, maximum) : 0.0;
    }

    // Stops at +3 dB but leaves a higher existing setting alone: 2.0 with a step of 2.0 becomes
    // 3.0, while 4.5 stays 4.5.
    void monterPresence (EqPiste& e, double pas)
    {
        if (e.presence < 3.0f)
            e.presence = arrondiDemi (std::min ((double) e.presence + pas, 3.0));
    }

    void baisserPresence (EqPiste& e, double pas, double plancher)
    {
        e.presence = arrondiDemi (std::max ((double) e.presence - pas, plancher));
    }

    struct RegleComp
    {
        float reduction, ratio, attaque, relache;
    };

    // Indexed by Famille 0..11; Effets (9) carries no compressor and is filtered before.
    constexpr std::array<RegleComp, 12> reglesComp {{
        { 4.0f, 4.0f, 25.0f,  80.0f },     // Kick
        { 4.0f, 4.0f, 10.0f, 100.0f },     // CaisseClaire
        { 2.0f, 2.0f,  5.0f,  60.0f },     // Charleston
        { 4.0f, 4.0f, 15.0f, 120.0f },     // Basse
        { 3.0f, 3.0f, 20.0f, 150.0f },     // Sub
        { 6.0f, 4.0f,  5.0f,  80.0f },     // Voix
        { 4.0f, 3.0f, 10.0f, 120.0f },     // Choeurs
        { 3.0f, 3.0f, 10.0f, 120.0f },     // InstrumentSolo
        { 2.0f, 2.0f, 30.0f, 200.0f },     // Accords
        { 0.0f, 1.0f,  0.0f,   0.0f },     // Effets
        { 3.0f, 3.0f, 15.0f, 120.0f },     // BatterieComplete
        { 2.0f, 2.0f, 20.0f, 150.0f },     // Autre
    }};
}

//==============================================================================
double reponseCoupeBas (double f, double coupure)
{
    // The exponent 8 on the frequency ratio gives the power response of a fourth-order slope. At
    // the cut x is 1 and the result 0.5 (-3 dB); one octave below x is 1/256 and the result about
    // -24 dB.
    if (coupure < 20.5)
        return 1.0;

    const double w = f / coupure, w2 = w * w, w4 = w2 * w2, x = w4 * w4;
    return x / (x + 1.0);
}

// At the centre w is 1 and c is 0, which leaves a²/b² = g^4 = 10^(gainDb/10), so +6 dB gives a
// power gain of about 3.98. Far from the centre c dominates both terms and the gain returns to 1.
// centre and q must not be 0.
double reponseCloche (double f, double centre, double gainDb, double q)
{
    const double w = f / centre, g = std::pow (10.0, gainDb / 40.0);
    const double c = (1.0 - w * w) * (1.0 - w * w);
    const double a = w * g / q, b = w / (g * q);
    return (a * a + c) / (b * b + c);
}

// Far below the corner the fraction tends to 1/g² and cancels the leading g², so the gain is 1;
// far above it tends to g², which gives g^4, the full gainDb as power.
double reponsePlateau (double f, double coin, double gainDb)
{
    const double w = f / coin, g = std::pow (10.0, gainDb / 40.0);
    const double pente = std::sqrt (g) * w / qPlateau;
    const double a = 1.0 - g * w * w, b = g - w * w;
    return g * g * (a * a + pente * pente) / (b * b + pente * pente);
}

double effetEqSurBande (const EqPiste& eq, int bande)
{
    // Tested on the signed value, before the conversion to size_t would turn a negative band into
    // a huge index.
    if (bande < 0 || bande >= 6)
        return 0.0;

    return effetBande (CoefsEq (eq), (size_t) bande);
}

std::array<double, 6> effetsEqSurBandes (const EqPiste& eq)
{
    // The powers of ten are computed once for the six bands, which is what makes this cheaper than
    // six calls to effetEqSurBande.
    const CoefsEq coefs (eq);
    std::array<double, 6> effets {};

    for (size_t k = 0; k < 6; ++k)
        effets[k] = effetBande (coefs, k);

    return effets;
}

// Bass, sub, unclassified and bus tracks fall into the default and get no low cut. proposerEq may
// still lower the figure returned here after looking at the track's bands or name.
float frequenceCoupeBas (int famille) noexcept
{
    switch (famille)
    {
        case Famille::Kick:
        case Famille::BatterieComplete: return 25.0f;
        case Famille::CaisseClaire:     return 70.0f;
        case Famille::Charleston:       return 250.0f;
        case Famille::Voix:             return 90.0f;
        case Famille::Choeurs:
        case Famille::InstrumentSolo:   return 120.0f;
        case Famille::Accords:          return 100.0f;
        case Famille::Effets:           return 150.0f;
        default:                        return 0.0f;
    }
}

//==============================================================================
EqPiste proposerEq (const AnalysePiste& piste)
{
    // Copied before the validity test, so that a track without a usable measurement also comes
    // back with finite values.
    EqPiste e { fini (piste.eqActuel.coupeBas), fini (piste.eqActuel.boue),
                fini (piste.eqActuel.presence), fini (piste.eqActuel.air) };

    const auto& m = piste.mesure;

    if (! m.valide || ! m.bandesValides || ! std::all_of (m.bandes.begin(), m.bandes.end(), [] (double b) { return std::isfinite (b); }))
        return e;

    const int famille = familleConnue (piste.famille);
    const double S = m.bandes[0], B = m.bandes[1], BM = m.bandes[2], M = m.bandes[3], P = m.bandes[4], A = m.bandes[5];

    // A deeper existing mud cut is lifted to the family's floor first.
    const float plancherBoue = (famille == Famille::Basse || famille == Famille::Sub || famille == Famille::BatterieComplete) ? -2.0f : -3.0f;
    e.boue = std::max (e.boue, plancherBoue);

    float coupe = frequenceCoupeBas (famille);

    // Example: a voice normally cut at 90 Hz whose low band stands at -5 dB is cut at 40 Hz
    // instead, because the level exceeds -6.
    if (coupe > 40.0f && std::max (S, B) > -6.0)
        coupe = 40.0f;      // the track has real low end

    if (famille == Famille::Charleston)
    {
        const auto nom = enMinuscules (piste.nomComplet.empty() ? piste.nom : piste.nomComplet);

        // Percussion not named as hats or cymbals is cut lower.
        if (! contientMotPartout (nom, { "hh", "h-h", "hat", "cym", "ride", "crash", "shak", "shk" }))
            coupe = std::min (coupe, 100.0f);
    }
    else if (famille == Famille::Basse || famille == Famille::Sub)
    {
        // A light cut of up to 35 Hz is removed from bass and sub tracks; a higher one is left as
        // it is. This and the kick case just below are the places where an existing cut can go
        // down.
        if (e.coupeBas > 20.5f && e.coupeBas <= 35.0f)
            e.coupeBas = 0.0f;
    }
    else if (famille == Famille::Kick)
    {
        if (e.coupeBas > 25.5f && e.coupeBas <= 35.0f)
            e.coupeBas = 25.0f;
    }

    // The low cut is only ever raised.
    if (coupe > e.coupeBas + 1.0f)
        e.coupeBas = coupe;

    switch (famille)
    {
        case Famille::Kick:
        {
            couperBoue (e, coupeSelonExces (BM - B + 8.0, 0.4, 3.0), -3.0);
            // Presence is raised only inside this window: at -24 dB or more there is enough of it,
            // and at -36 dB or less the bell is left alone.
            if (P > -36.0 && P < -24.0)
                monterPresence (e, 2.0);
            break;
        }

        case Famille::CaisseClaire:
        {
            couperBoue (e, coupeSelonExces (BM - M + 2.0, 0.5, 3.0), -4.0);
            if (P < M - 10.0)
                monterPresence (e, 2.0);
            break;
        }

        case Famille::Charleston:
            if (P > A + 2.0)
                baisserPresence (e, 2.0, -4.0);
            break;

        case Famille::Basse:
        case Famille::Sub:
        {
            // The low-mid is compared with the stronger of the two lowest bands, because a bass
            // may have its weight in either one.
            couperBoue (e, coupeSelonExces (BM - std::max (S, B) + 8.0, 0.4, 2.0), -2.0);
            if (P > -20.0)
                baisserPresence (e, 2.0, -3.0);
            break;
        }

        case Famille::Voix:
        case Famille::Choeurs:
        {
            couperBoue (e, coupeSelonExces (BM - M + 3.0, 0.5, 4.0), -5.0);
            if (P < M - 8.0)
                monterPresence (e, 1.5);
            // The air shelf is raised when the top band lies more than 10 dB under the presence
            // band: with P = -9 and A = -20 it gains 1.5 dB, up to a limit of 3.
            if (A < P - 10.0 && e.air < 3.0f)
                e.air = arrondiDemi (std::min ((double) e.air + 1.5, 3.0));
            break;
        }

        case Famille::InstrumentSolo:
        case Famille::Accords:
        case Famille::Autre:
        {
            // When the low-mid is the body of the sound, it is only touched lightly.
            double f = 0.0;

            // With BM = -2, B = -12 and M = -10 the low-mid passes the louder neighbour by 8 dB
            // and loses just 1 dB; the ordinary rule would have asked for the 2.5 dB maximum.
            if (BM > std::max (B, M) + 6.0)
                f = 1.0;
            else
                f = coupeSelonExces (BM - M + 2.0, 0.3, 2.5);

            couperBoue (e, f, -3.0);

            if (famille == Famille::InstrumentSolo)
            {
                if (P < M - 12.0)
                    monterPresence (e, 1.5);
            }
            else if (P > M)
            {
                baisserPresence (e, 1.5, -3.0);
            }
            break;
        }

        case Famille::BatterieComplete:
        {
            couperBoue (e, coupeSelonExces (BM - M, 0.4, 2.0), -2.0);
            break;
        }

        default:
            break;      // Effets, BusSortie: no band rule
    }

    return e;
}

PropositionComp compresseurPropose (const AnalysePiste& piste, int style, int intensite)
{
    PropositionComp c;
    const int famille = familleConnue (piste.famille);

    // BusSortie must be stopped here because the rule table has no row for it, and Effets because
    // its ratio of 1 would make the threshold formula divide by zero.
    if (! piste.mesure.valide || ! std::isfinite (piste.mesure.crete)
        || famille == Famille::Effets || famille == Famille::BusSortie)
        return c;

    const auto& regle = reglesComp[(size_t) famille];

    const float facteurStyle = (style == Style::RapTrap || style == Style::Electro) ? 1.2f
                             : (style == Style::Orchestral ? 0.5f : 1.0f);
    const float facteurIntensite = intensite <= Intensite::Leger ? 0.6f
                                 : (intensite >= Intensite::Fort ? 1.4f : 1.0f);

    // A voice in RapTrap at strong intensity aims at 6 * 1.2 * 1.4 = 10.08, rounded to 10 dB. Hats
    // in Orchestral at light intensity get 0.6, rounded to 0.5, and fall under the 1 dB minimum:
    // the result then stays inactive although reductionVisee is filled in.
    c.reductionVisee = arrondiDemi (regle.reduction * facteurStyle * facteurIntensite);

    if (c.reductionVisee < 1.0f)
        return c;

    c.actif = true;
    c.ratio = regle.ratio;
    c.attaque = regle.attaque;
    c.relache = regle.relache;

    // The threshold at which the peak, after the strip's volume, is reduced by the aimed amount.
    const double volume = std::isfinite (piste.volumeTranchel) ? piste.volumeTranchel : 0.0;
    // A signal d dB over the threshold is reduced by d * (1 - 1/ratio), so the aimed reduction is
    // divided by that factor. For 6 dB at 4:1, d is 8: a peak at -6 dB with the volume at 0 gives
    // a threshold of -14 dB.
    const double seuil = piste.mesure.crete - volume - c.reductionVisee / (1.0 - 1.0 / (double) c.ratio);
    c.seuil = (float) std::clamp (arrondiDemiDouble (seuil), -40.0, 0.0);
    return c;
}

//==============================================================================
double arrondiDemiDouble (double x) noexcept
{
    return std::round (2.0 * x) * 0.5;
}

float arrondiDemi (double x) noexcept
{
    return (float) arrondiDemiDouble (x);
}

// The argument order carries the NaN rule: std::max and std::min return their first argument when
// the comparison is false. Unlike std::clamp, this stays defined when the bounds are reversed.
double borner (double x, double bas, double haut) noexcept
{
    return std::min (std::max (x, bas), haut);
}

float monterVers (float& valeur, double pas, double borne) noexcept
{
    // Written as a negated comparison so that a NaN step is refused together with zero and
    // negative ones.
    if (! (pas > 0.0))
        return 0.0f;

    if ((double) valeur >= borne)
        return valeur;

    valeur = arrondiDemi (std::min ((double) valeur + pas, borne));
    return valeur;
}

float descendreVers (float& valeur, double pas, double borne) noexcept
{
    if (! (pas < 0.0))
        return 0.0f;

    valeur = arrondiDemi (std::max ((double) valeur + pas, borne));
    return valeur;
}

// c is both the offset and the lower bound, so the result jumps from 0 to at least c once a is
// positive (when c <= d). With a = 2, b = 0.5, c = 1 and d = 3 it is 2.
double gainBorne (double a, double b, double c, double d) noexcept
{
    if (a <= 0.0)
        return 0.0;

    return borner (a * b + c, c, d);
}
