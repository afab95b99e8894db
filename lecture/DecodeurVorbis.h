#pragma once

#include "DecodeurReference.h"

#include <utility>

/** Ogg Vorbis decoded by Xiph's libvorbisfile, read through FluxLecture: every link of a chained
    file, while the links keep the first one's rate and channel count (a link that changes them
    fails the read). Channels in Vorbis order: left, centre, right for three, five to eight.

    Null when the file's first link does not open. Reference thread only. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurVorbis (const juce::File& fichier);

/** The front left and right in the Vorbis channel order, which Opus's first mapping family
    shares; the first two where it defines none. */
std::pair<int, int> canauxAvantVorbis (int canaux) noexcept;
