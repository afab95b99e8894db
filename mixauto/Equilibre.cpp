/*
 * Computes the gain, equalisation and compressor changes that bring the tracks of a mix to the
 * balance expected for a style, with French reasons and notes. A solver works through one list of
 * tracks in fixed steps: it sorts out which tracks can be adjusted, predicts their level after
 * equalisation, and corrects families or groups against an anchor. It then searches one common
 * offset that respects the kick and master targets, and writes the result. The steps share the
 * per-track working values and build on one another, so their order matters. The free functions at
 * the end supply the tables, level conversions and number formatting.
 */
#include "mixauto/Equilibre.h"

#include <algorithm>
#include <charconv>

// Offsets in dB that turn a band's flat level into its share of the loudness. calculerNiveaux
// applies them to follow the loudness through an equalisation, and volumePondere uses them the
// other way round to get back to a flat level.
const std::array<double, 6> ponderationBandes { -4.0, -0.5, 0.0, 0.5, 3.5, 4.0 };

// A -1 fills an unused family slot and is skipped by rangeeSpectre. The final flag selects the
// comparison in colorerGroupes: true judges the low-mid against the two lowest bands and leaves
// presence and air alone. Families in no row, such as kick, snare and hats, are not coloured.
const std::array<SpectreAppris, 3> spectresAppris {{
    { "musique", { Famille::InstrumentSolo, Famille::Accords, Famille::Autre },
      { -38.2, -17.4, -6.4, -2.5, -11.0, -26.5 }, false },
    { "voix", { Famille::Voix, Famille::Choeurs, -1 },
      { -40.0, -21.8, -6.9, -2.3, -9.2, -10.9 }, false },
    { "basse", { Famille::Basse, Famille::Sub, -1 },
      { -2.0, -5.1, -17.7, -39.9, -40.0, -40.0 }, true },
}};

namespace
{
    // Family (rows, Famille order) x style (columns, Style order 0..6), dB relative to the kick.
    constexpr double tableDecalages[12][7] = {
        {   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0 },     // Kick
        {   0.0,   0.0,  -2.0,  -3.0,   1.0,   1.0, -10.1 },     // CaisseClaire
        { -12.0, -12.0, -12.0, -12.0, -13.0, -13.0, -15.8 },     // Charleston
        {  -1.0,  -1.0,  -1.0,  -3.0,  -1.0,  -1.0,  -0.3 },     // Basse
        {  -1.0,  -1.0,  -1.0,  -6.0,  -2.0,  -3.0,  -0.3 },     // Sub
        {   2.0,   2.0,   1.0,   3.0,   3.0,   3.0,  -6.8 },     // Voix
        {  -5.0,  -5.0,  -5.0,  -2.0,  -4.0,  -4.0,  -6.8 },     // Choeurs
        {  -3.0,  -3.0,  -2.0,   0.0,  -3.0,   2.0,  -9.2 },     // InstrumentSolo
        {  -8.0,  -8.0,  -6.0,   0.0,  -6.0,   0.0,  -9.2 },     // Accords
        { -12.0, -12.0, -10.0, -10.0, -12.0, -12.0,  -9.2 },     // Effets
        {   0.0,   0.0,   0.0,  -2.0,   0.0,   0.0, -10.1 },     // BatterieComplete
        {  -6.0,  -6.0,  -6.0,  -3.0,  -6.0,  -5.0,  -9.2 },     // Autre
    };

    // Large enough that the std::min in gainPiste ignores it: it means that no kick ceiling
    // applies to the track.
    constexpr double sansBorne = 1000.0;
    constexpr double niveauAbsent = -200.0;
    const double lnDixSurDix = std::log (10.0) / 10.0;

    double enDb (double puissance) noexcept         { return 10.0 * std::log10 (std::max (puissance, 1e-20)); }
    // 10^(db/10) written as an exponential; the solver calls it for every adjustable track at each
    // step of its searches.
    double enPuissance (double db) noexcept         { return std::exp (db * lnDixSurDix); }

    /** Rounded to the half dB and kept on the range's own half-dB steps, so that a range whose
        ends are not multiples of 0.5 is never left by the rounding. */
    double gainDansPlage (double x, double bas, double haut) noexcept
    {
        // The range is shrunk inwards to half-dB steps: -11.3..5.7 becomes -11.0..5.5, so a wish
        // of 5.8 gives 5.5. A range that contains no half-dB step, such as 5.1..5.4, turns into
        // reversed bounds and the gain is 0; NaN bounds end there as well.
        const double basDemi = std::ceil (2.0 * bas) * 0.5, hautDemi = std::floor (2.0 * haut) * 0.5;

        if (! (basDemi <= hautDemi))
            return 0.0;

        return borner (arrondiDemiDouble (x), basDemi, hautDemi);
    }

    bool bandesFinies (const Mesures& m) noexcept
    {
        return std::all_of (m.bandes.begin(), m.bandes.end(), [] (double b) { return std::isfinite (b); });
    }

    float fini (float x) noexcept   { return std::isfinite (x) ? x : 0.0f; }

    EqPiste eqFini (const EqPiste& e) noexcept
    {
        return { fini (e.coupeBas), fini (e.boue), fini (e.presence), fini (e.air) };
    }

    /** A correction kept only beyond the intensity's threshold; raises capped, cuts not. */
    double corrigerSelonIntensite (double d, int intensite) noexcept
    {
        // Light intensity takes its 4 dB threshold off the correction: 6 gives 2, 9 gives 3 after
        // the cap, and -10 gives -6. The two others keep the whole value once past the threshold:
        // at medium intensity 1.4 gives 0, 1.6 stays 1.6, +8 is capped at 6 and -8 stays -8.
        switch (intensite)
        {
            case Intensite::Leger:  return std::abs (d) > 4.0 ? std::min (3.0, d - (d > 0.0 ? 4.0 : -4.0)) : 0.0;
            case Intensite::Fort:   return std::abs (d) > 0.5 ? std::min (6.0, d) : 0.0;
            default:                return std::abs (d) > 1.5 ? std::min (6.0, d) : 0.0;
        }
    }

