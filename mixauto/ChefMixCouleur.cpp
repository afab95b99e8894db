// The colour and width step of the auto-mix engine: every master period it reads this plug-in's
// live bands, moves the track Tranchel EQs that make each out-of-place band, and the master
// Largeon toward the width of finished mixes. Message thread only.

#include "ChefMix.h"

#include "mixauto/CouleurLargeur.h"
#include "mixauto/EgalisationPiste.h"
#include "mixauto/OutilsMix.h"
#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
    /** A published value, else the default (a missing value reads as NaN). */
    float ou (float valeur, float defaut) noexcept   { return std::isfinite (valeur) ? valeur : defaut; }

    // Numbers in the parameter names start at 1, so callers add one to their array index:
    // ("elargir", 1) gives "elargir1".
    juce::String idNumero (const char* racine, size_t n)   { return juce::String (racine) + juce::String ((int) n); }
}

//==============================================================================
ZonesBandes ChefMix::zonesBandes() const
{
    const auto reference = processeur.lireReference();
    const bool prete = reference.etat == InfoReference::prete;
    // A reference that is not ready is passed as null, leaving the voice mode alone to choose the
    // zones.
    return zonesBandesPour (processeur.lireModeVoix(), prete ? &reference.mesures : nullptr);
}

// The solo was measured before the proposal, so the fader move since then is added to it: a line
// going from -8 to -5 dB counts as +3. The last line of the track is used, and a track without one
// counts as unmoved. The index is not checked here.
double ChefMix::energieBandePiste (int indexPiste, int bande) const
{
    const auto& solo = entendu.mesuresPistes[(size_t) indexPiste];
    const int id = idPiste (places.pistes[indexPiste]);
    double gain = 0.0;

    for (auto l = suivi.lignes.rbegin(); l != suivi.lignes.rend(); ++l)
    {
        if (l->piste == id)
        {
            gain = l->nouveau - l->ancien;
            break;
        }
    }

    return energieBande (solo.bandes[(size_t) bande], solo.loudness, gain);
}

