#pragma once

#include "DecodeurReference.h"

#include <utility>

/** Ogg Vorbis decoded by Xiph's libvorbisfile, read through FluxLecture: every link of a chained
    file, at the first link's rate (a later link at another rate is converted by the engine's
    resampler, and one it cannot convert fails the read). Each link's front left and right in
    the Vorbis channel order: left, centre, right for three, five to eight.

    Null when the file's first link does not open. Reference thread only. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurVorbis (const juce::File& fichier);

/** The front left and right in the Vorbis channel order, which Opus's first mapping family
    shares; the first two where it defines none. */
std::pair<int, int> canauxAvantVorbis (int canaux) noexcept;
