#pragma once

#include "DecodeurReference.h"

/** Ogg Opus decoded by Xiph's libopusfile at 48 kHz, read through FluxLecture: every link of a
    chained file, each by its own front left and right in the Vorbis order, as the library hands
    out its channels.

    Null when the file's first link does not open. Reference thread only. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurOpus (const juce::File& fichier);
