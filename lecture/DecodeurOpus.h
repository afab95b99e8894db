#pragma once

#include "DecodeurReference.h"

/** Ogg Opus decoded by Xiph's libopusfile at 48 kHz, read through FluxLecture: every link of a
    chained file, while the links keep the first one's channel count (a link that changes it
    fails the read). Channels in Vorbis order, as the library hands them out.

    Null when the file's first link does not open. Reference thread only. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurOpus (const juce::File& fichier);