    // Spectrum differences under 1.5 dB are ignored, so that a group already close to its target
    // keeps its equalisation.
    double sousSeuil (double x) noexcept    { return std::abs (x) < 1.5 ? 0.0 : x; }

    int rangeeSpectre (int famille) noexcept
    {
        for (size_t r = 0; r < spectresAppris.size(); ++r)
            for (int f : spectresAppris[r].familles)
                if (f >= 0 && f == famille)
                    return (int) r;

        return -1;
    }

    std::string joindre (const std::vector<std::string>& parties, const char* separateur)
    {
        std::string texte;

        for (const auto& p : parties)
        {
            if (! texte.empty())
                texte += separateur;

            texte += p;
        }

        return texte;
    }

    //==========================================================================
    /** Working values of one track. */
    struct Travail
    {
        // Two states are kept apart: a measured track counts in the loudness sum, while an
        // adjustable one can also be moved. A track that sounds like the whole mix, for instance,
        // is measured but not adjustable, and its power stays constant in the models.
        int famille = Famille::Autre;       // out-of-range families count as Autre
        bool mesuree = false;               // not a bus, valid and a finite loudness
        bool ajustable = false;
        bool mixEntier = false;
        EqPiste eqActuel;                   // finite copy of the strip's current values
        EqPiste eq;
        std::array<double, 6> effetActuel {}, effetEq {};
        double niveau = niveauAbsent;       // flat level after the proposed equalisation
        double loudnessEq = niveauAbsent;   // loudness after the proposed equalisation
        // The correction of the track's family or group alone; the common offset is added later,
        // in gainPiste.
        double gainBase = 0.0;
        // The highest gain that keeps this track's peak at or under the kick's target peak.
        double gainSousKick = sansBorne;
        double plageBas = -24.0, plageHaut = 12.0;
    };

    class Solveur
    {
    public:
        // The tracks and the mix measurement are held by reference and must outlive the solver.
        // Intensity and style are clamped here, so the later switches and table lookups receive
        // values in range. travail runs parallel to pistes: the same index means the same track in
        // both.
        Solveur (const std::vector<AnalysePiste>& p, const Mesures& mix, int intensiteDemandee, int styleDemande,
                 double master, double kick)
            : pistes (p), mesureMix (mix), intensite (std::clamp (intensiteDemandee, 0, 2)),
              style (std::clamp (styleDemande, 0, 6)), cibleMaster (master), cibleKick (kick),
              travail (p.size())
        {
        }

        ResultatEquilibre resoudre()
        {
            r.styleResolu = style != Style::Auto ? style : devinerStyle (pistes);
            r.indexSortie = pisteSortie (pistes);
            // Depends on the style asked for and not on the resolved one: in automatic mode the
            // learned targets apply, while styleResolu still serves the family tables and the
            // compressor.
            appris = style == Style::Auto || style == Style::TesReferences;

            classer();
            egaliser();

            if (appris)
                colorerGroupes();

            // With no anchor there is nothing to measure the rest against, so the result leaves
            // with its note and no changes. std::move is needed because r is a member: a plain
            // return would copy it.
            if (! equilibrerFamilles())
                return std::move (r);

            // Runs after equilibrerFamilles because it replaces the gains computed there; if it
            // gives up for lack of a kick, the family gains remain in force.
            if (appris)
                equilibrerGroupesAppris();

            // The models read loudnessEq, niveau and gainBase, so equalisation and balance must be
            // settled by now. The changes are written before the notes, since the last note
            // depends on whether there are any.
            preparerModeles();
            choisirDecalage();
            ecrireChangements();
            ecrireNotes();
            return std::move (r);
        }

    private:
        const std::vector<AnalysePiste>& pistes;
        const Mesures& mesureMix;
        const int intensite, style;
        const double cibleMaster, cibleKick;

        ResultatEquilibre r;
        std::vector<Travail> travail;
        bool appris = false;

        int ancre = -1;
        // Indexed by family 0..11. Adjustable tracks are never BusSortie, which keeps the index
        // inside these arrays. They are accumulated and not reset, so a solver serves for one run.
        std::array<double, 12> energieFamille {}, relatif {}, correction {};
        std::array<int, 12> pistesFamille {};

        double mixL = niveauAbsent, correctionSomme = 0.0, gainSortie = 0.0;
        bool ancreKick = false;

        // Constant parts of the level models: the tracks that are not adjusted.
        double puissanceAutres = 0.0;
        double poidsAutres = 0.0, creteAutres = 0.0, creteMaxAutres = niveauAbsent;

