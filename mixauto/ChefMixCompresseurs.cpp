// The first refinement steps after the proposal is applied, while the host plays: the track and
// voice compressors brought to their aimed reduction from what they publish, then the balance of
// the groups against the kick corrected through the Tranchel volumes. Message thread only; each
// round runs in the 50 ms tick after the playback guard. The arithmetic is ReglageCompresseurs.

#include "ChefMix.h"

#include "mixauto/Equilibre.h"
#include "mixauto/OutilsMix.h"
#include "mixauto/ReglageCompresseurs.h"
#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <cmath>

using kolmeri::reseau::InfoMembre;

namespace
{
    constexpr double reposCompresseursMs = 1200.0;  // the compressors settle after each change
    constexpr double rondeCompresseursMaxMs = 6000.0;
    // The balance rests longer than the compressors before its first reading. Both times are
    // counted from etape.debutEtape, so a round of balance reads nothing for 3.3 s and stops
    // waiting for the kick once 8 s have passed.
    constexpr double reposEquilibreMs = 3300.0;
    constexpr double rondeEquilibreMaxMs = 8000.0;
    constexpr size_t energiesKick = 3;              // more kick readings than this: round complete

    // Gives false for a missing key, a value that is not a number, or a NaN or infinite one. In
    // that last case valeur has already been overwritten, so callers must test the result before
    // they use it.
    bool lireNombre (const juce::var& message, const char* cle, double& valeur)
    {
        const auto& v = message.getProperty (cle, {});

        if (! estNombre (v))
            return false;

        valeur = (double) v;
        return std::isfinite (valeur);
    }

    /** The after side of the comparison keeps what the listening settings became. */
    void mettreAJour (std::vector<ReglagePlugin>& liste, int membre, const char* parametre, float valeur)
    {
        // Only a pair already in the list is changed; an unknown pair is not added.
        for (auto& r : liste)
            if (r.membre == membre && r.parametre == parametre)
                r.valeur = valeur;
    }
}

//==============================================================================
bool ChefMix::lectureNouvelle (const InfoMembre& membre, DerniereLecture& derniere)
{
    // Not the last-heard time: a parameter announcement moves that without a new reading.
    double secondes = 0.0;
    // The flag travels with the value so that a message without "secondes" is not taken for a
    // reading made at 0 s.
    const bool aSecondes = lireNombre (membre.dernierMessage, "secondes", secondes);
    return nouvelleLecture (derniere, membre.numeroMessage, aSecondes, secondes);
}

//==============================================================================
void ChefMix::etapeCompresseurs()
{
    etape.debutPause = 0.0;

    affinage.compresseurs.clear();

    for (size_t i = 0; i < suivi.lignes.size(); ++i)
    {
        const auto& ligne = suivi.lignes[i];

        if (ligne.membreTranchel >= 1 && ligne.comp)
        {
            CompresseurPiste c;
            // An index into suivi.lignes, since a pointer would dangle if the vector grew. It
            // names the right line only while nothing is inserted or removed ahead of it during
            // this step; the round itself checks just the upper bound.
            c.ligne = (std::uint64_t) i;
            c.membre = ligne.membreTranchel;
            affinage.compresseurs.push_back (std::move (c));
        }
    }

    // Each voice plug-in starts from the threshold it holds now, with the given default as the
    // fallback, so the first correction is made from the real setting.
    const auto voix = [this] (const std::vector<int>& membresVoix, double defaut)
    {
        std::vector<ReglageVoix> reglages;

        for (const int m : membresVoix)
        {
            ReglageVoix r;
            r.membre = m;
            r.seuil = lireParametre (m, "seuil", (float) defaut);
            reglages.push_back (std::move (r));
        }

        return reglages;
    };

    affinage.reglagesLumivo = voix (entendu.voixLumivo, seuilLumivoDefaut);
    affinage.reglagesSifflan = voix (entendu.voixSifflan, seuilSifflanDefaut);

    // With nothing to settle, the next step starts at once: no round is opened and no note is
    // written.
    if (affinage.compresseurs.empty() && affinage.reglagesLumivo.empty() && affinage.reglagesSifflan.empty())
    {
        apresCompresseurs();
        return;
    }

    commencerRondes (EtatChef::Compresseurs, statutCompresseurs (affinage.compresseurs.size()));
}

