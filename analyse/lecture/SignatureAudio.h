#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

/** The audio containers a reference file may be, told by its first bytes alone, before any
    decoder sees the file: each decoder parses only what this lets through. */
enum class ConteneurAudio
{
    aucun,      // none of those below: an MP3 by its name, or refused
    wav,        // RIFF or RF64 with WAVE
    aiff,       // FORM with AIFF or AIFC
    caf,        // caff
    flac,       // fLaC, also behind an ID3v2 tag
    ogg,        // OggS
    iso,        // an ISO base-media file: "ftyp" at offset 4 (M4A, MP4)
    adts        // an AAC stream of ADTS frames: sync 0xFFF with layer 0
};

/** Bytes taken by an ID3v2 tag at the start of `octets` (its header, its frames and its
    footer), 0 when they do not start with one; needs the tag's 10 header bytes. */
std::uint64_t longueurTagId3 (const std::uint8_t* octets, std::size_t n) noexcept;

/** The container that the bytes at the start of a file announce; needs 12 bytes, fewer is
    none. Not past a tag: see reconnaitreConteneur. */
ConteneurAudio conteneurAnnonce (const std::uint8_t* octets, std::size_t n) noexcept;

/** The file's container: from its first 12 bytes, or for FLAC from the 12 after an ID3v2 tag
    whose size the file holds. `lire` reads up to n bytes at a position and returns how many it
    read. Two reads at most, whatever the file says. */
ConteneurAudio reconnaitreConteneur (const std::function<std::size_t (std::uint64_t position, std::uint8_t* destination,
                                                                      std::size_t n)>& lire,
                                     std::uint64_t tailleFichier);
