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
    caf,        // caff, of any codec but those below
    cafAlac,    // caff whose description (its first chunk) names ALAC
    cafIma4,    // caff whose description names IMA4 ADPCM
    cafMp3,     // caff whose description names MPEG Layer III
    flac,       // fLaC, also behind an ID3v2 tag
    ogg,        // OggS, of a codec other than those below (FLAC)
    oggVorbis,  // OggS whose first packet is a Vorbis identification header
    oggOpus,    // OggS whose first packet is an Opus one
    iso,        // an ISO base-media file: "ftyp" at offset 4 (M4A, MP4)
    adts        // an AAC stream of ADTS frames: sync 0xFFF with layer 0, also behind an ID3v2 tag
};

/** A container, and the byte where it starts: past an ID3v2 tag, or 0. */
struct ConteneurTrouve
{
    ConteneurAudio conteneur = ConteneurAudio::aucun;
    std::uint64_t debut = 0;
};

/** Bytes taken by an ID3v2 tag at the start of `octets` (its header, its frames and its
    footer), 0 when they do not start with one; needs the tag's 10 header bytes. */
std::uint64_t longueurTagId3 (const std::uint8_t* octets, std::size_t n) noexcept;

/** The container that the bytes at the start of a file announce; needs 12 bytes, fewer is
    none. An Ogg or a CAF file's codec needs its first packet or chunk in `octets` (the first
    octetsEntete bytes); without them it is told as plain ogg or caf. Not past a tag: see
    reconnaitreConteneur. */
ConteneurAudio conteneurAnnonce (const std::uint8_t* octets, std::size_t n) noexcept;

/** Bytes that conteneurAnnonce may look at: an Ogg page's header with its longest segment table,
    and the packet's magic. */
constexpr std::size_t octetsEntete = 27 + 255 + 8;

/** The file's container: from its first bytes, or for FLAC and ADTS from those after an ID3v2
    tag whose size the file holds. `lire` reads up to n bytes at a position and returns how many
    it read. Two reads at most, whatever the file says. */
ConteneurTrouve trouverConteneur (const std::function<std::size_t (std::uint64_t position, std::uint8_t* destination,
                                                                   std::size_t n)>& lire,
                                  std::uint64_t tailleFichier);

/** trouverConteneur's container alone. */
ConteneurAudio reconnaitreConteneur (const std::function<std::size_t (std::uint64_t position, std::uint8_t* destination,
                                                                      std::size_t n)>& lire,
                                     std::uint64_t tailleFichier);
