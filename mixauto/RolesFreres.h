#pragma once

#include "mixauto/Appariement.h"
#include "mixauto/ParametresFreres.h"

#include <string>
#include <vector>

/** The role plug-ins on the tracks before the whole mix is heard again: which sibling gets which
    values for its track's family and the intensity, which ones are asked to listen, and which
    are left alone. Pure: the engine reads the siblings, sends what this returns, and keeps the
    values it overwrites so that a stop or an undo gives them back. */

//==============================================================================
/** One listed member as the role step sees it. */
struct FrereRole
{
    MembreVu membre;
    int famille = 0;                    // Famille of its track
    bool duMaster = false;              // the master's glue, clipper or stereo tool, wherever it sits
    LecteurParametre lire;              // its published values (NaN when missing)
};

/** What to do with one member. A member that is left alone entirely gets no instruction. */
struct ConsigneRole
{
    int numero = 0;

    /** Sent in order, once every one of them is published and its value kept. */
    std::vector<Reglage> reglages;

    /** The "instrument" of its listen request once set; empty for none. */
    std::string instrument;

    /** The denoiser on the same track whose listen must end first; 0 to ask at once. */
    int souflanAttendu = 0;

    /** Asked to listen with "voix": at once when there is nothing to set (the pitch corrector),
        else once its settings went out (the denoiser). */
    bool ecouteVoix = false;

    /** Goes into the voice lists as soon as its settings are chosen, even if it is not set. */
    bool voixLumivo = false;
    bool voixSifflan = false;

    /** Changed by the user, so not touched; the text says so. Empty otherwise. */
    std::string remarque;
};

/** One instruction per member that is set, asked to listen or remarked upon, in list order. */
std::vector<ConsigneRole> planifierRoles (const std::vector<FrereRole>& freres, int intensite);

/** A resonance suppressor's starting point on a track of this family, in sending order ("mode",
    "resonances", "bas" in Hz, "haut", "retrait"); empty for a bus or the output, left as they are. */
std::vector<Reglage> reglagesResonel (int famille);