        //======================================================================
        void classer()
        {
            // Two passes are needed: the test for a track that sounds like the whole mix requires
            // the final count of measured tracks.
            int mesurees = 0;

            for (size_t i = 0; i < pistes.size(); ++i)
            {
                const auto& p = pistes[i];
                auto& t = travail[i];
                t.famille = (p.famille >= Famille::Kick && p.famille <= Famille::BusSortie) ? p.famille : Famille::Autre;
                t.mesuree = t.famille != Famille::BusSortie && p.mesure.valide && std::isfinite (p.mesure.loudness);
                t.plageBas = std::isfinite (p.plageBas) ? p.plageBas : -24.0;
                t.plageHaut = std::isfinite (p.plageHaut) ? p.plageHaut : 12.0;
                mesurees += t.mesuree ? 1 : 0;
            }

            const bool mixFini = std::isfinite (mesureMix.loudness);

            for (size_t i = 0; i < pistes.size(); ++i)
            {
                const auto& m = pistes[i].mesure;
                auto& t = travail[i];

                // A track at least as loud as the mix minus 1 dB, with bands that differ from the
                // mix by less than 3 dB on average, is taken for the mix itself. Example: mix at
                // -14, track at -14.5 and a mean difference of 2 dB. Such a track is left alone,
                // as moving it would move everything a second time. The test needs six measured
                // tracks.
                if (mesurees >= 6 && t.famille != Famille::BusSortie && m.valide && mixFini
                    && m.loudness >= mesureMix.loudness - 1.0)
                {
                    double ecart = 0.0;
                    for (size_t k = 0; k < 6; ++k)
                        ecart += std::abs (m.bandes[k] - mesureMix.bandes[k]);

                    t.mixEntier = ecart / 6.0 < 3.0;
                }

                // Finite bands are required because the level predictions add them up. The -60
                // limit sets aside tracks that are practically silent on this passage; they are
                // the ones that may follow the common offset later.
                t.ajustable = t.famille != Famille::BusSortie && ! t.mixEntier && m.valide && m.bandesValides
                           && bandesFinies (m) && std::isfinite (m.loudness) && m.loudness > -60.0;
            }
        }

        void calculerNiveaux (size_t i)
        {
            const auto& p = pistes[i];
            auto& t = travail[i];
            double sb = 0.0, sbp = 0.0, st = 0.0, stp = 0.0;

            for (size_t k = 0; k < 6; ++k)
            {
                const double b = enPuissance (p.mesure.bandes[k]);
                const double tk = enPuissance (p.mesure.bandes[k] + ponderationBandes[k]);
                // The measurement was made with the current equalisation in place, so only the
                // difference between the new and the old effect counts. Without a strip nothing
                // can change and the factor is 1.
                const double changement = p.tranchel ? enPuissance (t.effetEq[k] - t.effetActuel[k]) : 1.0;
                sb += b;
                sbp += b * changement;
                st += tk;
                stp += tk * changement;
            }

            // The ratio of the energy after to the energy before gives the change in dB, whatever
            // the absolute scale of the bands. If the energy sits in one band that the new
            // equalisation lowers by 2 dB, both levels drop by 2 dB. niveau uses the plain bands
            // and serves balance and peaks; loudnessEq uses the weighted ones and serves the total
            // volume.
            t.niveau = volumePondere (p.mesure) + enDb (sbp / std::max (sb, 1e-30));
            t.loudnessEq = p.mesure.loudness + enDb (stp / std::max (st, 1e-30));
        }

        void egaliser()
        {
            for (size_t i = 0; i < pistes.size(); ++i)
            {
                auto& t = travail[i];
                t.eqActuel = eqFini (pistes[i].eqActuel);
                // Set before the test so that a track that is not adjusted shows no difference
                // between old and new equalisation.
                t.eq = t.eqActuel;

                if (! t.ajustable)
                    continue;

                if (pistes[i].tranchel)
                {
                    t.eq = proposerEq (pistes[i]);
                    t.effetActuel = effetsEqSurBandes (t.eqActuel);
                    t.effetEq = effetsEqSurBandes (t.eq);
                }

                calculerNiveaux (i);
            }
        }

        /** Learned mode: moves the strips of each group of families towards its learned spectrum. */
        void colorerGroupes()
        {
            for (size_t rangee = 0; rangee < spectresAppris.size(); ++rangee)
            {
                const auto& cible = spectresAppris[rangee].cible;
                std::array<double, 6> G {};
                bool avecTranchel = false;

                for (size_t i = 0; i < pistes.size(); ++i)
                {
                    const auto& t = travail[i];

                    if (! t.ajustable || rangeeSpectre (t.famille) != (int) rangee)
                        continue;

                    const auto& bandes = pistes[i].mesure.bandes;
                    double sb = 0.0;
                    for (double b : bandes)
                        sb += enPuissance (b);

                    // Divides out the track's own band total and multiplies by its level, so a
                    // loud track shapes the group's spectrum more than a quiet one.
                    const double poids = enPuissance (t.niveau) / std::max (sb, 1e-30);
                    for (size_t k = 0; k < 6; ++k)
                        G[k] += enPuissance (t.effetEq[k] + bandes[k] - t.effetActuel[k]) * poids;

                    avecTranchel = avecTranchel || pistes[i].tranchel;
                }

                double total = 0.0;
                for (double g : G)
                    total += g;

                if (! avecTranchel || ! (total > 0.0))
                    continue;

                std::array<double, 6> g {};
                // Bands become shares of the group's total, limited to -40 dB, which is also the
                // lowest figure in the learned spectra.
                for (size_t k = 0; k < 6; ++k)
                    g[k] = std::max (enDb (G[k] / total), -40.0);

                double dBoue = 0.0, dPresence = 0.0, dAir = 0.0;

                if (spectresAppris[rangee].basse)
                {
                    dBoue = (cible[2] - std::max (cible[0], cible[1])) - (g[2] - std::max (g[0], g[1]));
                }
                else
                {
                    // Shapes are compared relative to band 3 and not in absolute terms. In the
                    // first row the target is -6.4 + 2.5 = -3.9; a group whose bands 2 and 3 are
                    // equal has 0, so dBoue is -3.9. Multiplied by 0.6 that is -2.34, and a bell
                    // at 0 ends at -2.5 dB.
                    dBoue = (cible[2] - cible[3]) - (g[2] - g[3]);
                    dPresence = (cible[4] - cible[3]) - (g[4] - g[3]);
                    // At the floor there is practically no top to compare, so the air shelf is not
                    // raised for a group that has none.
                    dAir = g[5] <= -39.0 ? 0.0 : (cible[5] - cible[3]) - (g[5] - g[3]);
                }

                for (size_t i = 0; i < pistes.size(); ++i)
                {
                    auto& t = travail[i];

                    if (! t.ajustable || ! pistes[i].tranchel || rangeeSpectre (t.famille) != (int) rangee)
                        continue;

                    // Only a part of the difference is applied, and the sum with the proposal of
                    // proposerEq is clamped again, so the two stages together cannot leave the
                    // range.
                    t.eq.boue = arrondiDemi (std::clamp ((double) t.eq.boue + 0.6 * sousSeuil (dBoue), -3.0, 2.0));

                    if (! spectresAppris[rangee].basse)
                    {
                        t.eq.presence = arrondiDemi (std::clamp ((double) t.eq.presence + 0.8 * sousSeuil (dPresence), -4.0, 4.0));
                        t.eq.air = arrondiDemi (std::clamp ((double) t.eq.air + 0.6 * sousSeuil (dAir), -3.0, 3.0));
                    }

                    // The predicted effect and both levels must follow the new settings, as the
                    // balance that comes next reads them.
                    t.effetEq = effetsEqSurBandes (t.eq);
                    calculerNiveaux (i);
                }
            }
        }

