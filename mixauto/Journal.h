#pragma once

#include <string>
#include <string_view>

/** The plain parts of the run's journal file: where it lives and how its text is laid out.
    Pure; the engine builds the JSON and writes the file on the message thread. */

//==============================================================================
/** When set and not empty: the full path of the journal file, chosen by the user. */
constexpr const char* variableJournal = "KOLMERI_JOURNAL_MIX";

/** The journal's place under the per-user application-data folder, "/"-separated. */
constexpr const char* cheminRelatifJournal = "Kolmeri/Vernalux/mix-auto-derniere-ecoute.json";

/** The text with every line end as CR LF: a lone LF becomes CR LF, an existing CR LF pair is
    kept as it is, a lone CR is left alone. Bytes are copied unchanged otherwise (UTF-8 safe). */
std::string finsDeLigneCrLf (std::string_view texte);
