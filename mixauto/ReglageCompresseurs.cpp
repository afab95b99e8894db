/*
 * Brings compressor and de-esser thresholds towards an aimed gain reduction, round by round, then
 * works out how far each instrument group sits from the learned balance against the kick. A round
 * collects readings in a record, lecturesCompletes tells when there are enough, and the matching
 * evaluer function consumes them and either moves the threshold or sets fini. Readings are emptied
 * between rounds so that those made at the old threshold don't weigh on the next decision. The
 * balance part keeps nothing between calls, and the etatApres functions choose the step that
 * follows.
 */
#include "ReglageCompresseurs.h"

#include "mixauto/Equilibre.h"
#include "mixauto/SuiviMix.h"
#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
    // NaN means "nothing to send". It compares unequal even to itself, so a caller has to test it
    // with std::isnan and not with ==.
    constexpr float nonNombre = std::numeric_limits<float>::quiet_NaN();
    constexpr int toursMax = 3;                 // correction rounds 0, 1 and 2
    constexpr size_t lecturesMin = 3;           // fewer readings: the record finishes unchanged
    constexpr size_t lecturesRonde = 5;         // more than this: the round is complete

    double moyenne (const std::vector<double>& valeurs) noexcept
    {
        return valeurs.empty() ? 0.0 : std::accumulate (valeurs.begin(), valeurs.end(), 0.0) / (double) valeurs.size();
    }

    template <typename Enregistrement>
    bool complets (const std::vector<Enregistrement>& liste) noexcept
    {
        // A finished record no longer holds up the others, and an empty list counts as complete.
        // With lecturesRonde at 5, an unfinished record needs a sixth reading.
        return std::all_of (liste.begin(), liste.end(), [] (const Enregistrement& r)
        {
            return r.fini || r.reductionsCrete.size() > lecturesRonde;
        });
    }

    template <typename Enregistrement>
    void vider (Enregistrement& r) noexcept
    {
        r.reductionsCrete.clear();
        r.reductions.clear();
    }

    /** The round's mean peak reduction into m, its mean reduction kept and its readings emptied;
        with too few readings the record is finished instead (false). */
    template <typename Enregistrement>
    bool moyenneRonde (Enregistrement& r, double& m)
    {
        // On this path m is left as it was and the readings are not emptied, so the caller must
        // return without using m.
        if (r.reductionsCrete.size() < lecturesMin)
        {
            r.fini = true;
            return false;
        }

        // Both means must be taken before vider empties the lists. Peak readings decide the
        // threshold, while the mean of the ordinary readings is kept in the record.
        m = moyenne (r.reductionsCrete);
        r.reductionMoyenne = moyenne (r.reductions);
        vider (r);
        return true;
    }

    std::string nombreEntier (size_t n)   { return std::to_string (n); }
}

//==============================================================================
double reductionSifflanVisee (int intensite) noexcept
{
    return intensite == Intensite::Leger ? 3.0 : (intensite == Intensite::Fort ? 7.0 : 5.0);
}

bool lecturesCompletes (const std::vector<CompresseurPiste>& compresseurs, const std::vector<ReglageVoix>& lumivos,
                        const std::vector<ReglageVoix>& sifflans) noexcept
{
    return complets (compresseurs) && complets (lumivos) && complets (sifflans);
}

float evaluerLumivo (ReglageVoix& r, int tour)
{
    double m = 0.0;

    if (! moyenneRonde (r, m))
        return nonNombre;

    // About 4 dB of reduction on the phrases; at ratio 3 the threshold moves 1.5 dB per dB.
    const double e = m - 4.0;

    // The round number stops the search even when the target is still missed: rounds 0 to 2 may
    // move the threshold, round 3 just finishes.
    if (std::abs (e) < 0.75 || tour >= toursMax)
    {
        r.fini = true;
        return nonNombre;
    }

    // 0.6667 is 1 - 1/3, the slope for ratio 3, and 0.8 takes most of the step to avoid
    // overshooting. A mean of 7 dB gives e = 3, a move of 3.6 dB, and -24 becomes -20.4, rounded
    // to -20.5.
    r.seuil = std::clamp (arrondiDemi (e * 0.8 / 0.6666666666666667 + (double) r.seuil), -40.0f, 0.0f);
    return r.seuil;
}