// Shared by the compressor and balance steps. Both clocks start at the same instant, so the rest
// is counted from here and the first reading waits for at least one reading period.
void ChefMix::commencerRondes (int etat, const std::string& statut)
{
    suivi.etat = etat;
    suivi.statut = statut;
    etape.tour = 0;
    etape.debutEtape = etape.dernierReleve = maintenantMs();
    notifier();
}

// Two gates: one reading per periodeReleveMs, then the rest since the round began. dernierReleve
// advances even while resting, which keeps the grid regular. With a rest of 1200 ms, a grid point
// at 1150 ms is refused and one at 1200 ms is accepted.
bool ChefMix::releveSurGrille (double maintenant, double reposMs)
{
    if (maintenant - etape.dernierReleve < periodeReleveMs)
        return false;

    etape.dernierReleve = maintenant;
    return ! (maintenant - etape.debutEtape < reposMs);
}

// Collects readings on the grid until the round is complete or out of time, then moves the
// thresholds. Any change opens another round; a round without change sets the make-up gains and
// leaves the step.
void ChefMix::tourCompresseurs (double maintenant)
{
    if (! releveSurGrille (maintenant, reposCompresseursMs))
        return;

    const auto liste = membres();

    for (auto& c : affinage.compresseurs)
    {
        const auto* m = c.fini ? nullptr : membreAvecMesures (liste, c.membre);
        double crete = 0.0, lufs = 0.0;

        // lectureNouvelle stays last: it receives derniere by reference, and the short circuit
        // keeps a message refused by the other tests from touching it. The loudness test keeps
        // silent passages out of the reduction readings.
        if (m == nullptr || ! lireNombre (m->dernierMessage, "reductionCrete", crete) || ! lireNombre (m->dernierMessage, "lufs", lufs)
            || lufs < lufsMin || ! lectureNouvelle (*m, c.derniere))
            continue;

        c.reductionsCrete.push_back (crete);

        // "reduction" is optional, so this list can be shorter than reductionsCrete: the two must
        // not be paired by index.
        if (double reduction = 0.0; lireNombre (m->dernierMessage, "reduction", reduction))
            c.reductions.push_back (reduction);
    }

    for (auto* reglages : { &affinage.reglagesLumivo, &affinage.reglagesSifflan })
    {
        for (auto& r : *reglages)
        {
            const auto* m = r.fini ? nullptr : membreAvecMesures (liste, r.membre);
            double crete = 0.0;

            // Unlike the track compressors, the voice plug-ins are read without a loudness test.
            if (m == nullptr || ! lireNombre (m->dernierMessage, "reductionCrete", crete) || ! lectureNouvelle (*m, r.derniere))
                continue;

            r.reductionsCrete.push_back (crete);

            if (double reduction = 0.0; lireNombre (m->dernierMessage, "reduction", reduction))
                r.reductions.push_back (reduction);
        }
    }

    // Past 6 s the round is judged on what was gathered, so the evaluations below can meet entries
    // with few readings or none.
    if (! lecturesCompletes (affinage.compresseurs, affinage.reglagesLumivo, affinage.reglagesSifflan) && maintenant - etape.debutEtape <= rondeCompresseursMaxMs)
        return;

    bool change = false;

    for (auto& r : affinage.reglagesLumivo)
    {
        if (r.fini)
            continue;

        const float seuil = evaluerLumivo (r, etape.tour);

        // A non-finite threshold means there is nothing to move, and does not count as a change.
        if (std::isfinite (seuil))
        {
            reglerParametre (r.membre, "seuil", seuil);
            mettreAJour (entendu.reglagesEcoute, r.membre, "seuil", seuil);
            change = true;
        }
    }

    for (auto& r : affinage.reglagesSifflan)
    {
        if (r.fini)
            continue;

        const float seuil = evaluerSifflan (r, etape.tour, suivi.intensite);

        if (std::isfinite (seuil))
        {
            reglerParametre (r.membre, "seuil", seuil);
            mettreAJour (entendu.reglagesEcoute, r.membre, "seuil", seuil);
            change = true;
        }
    }

    for (auto& c : affinage.compresseurs)
    {
        // An entry whose line no longer exists is closed too; this test also guards the indexing
        // just below.
        if (c.fini || c.ligne >= suivi.lignes.size())
        {
            c.fini = true;
            continue;
        }

        auto& ligne = suivi.lignes[(size_t) c.ligne];

        if (evaluerCompresseur (c, ligne, etape.tour))
        {
            // The threshold is taken from the line, so the plug-in and the proposal hold the same
            // value and the after side can be rebuilt from the line.
            reglerParametre (c.membre, "compSeuil", ligne.compSeuil);
            change = true;
        }
    }

    // The count advances before the text is made: after the first round tour is 1 and the status
    // announces round 2. Restarting debutEtape gives the compressors their rest again.
    ++etape.tour;
    etape.debutEtape = maintenant;

    if (change)
    {
        suivi.statut = statutTourCompresseurs (etape.tour + 1);
        notifier();
        return;
    }

    // The make-up waits for a round in which no threshold moved, because it is worked out from the
    // average reduction those thresholds leave.
    for (const auto& r : affinage.reglagesLumivo)
    {
        const float gain = gainCompensation (r.reductionMoyenne, 30.0f);
        reglerParametre (r.membre, "gain", gain);
        mettreAJour (entendu.reglagesEcoute, r.membre, "gain", gain);
    }

    if (! affinage.reglagesLumivo.empty())
        suivi.notes.push_back (noteLumivo (affinage.reglagesLumivo.size()));

    // These voice plug-ins get a note but no make-up gain.
    if (! affinage.reglagesSifflan.empty())
        suivi.notes.push_back (noteSifflan (affinage.reglagesSifflan.size(), suivi.intensite));

    for (const auto& c : affinage.compresseurs)
    {
        const float gain = gainCompensation (c.reductionMoyenne, 24.0f);

        // Kept on the line as well, because preparerComparaison rebuilds the compressor settings
        // of the after side from the lines.
        if (c.ligne < suivi.lignes.size())
            suivi.lignes[(size_t) c.ligne].compGain = gain;

        if (c.membre > 0 && std::isfinite (gain))
            reglerParametre (c.membre, "compGain", gain);
    }

    suivi.notes.push_back (noteCompresseurs (affinage.compresseurs.size()));
    apresCompresseurs();
}

