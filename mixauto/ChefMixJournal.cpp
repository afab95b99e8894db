/*
 * Builds a JSON object from the state of the run and saves it. construireJournal gathers the
 * tracks, the proposed changes, the siblings' listens and the overall settings into
 * conclusions.journal; ecrireJournal writes that object, so it has to be called after. The object
 * stays in memory because the multiband step adds its own results to it and saves again. Several
 * values that were not measured or do not apply are written as empty ones.
 */
#include "ChefMix.h"

#include "mixauto/Equilibre.h"
#include "mixauto/JournalFichier.h"
#include "mixauto/OutilsMix.h"
#include "mixauto/Vocabulaire.h"

#include <cmath>

// The journal of the run: one JSON file describing what the engine heard and what it proposed.
// Rebuilt at each proposal, so the file always describes the last one; never read back.

using kolmeri::reseau::objetVar;

namespace
{
    /** Track i of the companion's array, void when there is none. */
    juce::var pisteTable (const juce::var& pistes, int i)
    {
        if (const auto* tableau = pistes.getArray(); tableau != nullptr && i >= 0 && i < tableau->size())
            return (*tableau)[i];

        return {};
    }
}

//==============================================================================
void ChefMix::construireJournal (const std::vector<AnalysePiste>& analyses, const ResultatEquilibre& equilibre,
                                 const Mesures* reference)
{
    juce::Array<juce::var> tableauPistes;

    // Entry i of analyses describes track i of places.pistes: the id and the name come from the
    // table, the rest from the analysis. If the table's list is shorter, pisteTable gives a void
    // value and those two fields stay empty.
    for (size_t i = 0; i < analyses.size(); ++i)
    {
        const auto& a = analyses[i];
        const auto piste = pisteTable (places.pistes, (int) i);

        tableauPistes.add (objetVar ({ { "piste", piste.getProperty ("piste", {}) },
                                       { "nom", piste.getProperty ("nom", {}) },
                                       { "fader", a.fader },
                                       { "nomComplet", utf8 (a.nomComplet) },
                                       { "plageBas", a.plageBas },
                                       { "plageHaut", a.plageHaut },
                                       { "famille", juce::String::fromUTF8 (nomFamille (a.famille)) },
                                       { "tranchel", a.tranchel },
                                       { "eqActuel", objetEq (a.eqActuel) },
                                       { "mesures", objetMesures (a.mesure) } }));
    }

    juce::Array<juce::var> tableauProposition;

    // c.piste is an index in the same list. A change without EQ writes an empty "eq", which tells
    // it apart from an EQ that was proposed.
    for (const auto& c : equilibre.changements)
        tableauProposition.add (objetVar ({ { "nom", pisteTable (places.pistes, c.piste).getProperty ("nom", {}) },
                                            { "gain", c.gain },
                                            { "eq", c.eq ? objetEq (c.eqPropose) : juce::var() },
                                            { "raison", utf8 (c.raison) } }));

    // One fresh copy of the member table for every listen (a member may have left since).
    const auto liste = processeur.leader() != nullptr ? processeur.leader()->listeMembres() : std::vector<kolmeri::reseau::InfoMembre>();
    juce::Array<juce::var> tableauEcoutes;

    for (const auto& [membre, ecoute] : ecoutesFreres.resultatsEcoute)
    {
        // A member that has left gives null: its listen is still written, with an empty plug-in
        // name. Without a leader the list is empty, so the same happens to each listen.
        const auto* m = chercherMembre (liste, membre);
        const auto plugin = m != nullptr ? m->plugin : juce::String();

        int index = -1;
        // nomPourMembre receives index to fill in; if it stays at -1, or passes the end of
        // famillesPistes, the family is left empty.
        const auto nom = nomPourMembre (membre, index);
        const bool indexValide = index >= 0 && (size_t) index < conclusions.famillesPistes.size();
        const auto instrument = ecoutesFreres.instrumentsEcoute.find (membre);

        tableauEcoutes.add (objetVar ({ { "plugin", plugin },
                                        { "nom", utf8 (nom) },
                                        { "famille", indexValide ? juce::String::fromUTF8 (nomFamille (conclusions.famillesPistes[(size_t) index])) : juce::String() },
                                        { "instrument", instrument != ecoutesFreres.instrumentsEcoute.end() ? instrument->second : juce::String() },
                                        { "ecoute", ecoute } }));
    }

    const auto date = juce::Time (juce::Time::currentTimeMillis()).toISO8601 (true);

    // mixOrigine is NaN until the first window ends, and JSON has no such number, hence the empty
    // value in its place. A null reference is written the same way.
    conclusions.journal = objetVar ({ { "date", date },
                          { "modeVoix", processeur.lireModeVoix() },
                          { "style", juce::String::fromUTF8 (nomStyle (equilibre.styleResolu)) },
                          { "intensite", suivi.intensite },
                          { "mixOrigine", std::isfinite (entendu.mixOrigine) ? juce::var (entendu.mixOrigine) : juce::var() },
                          { "collane", places.membreCollane > 0 },
                          { "crestol", places.membreCrestol > 0 },
                          { "cible", (double) processeur.lireCibleLufs() },
                          { "ancre", utf8 (equilibre.ancre) },
                          { "decalage", equilibre.decalage },
                          { "plugins", listePluginsJournal() },
                          { "reference", reference != nullptr ? objetMesures (*reference) : juce::var() },
                          { "mix", objetMesures (entendu.mesureMix) },
                          { "pistes", tableauPistes },
                          { "proposition", tableauProposition },
                          { "ecoutes", tableauEcoutes },
                          { "tonalite", utf8 (suivi.tonalite) } });
}

void ChefMix::ecrireJournal()
{
    // lancerEcoute resets the journal to a void value, so until a proposal has rebuilt it there is
    // nothing to save and the file on disk is not touched.
    if (! conclusions.journal.isObject())
        return;

    // Nothing to report: a journal that could not be written leaves the previous one as it was.
    ecrireFichierJournal (conclusions.journal, cheminJournal());
}

// Lists the members present at the time of the call, whether or not the run used them.
juce::var ChefMix::listePluginsJournal() const
{
    juce::Array<juce::var> plugins;

    for (const auto& m : membres())
        plugins.add (objetVar ({ { "plugin", m.plugin }, { "piste", m.piste }, { "role", m.role } }));

    return plugins;
}
