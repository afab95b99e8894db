#pragma once

#include "DecodeurReference.h"
#include "SignatureAudio.h"

/** AAC (LC, and HE-AAC where the library's decoder does it) and ALAC, in an M4A/MP4 file, an
    ADTS stream (also behind an ID3v2 tag) or, ALAC, IMA4 ADPCM and MP3, a CAF file, decoded by
    the system's FFmpeg libraries, read through FluxLecture from where the gate found the
    container. These are opened on the first call, and only then: the module does not link them.

    Null when the file cannot be decoded, whatever the reason: the libraries missing or of another
    version, a container other than MP4's or ADTS, no audio stream, a first audio stream in
    another codec (in a CAF, another than its description names), a header that does not parse, a first frame that does not decode. Only the
    first audio stream is read; the encoder's delay and padding are not part of the samples. A
    mono HE-AAC stream stays mono unless it carries parametric stereo.
    Never opens another file than this one, whatever the file names in it. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurFfmpeg (const juce::File& fichier, ConteneurTrouve conteneur);

/** The same, with the gate run on the file first: the tests' way in. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurFfmpeg (const juce::File& fichier);
