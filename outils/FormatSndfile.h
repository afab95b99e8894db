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
                juce::MemoryOutputStream memoire;
                SF_VIRTUAL_IO io {};
                io.get_filelen = [] (void* m) -> sf_count_t { return (sf_count_t) static_cast<juce::MemoryOutputStream*> (m)->getDataSize(); };
                io.seek = [] (sf_count_t o, int d, void* m) -> sf_count_t
                {
                    auto& s = *static_cast<juce::MemoryOutputStream*> (m);
                    const auto base = d == SEEK_SET ? 0 : d == SEEK_CUR ? s.getPosition() : (juce::int64) s.getDataSize();
                    s.setPosition (base + o);
                    return (sf_count_t) s.getPosition();
                };
                io.read = [] (void*, sf_count_t, void*) -> sf_count_t { return 0; };
                io.write = [] (const void* p, sf_count_t n, void* m) -> sf_count_t
                {
                    return static_cast<juce::MemoryOutputStream*> (m)->write (p, (size_t) n) ? n : 0;
                };
                io.tell = [] (void* m) -> sf_count_t { return (sf_count_t) static_cast<juce::MemoryOutputStream*> (m)->getPosition(); };

                const int sous = genre == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : bitsPerSample == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
                SF_INFO info {};
                info.samplerate = (int) sampleRate;
                info.channels = (int) numChannels;
                info.format = genre | sous;

                if (auto* sf = sf_open_virtual (&io, SFM_WRITE, &info, &memoire))
                {
                    if (genre == SF_FORMAT_OGG)
                    {
                        double q = juce::jlimit (0.0, 1.0, qualite * 0.1);
                        sf_command (sf, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof q);
                    }

                    sf_writef_float (sf, entrelaces.data(), (sf_count_t) (entrelaces.size() / numChannels));
                    sf_close (sf);
                    output->write (memoire.getData(), memoire.getDataSize());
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
