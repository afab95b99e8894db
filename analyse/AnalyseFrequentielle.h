#pragma once

#include "Fft.h"
#include "Mesures.h"

#include <vector>

/** FFT size for an internal rate: 4096 x 2^r with r = lround (log2 (f / 48000)) clamped to
    -2..3, so the bin width stays near 11.7 Hz (1024 at 12 kHz ... 8192 at 96 kHz, 16384 at
    192 kHz). A rate not above 0 counts as 48 kHz. */
int tailleFftPour (double frequenceInterne) noexcept;

//==============================================================================
/** The spectral machinery of one measurement engine, shared by its mid and side signals:
    FFT size and hop, Hann window, the transform and its buffers and the live decay factor.
    The rings and the spectra stay with the engine; this object only turns one ring into one
    frame of power per bin.

    `preparer` allocates; `trameSpectre` never does. Single-threaded, like the engine. */
class Spectre
{
public:
    /** Sets N = tailleFftPour (f), the hop N/2, the window, the transform's plans and buffers,
        the decay factor exp (-(hop / f) / 3) (a 3 s time constant) and the length of the
        live peak ring, max (1, ceil (3 f / hop)) hops. */
    void preparer (double frequenceInterne);

    int tailleFft() const noexcept              { return transformee.taille(); }
    int sautFft() const noexcept                { return saut; }
    double frequence() const noexcept           { return frequenceInterne; }   // Hz
    double decroissance() const noexcept        { return facteurDecroissance; }
    int longueurAnneauCretes() const noexcept   { return longueurCretes; }     // hops, about 3 s

    /** One frame: the N samples of `anneau` starting at `positionFft` (the oldest, with
        wrap-around) times the window, transformed; for each bin i < N/2 (no Nyquist bin) the
        power is added to somme[i] and decroissant[i] = decroissant[i] x decroissance + power.
        `anneau` holds N floats, `somme` and `decroissant` N/2 doubles; a null `decroissant` is
        left out. No allocation. */
    void trameSpectre (const float* anneau, int positionFft, double* somme, double* decroissant) noexcept;

private:
    Fft transformee;
    int saut = 2048;
    double frequenceInterne = 48000.0;
    double facteurDecroissance = 0.95;
    int longueurCretes = 1;
    std::vector<float> fenetre;
};

//==============================================================================
/** Energy of a spectrum of tailleFft / 2 bins at `frequence` between two frequencies: the sum
    of bins max (1, floor (N bas / f + 0.5)) to min (floor (N haut / f + 0.5), N/2 - 1), 0 when
    the range is empty. The DC bin never counts. No allocation. */
double energieBande (const double* spectre, int tailleFft, double frequence, double basHz, double hautHz) noexcept;

/** Fills the band and defect fields of a record from summed (or decaying) mid and side spectra,
    each bin divided by `diviseur` (a frame count, or 1 for the decaying spectra):
    `bandes`, `bandesValides`, `basseLargeur`, `basMedium`, `presence`, `controlesValides`, and
    with two channels `largeurBandes` and `largeurBandesValides`. `spectreCote` is read only when
    `deuxCanaux` (it may then not be null). Empty spectra (silence) give the floors (-40 per
    band, -200 dB for the ratios, -60 per band width) and false flags, never NaN. A diviseur not
    above 0 leaves the record untouched. No allocation. */
void calculerBandes (Mesures& mesures, const double* spectreMilieu, const double* spectreCote,
                     int tailleFft, double frequence, bool deuxCanaux, double diviseur) noexcept;