        /** Step of the family levels against the anchor; false when nothing plays. */
        bool equilibrerFamilles()
        {
            for (const auto& t : travail)
            {
                if (t.ajustable)
                {
                    // Tracks of one family are added as powers: two tracks at -20 dB count as one
                    // source at about -17 dB.
                    energieFamille[(size_t) t.famille] += enPuissance (t.niveau);
                    ++pistesFamille[(size_t) t.famille];
                }
            }

            // The first family in this order that plays becomes the anchor. Hats, backing vocals
            // and effects are not candidates.
            for (int f : { Famille::Kick, Famille::CaisseClaire, Famille::BatterieComplete, Famille::Sub, Famille::Basse,
                           Famille::Voix, Famille::InstrumentSolo, Famille::Accords, Famille::Autre })
            {
                if (energieFamille[(size_t) f] > 0.0)
                {
                    ancre = f;
                    break;
                }
            }

            if (ancre < 0)
            {
                r.notes.push_back ("Aucune piste écoutée ne joue sur ce passage : rien à régler.");
                return false;
            }

            // Taking off the anchor's own offset gives the level a kick would have. With a bass at
            // -18 dB as anchor and an offset of -1, the reference is -17, and a voice expected at
            // +2 should then stand at -15.
            const double reference = enDb (energieFamille[(size_t) ancre]) - decalageStyle (ancre, r.styleResolu);

            std::vector<std::string> noms;
            for (size_t i = 0; i < pistes.size(); ++i)
                if (travail[i].ajustable && travail[i].famille == ancre)
                    noms.push_back (pistes[i].nom);

            r.ancre = std::string (ancre == Famille::Kick ? "le kick" : nomFamille (ancre)) + " (" + joindre (noms, " + ") + ")";

            for (size_t f = 0; f < 12; ++f)
            {
                if (! (energieFamille[f] > 0.0))
                    continue;

                relatif[f] = enDb (energieFamille[f]) - reference;
                // The anchor keeps 0 and the others come to it. The difference is expected minus
                // measured, so a positive correction raises the family.
                correction[f] = (int) f == ancre ? 0.0
                                                 : corrigerSelonIntensite (decalageStyle ((int) f, r.styleResolu) - relatif[f], intensite);
            }

            for (auto& t : travail)
                t.gainBase = t.ajustable ? correction[(size_t) t.famille] : 0.0;

            return true;
        }

        /** Learned mode: the balance of the six groups, iterated on their shared energies. */
        void equilibrerGroupesAppris()
        {
            constexpr size_t nombreGroupes = GroupeEquilibre::nombre;
            // Each row holds where the energy of one group's tracks lands. Drum tracks spread over
            // several columns, as a snare's lows count with the kick, and that is why the groups
            // cannot be solved one by one.
            std::array<std::array<double, 6>, nombreGroupes> energies {};    // [group of the track][receiving group]
            std::array<bool, nombreGroupes> present {};

            for (size_t i = 0; i < pistes.size(); ++i)
            {
                const auto& t = travail[i];
                const int groupe = groupeFamille (t.famille);

                if (! t.ajustable || groupe < 0)
                    continue;

                const auto e = energiesGroupes (t.famille, pistes[i].mesure.bandes, t.niveau);
                present[(size_t) groupe] = true;

                for (size_t j = 0; j < nombreGroupes; ++j)
                    energies[(size_t) groupe][j] += e[j];
            }

            auto sommeGroupes = [&energies] (const std::array<double, nombreGroupes>& decalages)
            {
                std::array<double, nombreGroupes> s {};

                for (size_t g = 0; g < nombreGroupes; ++g)
                {
                    const double facteur = enPuissance (decalages[g]);
                    for (size_t j = 0; j < nombreGroupes; ++j)
                        s[j] += facteur * energies[g][j];
                }

                return s;
            };

            const auto s0 = sommeGroupes ({});

            // Without a kick the learned offsets have no reference, so the family gains already
            // computed are kept.
            if (! present[GroupeEquilibre::Kick] || ! (s0[GroupeEquilibre::Kick] > 0.0))
                return;

            // The kick group's offset stays 0; the others' low shares still move its sum.
            std::array<double, nombreGroupes> o {};

            // Each round computes the sums once, then moves each present group by 0.8 of its
            // remaining error. If a group received nothing but its own energy, an error of 10 dB
            // would shrink to 2, then 0.4. The damping and the repetition deal with the energy the
            // groups share, and the clamp stops a group that cannot reach its target from drifting
            // away.
            for (int iteration = 0; iteration < 60; ++iteration)
            {
                const auto s = sommeGroupes (o);

                for (size_t g = 1; g < nombreGroupes; ++g)
                    if (present[g] && s[g] > 0.0)
                        o[g] = std::clamp (o[g] + 0.8 * ((enDb (s[0]) + equilibreAppris ((int) g)) - enDb (s[g])), -30.0, 24.0);
            }

            // The threshold is applied after convergence; inside the loop it would stop groups
            // short of the balance. The kick's 0 passes through unchanged.
            for (auto& decalage : o)
                decalage = corrigerSelonIntensite (decalage, intensite);

            for (auto& t : travail)
            {
                const int groupe = groupeFamille (t.famille);
                t.gainBase = (t.ajustable && groupe >= 0) ? o[(size_t) groupe] : 0.0;
            }

            for (int f = 0; f < 12; ++f)
            {
                const auto groupe = (size_t) groupeFamille (f);
                // Taken from s0, the sums before any offset, because the reasons shown to the user
                // describe where the family stands now.
                relatif[(size_t) f] = enDb (s0[groupe]) - enDb (s0[GroupeEquilibre::Kick]);
                correction[(size_t) f] = o[groupe];
            }
        }

