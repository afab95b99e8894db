#pragma once

// FLAC and Ogg Vorbis for the tests' and benchmarks' fixtures: the plug-in's framework is built
// without codecs of its own.

#include <juce_audio_formats/juce_audio_formats.h>

#include <sndfile.h>

#include <vector>

namespace essai
{
    /** FLAC or Ogg Vorbis written by libsndfile behind the framework's writer interface (the
        plug-in's framework has no codec of its own). The samples are kept until the writer is
        deleted, then encoded onto its stream. Quality index q is Vorbis quality q / 10. */
    class FormatSndfile : public juce::AudioFormat
    {
    public:
        FormatSndfile (const char* nom, const char* extension, int formatSf)
            : juce::AudioFormat (nom, juce::StringArray (extension)), genre (formatSf) {}

        juce::Array<int> getPossibleSampleRates() override    { return {}; }
        juce::Array<int> getPossibleBitDepths() override      { return { 16, 24 }; }
        bool canDoStereo() override                           { return true; }
        bool canDoMono() override                             { return true; }
        juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool) override    { return nullptr; }

        using juce::AudioFormat::createWriterFor;
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* flux, double frequence, unsigned int canaux, int bits,
                                                  const juce::StringPairArray&, int qualite) override
        {
            return new Ecrivain (flux, getFormatName(), frequence, canaux, bits, genre, qualite);
        }

    private:
        struct Ecrivain : juce::AudioFormatWriter
        {
            Ecrivain (juce::OutputStream* flux, const juce::String& nom, double frequence, unsigned int canaux, int bits,
                      int g, int q)
                : juce::AudioFormatWriter (flux, nom, frequence, canaux, (unsigned int) bits), genre (g), qualite (q)
            {
                usesFloatingPointData = true;
            }

            bool write (const int** echantillons, int n) override
            {
                // The framework hands float data through int pointers when usesFloatingPointData.
                for (int i = 0; i < n; ++i)
                    for (unsigned int c = 0; c < numChannels; ++c)
                        entrelaces.push_back (reinterpret_cast<const float*> (echantillons[c])[i]);

                return true;
            }

            ~Ecrivain() override
            {
                const juce::TemporaryFile temporaire;
                const int sous = genre == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : bitsPerSample == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
                SF_INFO info {};
                info.samplerate = (int) sampleRate;
                info.channels = (int) numChannels;
                info.format = genre | sous;

                if (auto* sf = sf_open (temporaire.getFile().getFullPathName().toRawUTF8(), SFM_WRITE, &info))
                {
                    // Samples past full scale clip, as the framework's writers do; libFLAC refuses
                    // them, and the write would end there without a word.
                    sf_command (sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);

                    if (genre == SF_FORMAT_OGG)
                    {
                        double q = juce::jlimit (0.0, 1.0, qualite * 0.1);
                        sf_command (sf, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof q);
                    }

                    sf_writef_float (sf, entrelaces.data(), (sf_count_t) (entrelaces.size() / numChannels));
                    sf_close (sf);

                    juce::MemoryBlock octets;
                    temporaire.getFile().loadFileAsData (octets);
                    output->write (octets.getData(), octets.getSize());
                }
            }

            int genre, qualite;
            std::vector<float> entrelaces;
        };

        int genre;
    };

    struct FormatFlac : FormatSndfile     { FormatFlac() : FormatSndfile ("FLAC file", ".flac", SF_FORMAT_FLAC) {} };
    struct FormatVorbis : FormatSndfile   { FormatVorbis() : FormatSndfile ("Ogg-Vorbis file", ".ogg", SF_FORMAT_OGG) {} };
}