// For each band, finds how far it lies from its target, picks the tracks that can move it, and
// shares one gain among them. Returns true when at least one EQ gain was sent, which asks the
// caller for another round.
bool ChefMix::toucheEqPistes (const Mesures& m, bool verification)
{
    if (! m.bandesValides || places.tranchelParPiste.empty())
        return false;

    const auto zones = zonesBandes();
    const auto& zoneMedium = zones[BandeTonale::Medium];

    // Every band is judged against the Médium, so the overall loudness does not count.
    const double decalage = (zoneMedium.bas + zoneMedium.haut) * 0.5 - m.bandes[BandeTonale::Medium];
    // When verifying with the Médium inside its zone, only bands outside theirs are moved. If the
    // Médium itself is out, the other bands are all examined, since it is their reference.
    const bool seulementHorsZone = verification && ! horsZone (m, zones, BandeTonale::Medium);

    // An index must be valid in both arrays, hence the shorter length.
    const size_t nombre = std::min (entendu.mesuresPistes.size(), conclusions.famillesRetenues.size());

    // A heard track: its solo measured something and it is not a bus or the output.
    const auto entendue = [&] (int index)
    {
        if (index < 0 || (size_t) index >= nombre || conclusions.famillesRetenues[(size_t) index] == Famille::BusSortie)
            return false;

        const auto& solo = entendu.mesuresPistes[(size_t) index];
        return solo.valide && solo.bandesValides;
    };

    // One snapshot of each Tranchel's values for the whole correction.
    std::map<int, LecteurParametre> lecteurs;

    for (const auto& [index, membre] : places.tranchelParPiste)
        lecteurs.emplace (membre, lecteurParametres (membre));

    bool envoye = false;

    for (size_t i = 0; i < bandesEqCouleur.size(); ++i)
    {
        const auto& eq = bandesEqCouleur[i];
        const int h = eq.bande;

        if (seulementHorsZone && ! horsZone (m, zones, h))
            continue;

        // Positive means boost. If the Médium zone is centred on -12 and reads -15, decalage is 3;
        // a band aimed at -20 and reading -26 then lacks 3 dB, not 6.
        double d = pointVise (zones, h) - m.bandes[(size_t) h] - decalage;

        if (verification && horsZone (m, zones, h))
            d = ecartZone (m, zones, h, d);

        // Only part of the way per round: the reading of the next round shows what moved.
        d *= 0.8;

        // Written as a negation so that a NaN is refused too. With the 0.8 already applied, a gap
        // under 0.625 dB is left alone.
        if (! (std::abs (d) >= 0.5))
            continue;

        // The total also counts heard tracks that have no Tranchel or cannot be moved, so that the
        // candidates are weighed against the whole band.
        double total = 0.0;

        for (size_t p = 0; p < nombre; ++p)
            if (entendue ((int) p) && entendu.mesuresPistes[p].loudness > -60.0)
                total += energieBandePiste ((int) p, h);

        std::vector<CandidatCouleur> candidats;

        for (const auto& [index, membre] : places.tranchelParPiste)
        {
            if (! entendue (index) || entendu.mesuresPistes[(size_t) index].loudness < -60.0
                || entendu.mesuresPistes[(size_t) index].bandes[(size_t) h] < -25.0)
                continue;

            // Some families are barred from a boost in this band, but can still be cut.
            if (d > 0.0 && exclueDuRenfort (h, conclusions.famillesRetenues[(size_t) index]))
                continue;

            const auto& lire = lecteurs[membre];
            const float gainActuel = ou (lire (eq.idGain), 0.0f);
            const bool aSaPlace = std::abs (ou (lire (eq.idFrequence), eq.frequence) - eq.frequence) <= eq.tolerance;

            // The band already works at another frequency on that Tranchel: the user's choice.
            if (std::abs (gainActuel) > 0.05f && ! aSaPlace)
                continue;

            float u = LigneProposition::nonTouche;

            for (auto& l : suivi.lignes)
            {
                if (l.membreTranchel == membre)
                {
                    // The first two bands are read from the line whatever eq says; the others mean
                    // something only once eq is set. The search stops at the first line of the
                    // Tranchel, the same one that is modified further down.
                    if (i < 2 || l.eq)
                        u = champBandeEq (l, i);

                    break;
                }
            }

            // With no value on the line, the plug-in's own gain is used, provided its band sits at
            // the expected frequency.
            if (std::isnan (u))
                u = aSaPlace ? gainActuel : 0.0f;

            // A band within 0.25 dB of its limit in the wanted direction is left out, so the
            // correction goes to tracks that still have room.
            if ((d < 0.0 && u <= eq.gainBas + 0.25f) || (d > 0.0 && u >= eq.gainHaut - 0.25f))
                continue;

            candidats.push_back ({ index, membre, energieBandePiste (index, h) });
        }

        const auto gc = gainCouleur (candidats, total, d);

        if (gc.nombre == 0 || std::abs (gc.gain) < 0.5)
            continue;

        // The tracks to move are the first gc.nombre entries of candidats, so the order
        // gainCouleur leaves them in matters.
        for (size_t c = 0; c < gc.nombre; ++c)
        {
            const auto& candidat = candidats[c];
            const auto& lire = lecteurs[candidat.membre];
            auto& ligne = ligneDuTranchel (suivi.lignes, candidat.membre, LigneTranchel::Premiere, PlaceLigne::Fin,
                                           nouvelleLigneTranchel (candidat.index, candidat.membre, raisonCouleurPiste));

            // Before one band moves, the line takes over the values the Tranchel holds; otherwise
            // setting eq would present the other bands as zero. Adding the member to eqRelues
            // tells preparerComparaison not to write this EQ whole, only the bands really sent.
            if (! ligne.eq)
            {
                const auto gainSiEnPlace = [&lire] (const char* idFreq, const char* idGain, float centre, float tolerance)
                {
                    const float f = ou (lire (idFreq), centre);
                    // A bell at 350 Hz is within 60 Hz of 300, so its gain is kept; at 400 Hz the
                    // line records 0, because that gain belongs to another frequency.
                    return std::abs (f - centre) <= tolerance ? ou (lire (idGain), 0.0f) : 0.0f;
                };

                const float coupe = ou (lire ("coupeBas"), 20.0f);
                // A low cut resting at the bottom of its range is recorded as 0, meaning none: 20
                // Hz gives 0, 80 Hz stays 80.
                ligne.coupeBas = coupe > 20.5f ? coupe : 0.0f;
                ligne.boue = gainSiEnPlace ("cloche1Freq", "cloche1Gain", 300.0f, 60.0f);
                ligne.presence = gainSiEnPlace ("cloche2Freq", "cloche2Gain", 3500.0f, 700.0f);
                ligne.air = gainSiEnPlace ("aiguFreq", "aiguGain", 10000.0f, 2000.0f);
                ligne.eq = true;
                affinage.eqRelues.insert (candidat.membre);
            }

            float& champ = champBandeEq (ligne, i);
            float actuel = champ;

            if (std::isnan (actuel))
            {
                const float gainActuel = ou (lire (eq.idGain), 0.0f);
                const bool aSaPlace = std::abs (ou (lire (eq.idFrequence), eq.frequence) - eq.frequence) <= eq.tolerance;
                actuel = aSaPlace ? gainActuel : 0.0f;
            }

            // Clamped after rounding, so that rounding cannot carry the gain past its limits.
            const float v = std::clamp (arrondiDemi ((double) actuel + gc.gain), eq.gainBas, eq.gainHaut);

            if (std::abs (v - actuel) < 0.25f)
                continue;

            champ = v;
            // Frequency and Q go before the gain, so the new gain is not requested while the band
            // is still tuned elsewhere. A band without a Q has a null idQ.
            reglerParametre (candidat.membre, eq.idFrequence, eq.frequence);

            if (eq.idQ != nullptr)
                reglerParametre (candidat.membre, eq.idQ, eq.q);

            reglerParametre (candidat.membre, eq.idGain, v);
            // Counts bands sent, not tracks, and adds up over the rounds of the step for its
            // closing note.
            ++affinage.correctionsEqPistes;
            envoye = true;
        }
    }

    return envoye;
}