        //======================================================================
        double gainPiste (size_t i, double decalage) const noexcept
        {
            const auto& t = travail[i];
            // The track's range is applied last and therefore wins over the kick ceiling. The
            // result never decreases when decalage grows, which the searches in dichotomie rely
            // on.
            return borner (std::min (decalage + t.gainBase, t.gainSousKick), t.plageBas, t.plageHaut);
        }

        void preparerModeles()
        {
            double w = 0.0;

            for (size_t i = 0; i < pistes.size(); ++i)
            {
                const auto& m = pistes[i].mesure;
                auto& t = travail[i];

                if (t.mesuree)
                {
                    w += enPuissance (m.loudness);

                    if (! t.ajustable)
                        puissanceAutres += enPuissance (m.loudness);
                }

                // With a kick target of -6 dB and a track peaking at -2, the ceiling is -4 dB.
                // Kicks themselves are exempt, since their peak is set by the offset.
                if (std::isfinite (cibleKick) && t.famille != Famille::Kick && std::isfinite (m.crete))
                    t.gainSousKick = cibleKick - m.crete;

                // The master-peak entries of the tracks that are not adjusted do not move.
                if (! t.ajustable && t.famille != Famille::BusSortie && m.valide && std::isfinite (m.crete))
                {
                    // The same weighting as in creteMasterPrevue, done once here because these
                    // tracks receive no gain during the search.
                    const double niveau = volumePondere (m);

                    if (std::isfinite (niveau) && niveau >= -150.0)
                    {
                        const double poids = enPuissance (niveau);
                        poidsAutres += poids;
                        creteAutres += std::max (m.crete - niveau, 0.0) * poids;
                        creteMaxAutres = std::max (creteMaxAutres, m.crete);
                    }
                }
            }

            mixL = std::isfinite (mesureMix.loudness) ? mesureMix.loudness : enDb (w);
            // The tracks' powers do not add up exactly to the measured mix. If they sum to -12 dB
            // and the mix reads -13, every prediction is shifted by -1 dB. Without a usable mix
            // reading, mixL is the sum itself and the shift is practically 0.
            correctionSomme = mixL - enDb (std::max (w, 1e-30));

            // Without a master target the overall volume is to be kept, so the output track makes
            // up for what the balance alone changes, within -12..+6 dB and its own range.
            // volumePrevu needs mixL, correctionSomme and the kick ceilings, hence its place at
            // the end.
            if (! std::isfinite (cibleMaster) && r.indexSortie >= 0)
            {
                const auto& sortie = travail[(size_t) r.indexSortie];
                gainSortie = gainDansPlage (mixL - volumePrevu (0.0), std::max (sortie.plageBas, -12.0), std::min (sortie.plageHaut, 6.0));
            }
        }

        double volumePrevu (double decalage) const noexcept
        {
            // Starts from the constant power of the measured tracks that are not moved, then adds
            // the adjustable ones with the gain they would receive at this offset.
            double somme = puissanceAutres;

            for (size_t i = 0; i < pistes.size(); ++i)
                if (travail[i].ajustable)
                    somme += enPuissance (gainPiste (i, decalage) + travail[i].loudnessEq);

            return enDb (somme) + correctionSomme;
        }

        /** The energy-weighted crest factor plus 2 dB (6..24) on the summed level, never under the
            loudest single peak + 1 dB. */
        double creteMasterPrevue (double decalage) const noexcept
        {
            double poids = poidsAutres, cretes = creteAutres, creteMax = creteMaxAutres;

            for (size_t i = 0; i < pistes.size(); ++i)
            {
                const auto& t = travail[i];
                const double crete = pistes[i].mesure.crete;

                if (! t.ajustable || ! std::isfinite (crete))
                    continue;

                const double g = gainPiste (i, decalage);
                const double niveau = t.niveau + g;

                if (! std::isfinite (niveau) || niveau < -150.0)
                    continue;

                const double w = enPuissance (niveau);
                poids += w;
                // The crest factor is a difference between peak and level and does not depend on
                // the gain; only its weight w does.
                cretes += std::max (crete - t.niveau, 0.0) * w;
                creteMax = std::max (creteMax, crete + g);
            }

            if (! (poids > 0.0))
                return niveauAbsent;

            // Example: a summed level of -12 dB and a weighted crest of 10 give -12 + 12 = 0 dB.
            // If the loudest single peak is -3 dB, its limit of -2 is lower and 0 is kept.
            return std::max (creteMax + 1.0, enDb (poids) + std::clamp (cretes / poids + 2.0, 6.0, 24.0));
        }

