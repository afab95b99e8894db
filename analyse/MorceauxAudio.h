#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The chunk list of a RIFF or RF64 WAVE file, or of a FORM AIFF or AIFC file, walked as the
    framework's readers walk it, before any of them sees the file.

    Those readers size some buffers by a chunk's declared length before they compare it with
    the file (a few kilobytes may claim 4 GB), and the WAV reader's walk of a list of labels
    never ends when the list claims more than its file holds. So every chunk but the data chunk
    ("data", "SSND") that claims more bytes than remain gets a correction: its size field reads
    as what the file holds (in a WAV, even: that reader adds a pad byte to an odd size). An
    AIFF "MARK" or "COMT" chunk that counts more entries than it can hold reads as a chunk of
    no known kind. The readers' walks then meet the same chunks at the same places, and read
    what a chunk does hold as before. The data chunk keeps its size: the decoder bounds what it
    reads by the file's length. */
struct MorceauxAudio
{
    /** Four bytes of the file to read differently. */
    struct Correction
    {
        juce::int64 position;
        std::array<juce::uint8, 4> octets;
    };

    std::vector<Correction> corrections;
    bool aiffADesDonnees = false;       // the AIFF walk met "SSND" before anything stopped it
    bool abandonne = false;             // `continuer` returned false
};

/** Walks the chunks of the stream's bytes, from its position 0 to its total length. Reads only
    chunk headers, through setPosition and read; the stream's own notion of its position is
    never relied on. `continuer` is called with 0 before each chunk and stops the walk when it
    returns false. Anything that is not one of these containers has no correction. */
MorceauxAudio parcourirMorceaux (juce::InputStream& flux, const std::function<bool (float)>& continuer);

//==============================================================================
/** A file as the readers should see it: its own bytes, except the corrected ones. Positions,
    length and exhaustion are the file stream's own, so a reader walks it as it walks the file. */
class FluxCorrige final : public juce::InputStream
{
public:
    FluxCorrige (std::unique_ptr<juce::FileInputStream> fichier, std::vector<MorceauxAudio::Correction> corrections);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int octets) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;

private:
    const std::unique_ptr<juce::FileInputStream> fichier;
    std::vector<MorceauxAudio::Correction> corrections;     // sorted by position

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FluxCorrige)
};