float evaluerSifflan (ReglageVoix& r, int tour, int intensite)
{
    // moyenneRonde is not used here because the de-esser is judged by its strongest peak, not by a
    // mean. reductionMoyenne therefore stays untouched.
    if (r.reductionsCrete.size() < lecturesMin)
    {
        r.fini = true;
        return nonNombre;
    }

    // The maximum must be read before the lists are emptied; the count check above guarantees that
    // there is one.
    const double p = *std::max_element (r.reductionsCrete.begin(), r.reductionsCrete.end());
    vider (r);

    // Nothing to calm even at the lowest threshold.
    if (p < 0.5 && r.seuil <= -35.0f)
    {
        r.fini = true;
        return nonNombre;
    }

    const double e = p - reductionSifflanVisee (intensite);

    if (std::abs (e) < 1.0 || tour >= toursMax)
    {
        r.fini = true;
        return nonNombre;
    }

    // No slope is involved: the threshold moves by 0.8 dB per dB of error. At normal intensity a 9
    // dB peak gives e = 4, so -20 goes to -16.8 and is rounded to -17.
    r.seuil = std::clamp (arrondiDemi ((double) r.seuil + 0.8 * e), -35.0f, -5.0f);
    return r.seuil;
}

bool evaluerCompresseur (CompresseurPiste& c, LigneProposition& ligne, int tour)
{
    double m = 0.0;

    if (! moyenneRonde (c, m))
        return false;

    const double e = m - (double) ligne.reductionVisee;
    // Output dB removed per dB that the signal goes over the threshold: 0.75 at ratio 4. Dividing
    // the error by it gives the threshold move.
    const double pente = 1.0 - 1.0 / (double) ligne.compRatio;

    // A ratio of 1 or less (or not a number) does not compress: its threshold changes nothing.
    if (std::abs (e) < 0.75 || tour >= toursMax || ! (pente > 1.0e-3))
    {
        c.fini = true;
        return false;
    }

    // Too much reduction raises the threshold, too little lowers it. With 8 dB measured, 5 aimed
    // at and ratio 4, the move is 3 * 0.8 / 0.75 = 3.2 dB, so -18 becomes -14.8, rounded to -15.
    ligne.compSeuil = std::clamp (arrondiDemi (e * 0.8 / pente + (double) ligne.compSeuil), -40.0f, 0.0f);
    return true;
}

float gainCompensation (double reductionMoyenne, float plafond) noexcept
{
    // A mean of 3.3 dB gives 3.5 dB of make-up, or 3 when plafond is 3. A reduction that is not
    // finite gives 0. plafond must not be negative, since std::clamp needs ordered bounds.
    const float g = arrondiDemi (reductionMoyenne);
    return std::isfinite (g) ? std::clamp (g, 0.0f, plafond) : 0.0f;
}

//==============================================================================
BilanEquilibre bilanEquilibre (const std::vector<EnergiePiste>& pistes)
{
    BilanEquilibre b;

    for (const auto& p : pistes)
    {
        if (p.energies.empty())
            continue;

        // Energies are averaged in linear form and then converted to dB. The 1e-30 floor keeps a
        // silent track at -300 dB instead of taking the logarithm of 0.
        const double niveau = 10.0 * std::log10 (std::max (moyenne (p.energies), 1e-30));
        const auto e = energiesGroupes (p.famille, p.bandes, niveau);

        // Tracks of the same group add up as energies, not as dB.
        for (size_t g = 0; g < e.size(); ++g)
            b.energies[g] += e[g];
    }

    b.kickEntendu = b.energies[GroupeEquilibre::Kick] > 0.0;

    // Without a kick there is no reference level: the group energies are returned, with no
    // relative levels and no corrections.
    if (! b.kickEntendu)
        return b;

    const double kick = 10.0 * std::log10 (b.energies[GroupeEquilibre::Kick]);

    for (int j = 1; j < GroupeEquilibre::nombre; ++j)
    {
        const auto g = (size_t) j;

        // A group without energy has no level to compare; its relative level and correction stay 0
        // and it is not counted.
        if (! (b.energies[g] > 0.0))
            continue;

        b.relatifs[g] = 10.0 * std::log10 (b.energies[g]) - kick;
        const double e = equilibreAppris (j) - b.relatifs[g];

        if (std::abs (e) >= 1.0)
        {
            // Four fifths of the gap, at most 6 dB either way. A group at -10 dB whose learned
            // level is -7 gets +2.4 dB; a gap of 9 dB would give 7.2 and is held at 6.
            b.corrections[g] = std::clamp (0.8 * e, -6.0, 6.0);
            ++b.nbCorrections;
        }
    }

    return b;
}