        // Expects a condition that holds at low offsets and stops holding as the offset grows, and
        // closes in on the point where it changes. If it never holds the answer ends at -36, and
        // if it always holds at +30. Sixty halvings of a 66 dB span go far beyond the half-dB
        // precision used afterwards.
        template <typename Predicat>
        static double dichotomie (Predicat tient)
        {
            double bas = -36.0, haut = 30.0;

            for (int n = 0; n < 60; ++n)
            {
                const double milieu = (bas + haut) * 0.5;
                (tient (milieu) ? bas : haut) = milieu;
            }

            return (bas + haut) * 0.5;
        }

        void choisirDecalage()
        {
            // Holds the highest kick peak after its family correction. The starting value lies
            // below the -500 tested further down, so it also tells that no adjustable kick was
            // found.
            double creteKick = -1000.0;

            for (size_t i = 0; i < pistes.size(); ++i)
                if (travail[i].ajustable && travail[i].famille == Famille::Kick && std::isfinite (pistes[i].mesure.crete))
                    creteKick = std::max (creteKick, pistes[i].mesure.crete + travail[i].gainBase);

            auto creteSousPlafond = [this] (double o) { return cibleMaster > creteMasterPrevue (o); };
            // gainSortie is included so that the offset only has to make up what the output track
            // could not.
            auto volumeSousCible = [this] (double o) { return mixL > volumePrevu (o) + gainSortie; };

            ancreKick = std::isfinite (cibleKick) && creteKick > -500.0;
            double o = 0.0;

            if (ancreKick)
            {
                // A kick peaking at -4 dB with a target of -6 gives an offset of -2. If the
                // predicted master peak still exceeds its target, the master wins and the offset
                // is searched again from that side.
                o = cibleKick - creteKick;

                if (std::isfinite (cibleMaster) && creteMasterPrevue (o) > cibleMaster)
                    o = dichotomie (creteSousPlafond);
            }
            else
            {
                // Without a kick to aim at, the offset brings the peaks to the master target when
                // there is one, or else restores the mix's former volume.
                o = std::isfinite (cibleMaster) ? dichotomie (creteSousPlafond) : dichotomie (volumeSousCible);
            }

            r.decalage = arrondiDemiDouble (o);

            // The value is already a multiple of 0.5, so this catches a negative zero, and the
            // negated comparison catches NaN.
            if (! (std::abs (r.decalage) >= 0.5))
                r.decalage = 0.0;
        }

        //======================================================================
        std::string partieFamille (int f, double gain) const
        {
            const auto indice = (size_t) f;
            const std::string etiquette = f == Famille::Kick ? "kick" : (f == Famille::Autre ? "autres instruments" : nomFamille (f));
            const std::string nombre = pistesFamille[indice] >= 2 ? " (" + std::to_string (pistesFamille[indice]) + " pistes ensemble)" : "";

            // The cases go from the strongest reason to the weakest: the anchor, then a corrected
            // family, then one in place whose track moves anyway with the mix. The empty text
            // tells ecrireChangements to add no part.
            if (f == ancre)
                return "la référence du mix" + nombre;

            if (std::abs (correction[indice]) > 1e-9)
            {
                // In learned mode the figure comes from the table and the correction from
                // equilibreAppris. The table's last column repeats those figures, so both must be
                // changed together.
                const std::string attendu = appris
                    ? "dans les mix pros appris " + formaterGainEntier (decalageStyle (f, Style::TesReferences))
                    : "d'habitude " + formaterGainEntier (decalageStyle (f, r.styleResolu)) + " en " + nomStyle (r.styleResolu);

                return etiquette + nombre + " à " + formaterGainEntier (relatif[indice]) + " dB RMS du kick, " + attendu;
            }

            if (std::abs (gain) >= 0.5)
                return etiquette + " déjà à sa place (" + formaterGainEntier (relatif[indice]) + " dB RMS du kick)";

            return {};
        }

        static void partiesEq (std::vector<std::string>& parties, const EqPiste& nouveau, const EqPiste& actuel)
        {
            // These thresholds are the same as those of changeEq in ecrireChangements; if they
            // differed, a change could be listed without its explanation.
            if (std::abs (nouveau.coupeBas - actuel.coupeBas) > 0.5f)
            {
                const auto hz = formaterNombreVirgule (nouveau.coupeBas, 0);

                if (nouveau.coupeBas < actuel.coupeBas)
                    parties.push_back (nouveau.coupeBas < 20.5f ? std::string ("coupe-bas retiré (le sub revient)")
                                                                : "coupe-bas descendu à " + hz + " Hz (le sub revient)");
                else
                    parties.push_back ("coupe-bas " + hz + " Hz (grave inutile)");
            }

            if (std::abs (nouveau.boue - actuel.boue) > 0.01f)
                parties.push_back (formaterNombreVirgule (nouveau.boue, 1, true) + " dB vers 300 Hz"
                                   + (nouveau.boue < 0.0f ? " (la boue)" : " (du corps)"));

            if (std::abs (nouveau.presence - actuel.presence) > 0.01f)
                parties.push_back (formaterNombreVirgule (nouveau.presence, 1, true) + " dB vers 3,5 kHz"
                                   + (nouveau.presence < 0.0f ? " (moins dur)" : " (plus de présence)"));

            if (std::abs (nouveau.air - actuel.air) > 0.01f)
                parties.push_back (formaterNombreVirgule (nouveau.air, 1, true) + " dB d'air (10 kHz)");
        }

