#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** A reference file as each decoding library reads it, through its read and seek callbacks:
    buffered, since the libraries read headers a few bytes at a time. Positions count from
    `debut` (the byte after a tag the gate skipped), so that the library never sees what comes
    before. A failed read of the disk is remembered, so that it is not taken for the end of the
    file. Reference thread only. */
class FluxLecture
{
public:
    FluxLecture (const juce::File& fichier, std::uint64_t debut = 0);

    bool ouvert() const noexcept            { return pret; }
    const juce::File& fichier() const noexcept   { return nom; }

    /** Bytes from debut to the file's end. */
    std::int64_t taille() const noexcept    { return longueur; }
    std::int64_t position();

    /** Up to n bytes; fewer at the end, or when the disk fails (see enPanne). */
    std::int64_t lire (void* destination, std::int64_t n);

    /** Like lseek: SEEK_SET, SEEK_CUR or SEEK_END; the new position, or -1. A position past the
        end is allowed: reads from there find the end, as a header pointing beyond the file should. */
    std::int64_t chercher (std::int64_t decalage, int origine);

    bool enPanne() const noexcept           { return panne; }

private:
    juce::File nom;
    juce::FileInputStream flux;
    juce::BufferedInputStream tampon;
    std::int64_t base = 0, longueur = 0;
    bool pret = false, panne = false;

    JUCE_DECLARE_NON_COPYABLE (FluxLecture)
};