//==============================================================================
void ChefMix::etapeCouleurLargeur()
{
    etape.debutPause = 0.0;
    chaine.gainsEqMaster.fill (0.0f);
    affinage.correctionsEqPistes = 0;

    // Neutral (the gains were just cleared): the colour is moved on the tracks, where it comes from.
    if (places.membreTranchelMaster > 0)
        for (const auto& r : reglagesEqMaster (chaine.gainsEqMaster))
            reglerParametre (places.membreTranchelMaster, r.id, r.valeur);

    if (places.membreLargeonMaster > 0)
    {
        for (const auto& r : reglagesCoupesLargeon())
            reglerParametre (places.membreLargeonMaster, r.id, r.valeur);

        const auto lire = lecteurParametres (places.membreLargeonMaster);

        // The rounds start from the widths the plug-in already has and adjust them; a value that
        // is not published counts as 0.
        for (size_t n = 0; n < 4; ++n)
        {
            chaine.elargir[n] = ou (lire (idNumero ("elargir", n + 1).toRawUTF8()), 0.0f);
            chaine.mono[n] = ou (lire (idNumero ("mono", n + 1).toRawUTF8()), 0.0f);
        }
    }

    suivi.etat = EtatChef::CouleurLargeur;
    suivi.statut = statutCouleurDebut;
    etape.tour = 0;
    etape.debutEtape = maintenantMs();
    notifier();
}

void ChefMix::tourCouleurLargeur (double maintenant)
{
    // periodeMaster is in seconds. Waiting a whole period after each round lets the next measure
    // reflect what was just changed.
    if (maintenant - etape.debutEtape < reperes.periodeMaster * 1000.0)
        return;

    etape.debutEtape = maintenant;
    const auto m = processeur.lireAnalyse().mesuresDirect;

    if (! m.valide || ! m.bandesValides)
    {
        // Rounds without a usable measure share the counter with the others. If none is ever
        // usable, the fourth leaves the step, without notes.
        if (++etape.tour > 3)
            apresCouleur();

        return;
    }

    bool change = false;

    if (places.membreLargeonMaster > 0 && m.largeurBandesValides)
    {
        for (size_t j = 0; j < bandesLargeon.size(); ++j)
        {
            const auto r = reglerBandeLargeon (m, j, chaine.elargir[j], chaine.mono[j]);

            if (! r.change)
                continue;

            chaine.elargir[j] = r.elargir;
            chaine.mono[j] = r.mono;
            reglerParametre (places.membreLargeonMaster, idNumero ("elargir", j + 1), r.elargir);
            reglerParametre (places.membreLargeonMaster, idNumero ("mono", j + 1), r.mono);
            change = true;
        }
    }

    // A separate test rather than a || with the width result, so the track EQs are handled even
    // when the width has already changed.
    if (toucheEqPistes (m, false))
        change = true;

    ++etape.tour;

    // The sixth round may still send corrections, but the step then closes without measuring their
    // effect.
    if (change && etape.tour < 6)
    {
        suivi.statut = statutCouleurTour (etape.tour + 1);
        notifier();
        return;
    }

    if (affinage.correctionsEqPistes > 0)
        suivi.notes.push_back (noteCouleurPistes (affinage.correctionsEqPistes));

    if (places.membreLargeonMaster > 0)
    {
        const auto largeon = texteLargeon (chaine.elargir, chaine.mono);
        suivi.notes.push_back (noteLargeonMaster (largeon));

        // Lines with a negative track number are not tied to a track, so the name picks the one
        // whose reason now quotes the measured widths.
        for (auto& l : suivi.lignes)
            if (l.piste < 0 && l.nom == "Largeon")
                l.raison = raisonLargeonMesuree (largeon);
    }

    for (auto& l : suivi.lignes)
        if (l.piste < 0 && l.nom == "Master EQ")
            l.raison = raisonMasterEqMesuree (chaine.gainsEqMaster);

    apresCouleur();
}

void ChefMix::apresCouleur()
{
    // The kick level step is taken when a track Tranchel or the Collane is present; with neither,
    // the multiband step follows directly.
    if (! places.tranchelParPiste.empty() || places.membreCollane > 0)
        etapeNiveauKick();
    else
        etapeMultrel();
}