        void ecrireChangements()
        {
            auto& changements = r.changements;

            for (size_t i = 0; i < pistes.size(); ++i)
            {
                const auto& p = pistes[i];
                const auto& t = travail[i];

                if (! t.ajustable)
                    continue;

                // The exact gain is rounded only here, at the end, so that the searches work on a
                // smooth value.
                const double gain = gainDansPlage (gainPiste (i, r.decalage), t.plageBas, t.plageHaut);
                // A quarter of a dB of tolerance, half of a rounding step, keeps the remark away
                // from tracks that the ceiling barely touches.
                const bool limiteKick = std::isfinite (cibleKick) && t.famille != Famille::Kick
                                     && r.decalage + t.gainBase > t.gainSousKick + 0.25;
                const bool changeEq = p.tranchel
                                   && (std::abs (t.eq.boue - t.eqActuel.boue) > 0.01f || std::abs (t.eq.presence - t.eqActuel.presence) > 0.01f
                                       || std::abs (t.eq.air - t.eqActuel.air) > 0.01f || std::abs (t.eq.coupeBas - t.eqActuel.coupeBas) > 0.5f);
                // A compressor is proposed only on a strip where none is active, so the user's own
                // setting is not replaced.
                const auto comp = (p.tranchel && ! p.compActif) ? compresseurPropose (p, r.styleResolu, intensite) : PropositionComp {};

                if (std::abs (gain) < 0.5 && ! changeEq && ! comp.actif)
                    continue;

                std::vector<std::string> parties;

                if (auto famille = partieFamille (t.famille, gain); ! famille.empty())
                    parties.push_back (std::move (famille));

                if (changeEq)
                    partiesEq (parties, t.eq, t.eqActuel);

                if (limiteKick)
                    parties.push_back ("crête ramenée sous celle du kick (" + formaterNombreVirgule (cibleKick, 0) + " dB)");

                if (comp.actif)
                    parties.push_back ("comp " + formaterNombreVirgule (comp.ratio, 0) + ":1, attaque " + formaterNombreVirgule (comp.attaque, 0)
                                       + " ms, ~" + formaterNombreVirgule (comp.reductionVisee, 1) + " dB sur les coups");

                changements.push_back ({ (int) i, gain, joindre (parties, " · "), changeEq, changeEq ? t.eq : t.eqActuel, comp.actif, comp });
            }

            // Silent tracks follow the mix as a block.
            if (std::abs (r.decalage) >= 0.5)
            {
                for (size_t i = 0; i < pistes.size(); ++i)
                {
                    const auto& t = travail[i];

                    if (t.ajustable || t.famille == Famille::BusSortie || t.mixEntier || (int) i == r.indexSortie)
                        continue;

                    // A silent track has no family correction and no ceiling: it receives the
                    // plain offset, limited to its own range.
                    const double g = gainDansPlage (r.decalage, t.plageBas, t.plageHaut);

                    if (std::abs (g) >= 0.5)
                        changements.push_back ({ (int) i, g, "muette sur ce passage : suit le mix d'un bloc", false, t.eqActuel, false, {} });
                }
            }

            // The tracks that move most against the common offset, and EQ changes, come first.
            const double decalage = r.decalage;
            // With an offset of -3, a track at +1 scores 4, one at -3 with an equalisation change
            // scores 1, and one that merely follows scores 0. The stable sort keeps the tracks'
            // own order among equal scores.
            std::stable_sort (changements.begin(), changements.end(), [decalage] (const ChangementPiste& a, const ChangementPiste& b)
            {
                return std::abs (a.gain - decalage) + (a.eq ? 1.0 : 0.0) > std::abs (b.gain - decalage) + (b.eq ? 1.0 : 0.0);
            });

            // Added after the sort so that it stays last. gainSortie differs from 0 only when an
            // output track was found, so the index is valid here; without other changes there is
            // nothing to compensate.
            if (std::abs (gainSortie) > 1e-9 && ! changements.empty())
                changements.push_back ({ r.indexSortie, gainSortie,
                                         "garde le volume général du mix (pour comparer avant / après à volume égal)",
                                         false, EqPiste {}, false, {} });
        }

        void ecrireNotes()
        {
            // The same condition as in ecrireChangements, so that the notes announce that silent
            // tracks follow exactly when the offset is applied.
            const bool suit = std::abs (r.decalage) >= 0.5;

            for (size_t i = 0; i < pistes.size(); ++i)
            {
                const auto& t = travail[i];

                if ((int) i == r.indexSortie || t.ajustable)
                    continue;

                const auto& nom = pistes[i].nom;

                // The order matters: a bus or a whole-mix track is not adjustable either, and
                // would otherwise be described as silent.
                if (t.famille == Famille::BusSortie)
                    r.notes.push_back (nom + " : bus / sortie, pas touché");
                else if (t.mixEntier)
                    r.notes.push_back (nom + " : seule, elle sonne comme le mix entier (sans doute un bus ou une pile), pas touchée");
                else
                    r.notes.push_back (nom + (suit ? " : muette sur ce passage, suit le mix d'un bloc" : " : muette sur ce passage, pas touchée"));
            }

            if (suit)
            {
                const auto d = "Tout le mix " + formaterNombreVirgule (r.decalage, 1, true) + " dB d'un bloc : ";

                if (ancreKick)
                {
                    // Without a master target (only reachable through a direct call) the ceiling clause is left out.
                    r.notes.push_back (d + "le kick tape à " + formaterNombreVirgule (cibleKick, 0) + " dB, les autres pistes autour"
                                       + (std::isfinite (cibleMaster) ? ", le master sous " + formaterNombreVirgule (cibleMaster, 0) + " dB avant Collane et Crestol"
                                                                      : std::string()));
                }
                else if (! std::isfinite (cibleMaster))
                {
                    r.notes.push_back (d + "le même volume qu'avant");
                }
                else
                {
                    r.notes.push_back (d + "ses crêtes arrivent au master vers " + formaterNombreVirgule (cibleMaster, 0)
                                       + " dB, avant tout traitement (Collane et Crestol font le volume final)");
                }
            }

            if (r.changements.empty())
                r.notes.push_back ("Chaque famille est déjà à sa place par rapport au kick : rien à bouger.");
        }
    };
}

