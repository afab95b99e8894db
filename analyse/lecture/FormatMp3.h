#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "DecodeurReference.h"

/** MP3 (MPEG-1, 2 and 2.5, layers I to III) decoded by the system's libmpg123 behind the
    framework's reader interface, with the framework's format name and extension.

    Each reader owns one decoder handle, fed from the reader's own input stream, which it
    owns like the framework's readers. The output format is fixed by the first frame: float
    samples at the stream's own rate and channel count, never resampled; decoding stops where
    frames with another rate or channel count begin. A seekable stream is scanned once at opening for
    its exact length; one that cannot seek is read forward only, with the length its header
    or its size announces. */
class FormatMp3 final : public juce::AudioFormat
{
public:
    FormatMp3();

    juce::Array<int> getPossibleSampleRates() override    { return {}; }
    juce::Array<int> getPossibleBitDepths() override      { return {}; }
    bool canDoStereo() override                           { return true; }
    bool canDoMono() override                             { return true; }
    bool isCompressed() override                          { return true; }

    /** Null when the stream holds no decodable frame or no sample. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* flux, bool effacerFluxSiEchec) override;

    /** Reading only. */
    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override   { return nullptr; }

    static constexpr const char* nomFormat = "MP3 file";
};

/** The file through FormatMp3's reader, for the reference thread; null when it holds no MP3
    frame. Frames announced past the last one read as silence, as the reader gives them. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurMp3 (const juce::File& fichier);