std::string resumeEquilibre (const std::array<double, 6>& energies, const std::array<double, 6>& relatifs)
{
    // Indexed by group number, so the order must follow GroupeEquilibre. The kick, as the
    // reference, is skipped by the loop.
    static const char* const noms[] = { "kick", "caisse claire", "charleys", "basse", "voix", "musique" };
    std::string texte;

    for (size_t j = 1; j < energies.size(); ++j)
    {
        if (! (energies[j] > 0.0))
            continue;

        if (! texte.empty())
            texte += ", ";

        texte += std::string (noms[j]) + " " + formaterNombreFr (relatifs[j], 1);
    }

    return texte;
}

double volumeCorrige (double volume, double correction) noexcept
{
    return std::clamp (volume + correction, -48.0, 12.0);
}

//==============================================================================
int etatApresEquilibre (bool tranchelsPistes, bool masterCouleur, bool collane) noexcept
{
    // The order of the tests is the priority: master colour wins even when there are Tranchels on
    // the tracks or a Collane.
    if (masterCouleur)
        return EtatChef::CouleurLargeur;

    if (tranchelsPistes || collane)
        return EtatChef::NiveauKick;

    return EtatChef::EcouteMultrel;
}

int etatApresCompresseurs (bool tranchelsPistes, int styleMix, bool masterCouleur, bool collane) noexcept
{
    // A style chosen by the user keeps its balance: it is not measured again.
    if (tranchelsPistes && (styleMix == Style::Auto || styleMix == Style::TesReferences))
        return EtatChef::EquilibreCompresseurs;

    return etatApresEquilibre (tranchelsPistes, masterCouleur, collane);
}

//==============================================================================
std::string statutCompresseurs (size_t nombre)
{
    return "Je règle les compresseurs de tes Tranchel (" + nombreEntier (nombre) + " pistes)…";
}

std::string statutTourCompresseurs (int tour)
{
    return "Je règle les compresseurs de tes Tranchel (tour " + std::to_string (tour) + ")…";
}

std::string noteLumivo (size_t nombre)
{
    return "Lumivo sur " + nombreEntier (nombre) + " voix : seuil réglé à l'écoute (~4 dB de réduction sur les phrases).";
}

std::string noteSifflan (size_t nombre, int intensite)
{
    return "Sifflan sur " + nombreEntier (nombre) + " voix : seuil réglé à l'écoute (les « s » les plus forts calmés d'environ "
           + formaterNombreFr (reductionSifflanVisee (intensite), 0) + " dB).";
}

std::string noteCompresseurs (size_t nombre)
{
    return "Compresseurs de Tranchel réglés à l'écoute sur " + nombreEntier (nombre)
           + " pistes (seuil ajusté, Make-Up = la réduction moyenne).";
}

// These constants have external linkage only because the header declares them extern; without that
// declaration in view, a const at namespace scope stays local to its source file.
const char* const statutEquilibre = "Je vérifie l'équilibre avec les compresseurs en place…";
const char* const noteSansKick = "Équilibre non vérifié : ton kick ne joue pas sur ce passage.";
const char* const raisonEquilibre = "l'équilibre mesuré avec les compresseurs";

std::string statutTourEquilibre (const std::string& resume, int tour)
{
    return "Équilibre mesuré (" + resume + ") : je corrige (tour " + std::to_string (tour) + ")…";
}

std::string noteEquilibre (const std::string& resume)
{
    return "Équilibre mesuré avec les compresseurs (dB du kick) : " + resume + ".";
}