void ChefMix::apresCompresseurs()
{
    // The mix style is read at this moment, so a choice changed during the compressor rounds still
    // decides the next step.
    lancerEtat (etatApresCompresseurs (! places.tranchelParPiste.empty(), processeur.lireStyleMix(),
                                       places.membreTranchelMaster > 0 || places.membreLargeonMaster > 0, places.membreCollane > 0));
}

//==============================================================================
void ChefMix::etapeEquilibre()
{
    etape.debutPause = 0.0;
    affinage.energiesPistes.clear();

    for (const auto& [index, membre] : places.tranchelParPiste)
    {
        if (index < 0 || (size_t) index >= conclusions.famillesRetenues.size())
            continue;

        EnergiePiste e;
        e.piste = index;
        e.membre = membre;
        e.famille = conclusions.famillesRetenues[(size_t) index];
        e.groupe = groupeFamille (e.famille);

        // A negative group takes no part in the balance. Leaving it out here is what allows
        // e.groupe to index bilan.corrections later without another test.
        if (e.groupe >= 0)
            affinage.energiesPistes.push_back (std::move (e));
    }

    if (affinage.energiesPistes.empty())
    {
        apresEquilibre();
        return;
    }

    commencerRondes (EtatChef::EquilibreCompresseurs, statutEquilibre);
}

