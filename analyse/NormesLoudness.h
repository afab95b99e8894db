#pragma once

/** The loudness constants that come from the standards, each beside its source. The engine's
    gating and read-outs and the block sizes of MesureLoudness take them from here. */
namespace normesLoudness
{
    /** BS.1770-4, Annex 1, eq. 2: a loudness is -0.691 + 10 log10 of the summed mean squares. */
    constexpr double correction = -0.691;               // LU

    /** BS.1770-4, Annex 1: gating blocks of 400 ms that overlap by 75 %. */
    constexpr double dureeMomentaneeMs = 400.0;
    constexpr double recouvrementMomentane = 0.75;

    /** BS.1770-4, Annex 1: the absolute gate, and the relative gate below the loudness of the
        absolutely gated blocks. */
    constexpr double porteAbsolue = -70.0;              // LUFS
    constexpr double porteRelativeIntegree = -10.0;     // LU

    /** EBU Tech 3342: loudness range from short-term (3 s) blocks, with its relative gate and the
        spread between two percentiles of the gated values. */
    constexpr double dureeCourtTermeMs = 3000.0;
    constexpr double porteRelativePlage = -20.0;        // LU
    constexpr double percentileBasPlage = 0.10;
    constexpr double percentileHautPlage = 0.95;
}
