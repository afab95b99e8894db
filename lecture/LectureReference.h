#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "analyse/ResultatLecture.h"

/** A reference file decoded and measured whole, and what such a reading may end in. The
    reading itself runs in the reader program (lecteur/), which the host's reference thread
    starts for each file: no decoder ever runs in the host's process. */
struct LectureReference : ReglesLecture
{
    /** What one reading gives. */
    using Resultat = ResultatLecture;

    /** Decodes and measures a file IN THE CALLING PROCESS: the reader program's body, and the
        unit tests' and the fuzzer's way in. `continuer` is called in every read loop, before
        each block of tailleBloc samples, with the progress so far (0..1), and returns false to
        stop. Opens only regular files: a FIFO, a device or a socket would block the open or the
        reads. Never throws; what it allocates is bounded by the file's rate and two channels,
        and otherwise by the libraries' own parsing of the file, which the reader program's
        limits bound. */
    static Resultat mesurerDansCeProcessus (const juce::File& fichier, const std::function<bool (float)>& continuer);
};
