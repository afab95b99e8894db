#pragma once

#include <vector>

/** Radix-2 in-place forward transform X[k] = sum of x[m] e^(-j 2 pi k m / N), on twiddles
    computed once per size: `cosinus` / `sinus` entry K - 1 + i holds cos / sin (-pi i / K)
    for each stage size K = 1, 2, 4 ... < N and i < K. */
class Fft
{
public:
    /** Sizes the twiddles for `taille` points (a power of two, at least 2; anything else is
        rounded up to one). Allocates: call it from preparation, not from the audio path. */
    void preparer (int taille);

    int taille() const noexcept                 { return n; }

    /** Transforms `taille()` points in place (bit reversal, then butterflies). No allocation.
        Does nothing before `preparer`. */
    void fft (double* reel, double* imaginaire) const noexcept;

private:
    int n = 0;
    std::vector<double> cosinus, sinus;
};

/** Hann window of n points: entry i = 0.5 - 0.5 cos (2 pi i / (n - 1)), computed in double,
    stored as float (a single point is 1). No allocation. */
void remplirFenetreHann (float* fenetre, int n) noexcept;
