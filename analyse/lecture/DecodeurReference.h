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

    /** The file's channel count; the caller reads the first two. */
    virtual int canaux() const = 0;

    /** Sample frames the file announces: exact for most kinds, an estimate for a stream that
        states none (the caller only shows progress with it and bounds it). */
    virtual juce::int64 longueur() const = 0;

    /** The next frames of the first channel into gauche and, when droite is not null, of the
        second (the file has two or more channels then). Returns the frames written: n, fewer
        only where the samples end, -1 on a read or decoding error. Sizes nothing by what a
        header declares: the buffers it needs are those of one block, or one packet. */
    virtual int lire (float* gauche, float* droite, int n) = 0;
};
