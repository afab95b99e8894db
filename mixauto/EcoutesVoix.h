#pragma once

#include "mixauto/Propositions.h"
#include "mixauto/Tonalite.h"

#include <string>
#include <vector>

/** The proposal lines and notes made from what the voice siblings heard while the auto-mix
    listened: the pitch corrector's key for every voice, the denoiser's and the gate's settings.
    Pure: the engine gathers each sibling's record from the link, these functions decide.
    Message thread, once per proposal. Texts are UTF-8. */

//==============================================================================
/** One pitch corrector on a named track that is neither a bus nor an output. */
struct JustelEntendu
{
    int membre = 0;
    std::string nom;                    // the track name shown
    int famille = 11;                   // Famille of its track
    bool aRendu = false;                // its listen finished with a result
    HistogrammeVoix histogramme;        // what it heard (all zero when unreadable)
    bool gammeChangee = false;          // the user already set Key or Scale
    bool vitesseChangee = false;        // ... Retune Speed
    bool humanizeChange = false;        // ... Humanize
};

/** The finished listen of a denoiser or a gate, as far as the proposal reads it. */
struct EcouteFrere
{
    int membre = 0;
    std::string nom;                    // the track name shown
    bool aRendu = false;                // a result is there (for a denoiser: an object)
    bool aErreur = false;
    std::string erreur;
    std::vector<ReglageParametre> reglages;     // in published order
    std::string resume;
};

/** What the voice siblings add to a proposal, in the order made. */
struct ResultatEcoutesVoix
{
    std::vector<LigneProposition> lignes;
    std::vector<std::string> notes;
    int nbJustel = 0, nbSouflan = 0, nbPortane = 0;
    std::string tonalite;               // the key, when found surely; else empty
};

/** One key for every voice (the Justels on voice or backing-vocal tracks), and one line per
    voice that the user has not already set entirely. Bus and output tracks are skipped silently. */
void proposerJustels (const std::vector<JustelEntendu>& justels, int intensite, ResultatEcoutesVoix& resultat);

/** A denoiser's settings become a line; a missing or failed listen leaves it neutral with a note. */
void proposerSouflan (const EcouteFrere& ecoute, ResultatEcoutesVoix& resultat);

/** A gate's settings become a line, only on a voice, a snare or toms (famille, toms);
    apresDebruiteur: it listened after the track's denoiser. */
void proposerPortane (const EcouteFrere& ecoute, int famille, bool toms, bool apresDebruiteur, ResultatEcoutesVoix& resultat);
