// The containers told by a file's first bytes: each offered kind, its near misses, and the
// ID3v2 tag that may stand in front of a FLAC stream.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::string_literals;

#include "lecture/SignatureAudio.h"

namespace
{
    using namespace std::string_view_literals;

    ConteneurAudio reconnaitre (const std::string& octets)
    {
        const auto lire = [&] (std::uint64_t position, std::uint8_t* destination, std::size_t n) -> std::size_t
        {
            if (position >= octets.size())
                return 0;

            const auto k = std::min (n, octets.size() - (size_t) position);
            std::copy_n (octets.data() + position, k, destination);
            return k;
        };

        return reconnaitreConteneur (lire, octets.size());
    }

    /** An ID3v2.4 tag header announcing `taille` bytes of frames (synch-safe), with `drapeaux`. */
    std::string tagId3 (std::uint32_t taille, char drapeaux = 0)
    {
        std::string t = "ID3\x04\x00"s;
        t += drapeaux;

        for (int decalage = 21; decalage >= 0; decalage -= 7)
            t += (char) ((taille >> decalage) & 0x7f);

        return t;
    }
}

TEST (SignatureAudio, conteneursEtQuasiConteneurs)
{
    const std::string suite (64, '\x11');

    struct Cas { std::string octets; ConteneurAudio attendu; };
    const Cas cas[] = {
        { "RIFF\x24\x00\x00\x00WAVEfmt "s, ConteneurAudio::wav },
        { "RF64\xff\xff\xff\xffWAVEds64"s, ConteneurAudio::wav },
        { "RIFF\x24\x00\x00\x00" "AVI LIST"s, ConteneurAudio::aucun },
        { "RIFX\x24\x00\x00\x00WAVEfmt "s, ConteneurAudio::aucun },
        { "FORM\x00\x00\x10\x00" "AIFFCOMM"s, ConteneurAudio::aiff },
        { "FORM\x00\x00\x10\x00" "AIFCFVER"s, ConteneurAudio::aiff },
        { "FORM\x00\x00\x10\x00" "8SVXVHDR"s, ConteneurAudio::aucun },
        { "caff\x00\x01\x00\x00" "desc"s, ConteneurAudio::caf },
        { "fLaC\x00\x00\x00\x22\x10\x00\x10\x00"s, ConteneurAudio::flac },
        { "OggS\x00\x02\x00\x00\x00\x00\x00\x00"s, ConteneurAudio::ogg },
        { "OggS\x00\x02"s + std::string (20, '\0') + "\x01\x1e\x01vorbis"s, ConteneurAudio::oggVorbis },
        { "OggS\x00\x02"s + std::string (20, '\0') + "\x01\x13OpusHead"s, ConteneurAudio::oggOpus },
        { "OggS\x00\x02"s + std::string (20, '\0') + "\x02\x13\x00OpusHead"s, ConteneurAudio::oggOpus },   // two segments
        { "OggS\x00\x02"s + std::string (20, '\0') + "\x01\x33\x7f" "FLAC"s, ConteneurAudio::ogg },
        { "caff\x00\x01\x00\x00" "desc\x00\x00\x00\x00\x00\x00\x00\x20@\xe5\x88\x80\x00\x00\x00\x00" "alac"s, ConteneurAudio::cafAlac },
        { "caff\x00\x01\x00\x00" "desc\x00\x00\x00\x00\x00\x00\x00\x20@\xe5\x88\x80\x00\x00\x00\x00" "ima4"s, ConteneurAudio::cafIma4 },
        { "caff\x00\x01\x00\x00" "desc\x00\x00\x00\x00\x00\x00\x00\x20@\xe5\x88\x80\x00\x00\x00\x00" ".mp3"s, ConteneurAudio::cafMp3 },
        { "caff\x00\x01\x00\x00" "desc\x00\x00\x00\x00\x00\x00\x00\x20@\xe5\x88\x80\x00\x00\x00\x00" "lpcm"s, ConteneurAudio::caf },
        { "\x00\x00\x00\x20" "ftypM4A \x00\x00"s, ConteneurAudio::iso },
        { "\xff\xf1\x50\x80\x02\x1f\xfc\x00\x00\x00\x00\x00"s, ConteneurAudio::adts },   // MPEG-4
        { "\xff\xf9\x50\x80\x02\x1f\xfc\x00\x00\x00\x00\x00"s, ConteneurAudio::adts },   // MPEG-2
        { "\xff\xfb\x90\x64\x00\x00\x00\x00\x00\x00\x00\x00"s, ConteneurAudio::aucun },  // an MP3 frame
        { "\xff\xf3\xe4\x75\x00\x00\x00\x00\x00\x00\x00\x00"s, ConteneurAudio::aucun },
        { ".snd\x00\x00\x00\x18\x00\x00\x00\x00"s, ConteneurAudio::aucun },
        { "Creative Voice File\x1a"s, ConteneurAudio::aucun },
        { "RIFF\x24\x00\x00\x00WAV"s, ConteneurAudio::aucun },   // cut inside the signature
        { ""s, ConteneurAudio::aucun },
    };

    for (const auto& c : cas)
        EXPECT_EQ (reconnaitre (c.octets + (c.octets.size() >= 12 ? suite : "")), c.attendu) << c.octets;
}