//==============================================================================
ResultatEquilibre equilibrer (const std::vector<AnalysePiste>& pistes, const Mesures& mesureMix,
                              int intensite, int style, double cibleMaster, double cibleKick)
{
    // One solver per call, because its sums are only ever added to. The temporary lives until the
    // end of this expression, so its references to the arguments stay valid.
    return Solveur (pistes, mesureMix, intensite, style, cibleMaster, cibleKick).resoudre();
}

double decalageStyle (int famille, int style) noexcept
{
    if (famille < 0 || famille > 11)
        return 0.0;

    // An unknown style falls to the nearest column, whereas an unknown family has already returned
    // 0.
    return tableDecalages[famille][std::clamp (style, 0, 6)];
}

double equilibreAppris (int groupe) noexcept
{
    switch (groupe)
    {
        case GroupeEquilibre::CaisseClaire: return -10.1;
        case GroupeEquilibre::Charleys:     return -15.8;
        case GroupeEquilibre::Basse:        return -0.3;
        case GroupeEquilibre::Voix:         return -6.8;
        case GroupeEquilibre::Musique:      return -9.2;
        default:                            return 0.0;
    }
}

double volumePondere (const Mesures& mesure) noexcept
{
    if (! std::isfinite (mesure.loudness))
        return niveauAbsent;

    // Without usable bands the weighting cannot be undone, so the loudness is returned with its
    // constant offset alone.
    if (! mesure.bandesValides || ! bandesFinies (mesure))
        return mesure.loudness + 0.691;

    double somme = 0.0;
    for (size_t k = 0; k < 6; ++k)
        somme += std::pow (10.0, (mesure.bandes[k] + ponderationBandes[k]) / 10.0);

    // Removes the band weighting from the loudness. For a track at -20 with its whole energy in
    // band 0 (0 dB, weight -4), the sum is -4 dB and the flat level -20 + 0.691 + 4 = -15.3. The
    // same loudness in band 5, weighted +4, gives -23.3.
    return mesure.loudness + 0.691 - 10.0 * std::log10 (std::max (somme, 1e-30));
}

std::array<double, 6> energiesGroupes (int famille, const std::array<double, 6>& bandes, double niveau) noexcept
{
    std::array<double, 6> e {};
    const int groupe = groupeFamille (famille);

    if (groupe < 0 || ! std::isfinite (niveau))
        return e;

    const double energie = std::pow (10.0, niveau / 10.0);

    // Relies on the order of the groups: the three drum groups come before Basse. From Basse on, a
    // track's whole energy belongs to its own group.
    if (groupe >= GroupeEquilibre::Basse)
    {
        e[(size_t) groupe] = energie;
        return e;
    }

    std::array<double, 6> p {};
    double somme = 0.0;

    for (size_t k = 0; k < 6; ++k)
    {
        p[k] = std::isfinite (bandes[k]) ? std::pow (10.0, bandes[k] / 10.0) : 0.0;
        somme += p[k];
    }

    // Turns the bands into fractions of their sum, so that the split depends on the spectrum's
    // shape and niveau alone sets the amount. A band that is not finite counts as empty.
    for (auto& part : p)
        part /= std::max (somme, 1e-30);

    // A snare with an energy of 0.1, 20 % of it in the two lowest bands, 70 % in the middle three
    // and 10 % at the top, gives 0.02 to the kick group, 0.07 to the snare group and 0.01 to the
    // hats group.
    e[GroupeEquilibre::Kick] = (p[0] + p[1]) * energie;

    // The kick's own mids and top are dropped: they would pull the snare and hats groups.
    if (groupe != GroupeEquilibre::Kick)
    {
        e[GroupeEquilibre::CaisseClaire] = (p[2] + p[3] + p[4]) * energie;
        e[GroupeEquilibre::Charleys] = p[5] * energie;
    }

    return e;
}

//==============================================================================
std::string formaterNombreVirgule (double x, int decimales, bool signe)
{
    if (! std::isfinite (x))
        x = 0.0;

    char tampon[64];
    // std::to_chars ignores the locale, so the decimal separator is a point on every system and
    // the replacement below can count on it. A number too long for the buffer is reported through
    // ec and becomes "0".
    const auto resultat = std::to_chars (tampon, tampon + sizeof (tampon), x, std::chars_format::fixed, std::clamp (decimales, 0, 17));
    std::string texte = resultat.ec == std::errc() ? std::string (tampon, resultat.ptr) : std::string ("0");

    std::replace (texte.begin(), texte.end(), '.', ',');

    // The sign is asked for where a change is shown: 2.5 with one decimal becomes "+2,5", and zero
    // becomes "+0,0".
    if (signe && texte.front() != '-')
        texte.insert (texte.begin(), '+');

    return texte;
}

std::string formaterGainEntier (double x)
{
    return formaterNombreVirgule (x, 0, true);
}
