#pragma once

#include "DecodeurReference.h"

/** MP3 (MPEG-1, 2 and 2.5, layers I to III) decoded by the system's libmpg123, read through
    FluxLecture to the data's end: files glued end to end are one reading, at the first frame's
    rate and channel count. A later stream at another rate is converted by the engine's
    resampler; one of other channels gives its front left and right (its one channel twice); the
    Xing or Info frame that starts it is skipped. Only the first stream's encoder delay is
    trimmed. The length is the first header's word or an estimate from the file's size: the file
    is never walked before its first samples.

    Null when the file holds no decodable frame. Reference thread only. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurMp3 (const juce::File& fichier);
