#pragma once

#include <juce_core/juce_core.h>

#include "analyse/Mesures.h"
#include "mixauto/EgalisationPiste.h"

/** The journal file of the auto-mix: its JSON pieces, its place and its writing. Message thread
    (the writing is synchronous: a few kilobytes at each proposal). */

//==============================================================================
/** {"coupeBas", "boue", "presence", "air"}. */
juce::var objetEq (const EqPiste& eq);

/** {"valide", "lufs", "crete", "bandes", "secondes"}; a level that is not finite is null, the six
    bands are written whatever bandesValides says. */
juce::var objetMesures (const Mesures& m);

/** The user's "KOLMERI_JOURNAL_MIX" when set and not empty (a relative path counts from the
    current folder), else the file under the per-user application-data folder. An invalid file
    when that folder is unknown: no journal is written then. */
juce::File cheminJournal();

/** Writes the journal object as multi-line JSON, UTF-8 without byte-order mark, CR LF line ends.
    The text goes to a hidden temporary file beside the target, which replaces the target only
    once every byte is written and flushed: a failure or a crash never leaves half a journal.
    Missing parent folders are created. False when the target was not replaced (the previous
    file is then as it was); nothing is written for a value that is not an object. */
bool ecrireFichierJournal (const juce::var& journal, const juce::File& fichier);