TEST (SignatureAudio, flacDerriereUnTagId3)
{
    const std::string flac = "fLaC\x00\x00\x00\x22\x10\x00\x10\x00"s + std::string (40, '\0');
    const std::string wav = "RIFF\x24\x00\x00\x00WAVEfmt "s + std::string (40, '\0');
    const std::string corps (300, 'x');

    EXPECT_EQ (reconnaitre (tagId3 (300) + corps + flac), ConteneurAudio::flac);
    EXPECT_EQ (reconnaitre (tagId3 (290, 0x10) + corps + flac), ConteneurAudio::flac);       // with its footer
    EXPECT_EQ (reconnaitre (tagId3 (299) + corps + flac), ConteneurAudio::aucun);            // one byte off
    EXPECT_EQ (reconnaitre (tagId3 (300) + corps + wav), ConteneurAudio::aucun);             // only FLAC and ADTS there
    EXPECT_EQ (reconnaitre (tagId3 (0x0fffffff) + corps + flac), ConteneurAudio::aucun);     // past the file
    EXPECT_EQ (reconnaitre (tagId3 (300) + corps + "fLaC"), ConteneurAudio::aucun);          // cut short
    EXPECT_EQ (reconnaitre (tagId3 (300) + corps), ConteneurAudio::aucun);

    // ADTS too, from the byte after the tag.
    const std::string adts = "\xff\xf1\x50\x80\x02\x1f\xfc\x00\x00\x00\x00\x00"s;
    EXPECT_EQ (reconnaitre (tagId3 (300) + corps + adts), ConteneurAudio::adts);
    EXPECT_EQ (reconnaitre (tagId3 (299) + corps + adts), ConteneurAudio::aucun);
    const auto trouve = trouverConteneur ([&] (std::uint64_t p, std::uint8_t* o, std::size_t n)
                                          {
                                              const auto octets = tagId3 (300) + corps + adts;
                                              const auto k = p < octets.size() ? std::min (n, octets.size() - p) : 0;
                                              std::copy_n (octets.data() + p, k, o);
                                              return k;
                                          }, 310 + adts.size());
    EXPECT_EQ (trouve.debut, 310u);

    // A size byte with its top bit set is no synch-safe size.
    auto faux = tagId3 (300);
    faux[9] = (char) 0x80;
    EXPECT_EQ (reconnaitre (faux + corps + flac), ConteneurAudio::aucun);
    EXPECT_EQ (longueurTagId3 (reinterpret_cast<const std::uint8_t*> (faux.data()), faux.size()), 0u);
    EXPECT_EQ (longueurTagId3 (reinterpret_cast<const std::uint8_t*> ("ID3\x04\x00\x10\x00\x00\x01\x00"), 10), 10u + 128u + 10u);
}
