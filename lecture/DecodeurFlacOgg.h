#pragma once

#include "DecodeurReference.h"

/** FLAC in an Ogg container decoded by libFLAC's own Ogg decoder, read through FluxLecture: the
    file's first logical stream. The format is STREAMINFO's: a frame of another rate, channel
    count or sample size, or a damaged one, fails the read. Channels in FLAC's order, whose front
    left and right are always the first two.

    Null when the file holds no FLAC stream whose header decodes. Reference thread only. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurFlacOgg (const juce::File& fichier);
