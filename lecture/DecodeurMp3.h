#pragma once

#include "DecodeurReference.h"

/** MP3 (MPEG-1, 2 and 2.5, layers I to III) decoded by the system's libmpg123, read through
    FluxLecture. The output format is fixed by the first frame: float samples at the stream's
    own rate and channel count, never resampled; frames with another rate or channel count fail
    the read. The length is the header's word or an estimate from the file's size: the file is
    never walked before its first samples.

    Null when the file holds no decodable frame. Reference thread only. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurMp3 (const juce::File& fichier);
