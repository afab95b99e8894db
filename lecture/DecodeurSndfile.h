#pragma once

#include "DecodeurReference.h"
#include "SignatureAudio.h"

/** WAV (with RF64 and EXTENSIBLE), AIFF and AIFC, CAF (but ALAC, IMA4 and MP3) and FLAC decoded by
    libsndfile, read through FluxLecture. A WAV whose data chunk declares 0 bytes is read to the
    file's end, in whole frames.

    Null when libsndfile does not open the file, when the kind it finds is not the container
    its first bytes announced, or when its own report says that the header and the samples
    disagree (an AIFF whose samples it would place wrongly). Reference thread only. */
std::unique_ptr<DecodeurReference> ouvrirDecodeurSndfile (const juce::File& fichier, ConteneurAudio conteneur);
