#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** One reference file's samples as the reference thread reads them, whatever library decodes
    them. Made and used on the reference thread only; owns its file stream and its library
    handle, and frees both when deleted. */
class DecodeurReference
{
public:
    virtual ~DecodeurReference() = default;

    /** The file's sample rate as its header gives it, Hz. The caller checks it, and the channel
        count, against LectureReference's bounds before anything is sized by them. */
    virtual double frequence() const = 0;

    /** The file's channel count; the caller measures one, or the front left and right. */
    virtual int canaux() const = 0;

    /** Sample frames the file announces: exact for most kinds, an estimate for a stream that
        states none. The caller shows progress with it, and reads on to the samples' end. */
    virtual juce::int64 longueur() const = 0;

    /** The next frames of the front left channel into gauche and, when droite is not null, of
        the front right (the file has two or more channels then), by the channel order of the
        file's kind; the first two where it tells none. Returns the frames written: n, fewer
        only at the samples' real end (a file cut short ends there too), -1 when decoding stops
        before it: a read or decoding error, or a change of rate or channel count. Sizes nothing
        by what a header declares: the buffers it needs are those of one block, or one packet. */
    virtual int lire (float* gauche, float* droite, int n) = 0;
};

/** The k frames of two channels out of interleaved frames of `canaux` channels into gauche and,
    when droite is not null, droite: the one copy every decoder that hands out interleaved frames
    makes. */
inline void deentrelacer (const float* entrelaces, int canaux, int canalGauche, int canalDroit,
                          float* gauche, float* droite, int k) noexcept
{
    const auto c = (size_t) canaux;

    for (int i = 0; i < k; ++i)
        gauche[i] = entrelaces[(size_t) i * c + (size_t) canalGauche];

    if (droite != nullptr)
        for (int i = 0; i < k; ++i)
            droite[i] = entrelaces[(size_t) i * c + (size_t) canalDroit];
}
