#include "SignatureAudio.h"

#include <algorithm>
#include <cstring>

namespace
{
    bool commencePar (const std::uint8_t* octets, std::size_t n, std::size_t position, const char* motif) noexcept
    {
        const auto longueur = std::strlen (motif);
        return position + longueur <= n && std::memcmp (octets + position, motif, longueur) == 0;
    }

    constexpr std::size_t octetsSignature = 12;
}

std::uint64_t longueurTagId3 (const std::uint8_t* o, std::size_t n) noexcept
{
    // "ID3", version and revision (never 0xff), flags, then a size of four 7-bit bytes.
    if (n < 10 || ! commencePar (o, n, 0, "ID3") || o[3] == 0xff || o[4] == 0xff)
        return 0;

    std::uint64_t taille = 0;

    for (std::size_t i = 6; i < 10; ++i)
    {
        if ((o[i] & 0x80) != 0)
            return 0;

        taille = (taille << 7) | o[i];
    }

    const bool piedDePage = (o[5] & 0x10) != 0;
    return 10 + taille + (piedDePage ? 10 : 0);
}

ConteneurAudio conteneurAnnonce (const std::uint8_t* o, std::size_t n) noexcept
{
    if (n < octetsSignature)
        return ConteneurAudio::aucun;

    if ((commencePar (o, n, 0, "RIFF") || commencePar (o, n, 0, "RF64")) && commencePar (o, n, 8, "WAVE"))
        return ConteneurAudio::wav;

    if (commencePar (o, n, 0, "FORM") && (commencePar (o, n, 8, "AIFF") || commencePar (o, n, 8, "AIFC")))
        return ConteneurAudio::aiff;

    // The description chunk comes first: its rate (8 bytes), then the codec.
    if (commencePar (o, n, 0, "caff"))
    {
        if (! commencePar (o, n, 8, "desc"))
            return ConteneurAudio::caf;

        return commencePar (o, n, 28, "alac") ? ConteneurAudio::cafAlac
             : commencePar (o, n, 28, "ima4") ? ConteneurAudio::cafIma4
             : commencePar (o, n, 28, ".mp3") ? ConteneurAudio::cafMp3
                                              : ConteneurAudio::caf;
    }

    if (commencePar (o, n, 0, "fLaC"))
        return ConteneurAudio::flac;

    // The first page's first packet follows its header of 27 bytes and its segment table.
    if (commencePar (o, n, 0, "OggS"))
    {
        const auto paquet = n > 26 ? 27 + (std::size_t) o[26] : n;

        if (commencePar (o, n, paquet, "\x01vorbis"))
            return ConteneurAudio::oggVorbis;

        if (commencePar (o, n, paquet, "OpusHead"))
            return ConteneurAudio::oggOpus;

        return ConteneurAudio::ogg;
    }

    if (commencePar (o, n, 4, "ftyp"))
        return ConteneurAudio::iso;

    // 12 bits of sync, then the MPEG version bit and a layer of 0; an MP3 frame has a layer.
    if (o[0] == 0xff && (o[1] & 0xf6) == 0xf0)
        return ConteneurAudio::adts;

    return ConteneurAudio::aucun;
}

ConteneurTrouve trouverConteneur (const std::function<std::size_t (std::uint64_t, std::uint8_t*, std::size_t)>& lire,
                                  std::uint64_t tailleFichier)
{
    std::uint8_t debut[octetsEntete] {};
    const auto n = std::min (lire (0, debut, sizeof (debut)), sizeof (debut));
    const auto conteneur = conteneurAnnonce (debut, n);

    if (conteneur != ConteneurAudio::aucun)
        return { conteneur, 0 };

    // Taggers put an ID3v2 tag in front of FLAC and of ADTS (radio rips); an MP3's own decoder
    // skips its tag, and nothing else is looked for there.
    const auto tag = longueurTagId3 (debut, n);

    if (tag == 0 || tag >= tailleFichier || tailleFichier - tag < octetsSignature)
        return {};

    std::uint8_t apres[octetsSignature] {};
    const auto m = std::min (lire (tag, apres, sizeof (apres)), sizeof (apres));
    const auto derriere = conteneurAnnonce (apres, m);

    if (derriere == ConteneurAudio::flac || derriere == ConteneurAudio::adts)
        return { derriere, tag };

    return {};
}

ConteneurAudio reconnaitreConteneur (const std::function<std::size_t (std::uint64_t, std::uint8_t*, std::size_t)>& lire,
                                     std::uint64_t tailleFichier)
{
    return trouverConteneur (lire, tailleFichier).conteneur;
}