void ChefMix::tourEquilibre (double maintenant)
{
    if (! releveSurGrille (maintenant, reposEquilibreMs))
        return;

    const auto liste = membres();

    for (auto& e : affinage.energiesPistes)
    {
        const auto* m = membreAvecMesures (liste, e.membre);
        double lufs = 0.0;

        if (m == nullptr || ! lireNombre (m->dernierMessage, "lufs", lufs) || lufs < lufsMin)
            continue;

        const auto* bandes = m->dernierMessage.getProperty ("bandes", {}).getArray();

        // Exactly six numeric bands are required before the copy below. As in the compressor
        // rounds, the freshness test comes last so that a refused message leaves e.derniere alone.
        if (bandes == nullptr || bandes->size() != 6
            || ! std::all_of (bandes->begin(), bandes->end(), [] (const juce::var& v) { return estNombre (v); })
            || ! lectureNouvelle (*m, e.derniere))
            continue;

        Mesures mesure;
        mesure.loudness = lufs;
        mesure.bandesValides = true;

        for (size_t k = 0; k < 6; ++k)
            mesure.bandes[k] = e.bandes[k] = (double) (*bandes)[(int) k];

        // Stored as power rather than decibels, so that readings can be summed: -20 dB becomes
        // 0.01 and -10 dB becomes 0.1.
        e.energies.push_back (std::pow (10.0, volumePondere (mesure) / 10.0));
    }

    // Only the kick tracks are waited for; the other groups bring whatever they have by then. With
    // no kick track in the list this is true at once, and the round closes on its first accepted
    // grid point.
    const bool kickComplet = std::all_of (affinage.energiesPistes.begin(), affinage.energiesPistes.end(), [] (const EnergiePiste& e)
    {
        return e.groupe != GroupeEquilibre::Kick || e.energies.size() > energiesKick;
    });

    if (! kickComplet && maintenant - etape.debutEtape <= rondeEquilibreMaxMs)
        return;

    const auto bilan = bilanEquilibre (affinage.energiesPistes);

    // The kick is the reference of the balance, so without it no volume is moved.
    if (! bilan.kickEntendu)
    {
        suivi.notes.push_back (noteSansKick);
        apresEquilibre();
        return;
    }

    const auto resume = resumeEquilibre (bilan.energies, bilan.relatifs);

    // Rounds 0, 1 and 2 may correct; when tour reaches 3 the readings serve only for the closing
    // note.
    if (bilan.nbCorrections == 0 || etape.tour >= 3)
    {
        suivi.notes.push_back (noteEquilibre (resume));
        apresEquilibre();
        return;
    }

    for (const auto& e : affinage.energiesPistes)
    {
        // The correction belongs to the group, so its tracks are asked for the same move.
        const double correction = bilan.corrections[(size_t) e.groupe];

        if (std::abs (correction) < 0.05)
            continue;

        // The last line of a Tranchel is the one wanted: preparerComparaison notes volumes in line
        // order, so the last one wins. A line may be inserted here, so the reference must not be
        // kept beyond this pass of the loop.
        auto& ligne = ligneDuTranchel (suivi.lignes, e.membre, LigneTranchel::Derniere, PlaceLigne::AvantSupplementaires,
                                       nouvelleLigneTranchel (e.piste, e.membre, raisonEquilibre));
        const double v = volumeCorrige (ligne.nouveau, correction);
        // The gain follows the move really made, which volumeCorrige may make different from the
        // correction, and must be updated before nouveau is overwritten. From -6 to -7.5 dB, it
        // drops by 1.5.
        ligne.gain += v - ligne.nouveau;
        ligne.nouveau = v;
        reglerParametre (e.membre, "volume", (float) v);
    }

    // These energies were measured at the old volumes and would distort the next round.
    for (auto& e : affinage.energiesPistes)
        e.energies.clear();

    ++etape.tour;
    etape.debutEtape = maintenant;
    suivi.statut = statutTourEquilibre (resume, etape.tour);
    notifier();
}

void ChefMix::apresEquilibre()
{
    lancerEtat (etatApresEquilibre (! places.tranchelParPiste.empty(), places.membreTranchelMaster > 0 || places.membreLargeonMaster > 0, places.membreCollane > 0));
}

void ChefMix::lancerEtat (int etat)
{
    // suivi.etat is not set here: that is left to the step being started, which may also find
    // nothing to do and pass straight on.
    switch (etat)
    {
        case EtatChef::EquilibreCompresseurs:
            etapeEquilibre();
            return;

        case EtatChef::NiveauKick:
            etapeNiveauKick();
            return;

        case EtatChef::EcouteMultrel:
            etapeMultrel();
            return;

        case EtatChef::CouleurLargeur:
            etapeCouleurLargeur();
            return;

        default:
            jassertfalse;   // the choosers give only the four states above
            return;
    }
}
