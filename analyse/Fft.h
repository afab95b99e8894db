#pragma once

#include <memory>

struct fftw_plan_s;

/** Forward transform X[k] = sum of x[m] e^(-j 2 pi k m / N) through FFTW (double precision),
    on plans made once per size and kept for the whole process.

    FFTW's planner is not thread-safe: plans are made under one lock, in `preparer` only, with
    FFTW_ESTIMATE and no wisdom of our own, so a size always gets the same plan. Running a plan
    on this object's own aligned buffers is thread-safe and allocates nothing. */
class Fft
{
public:
    Fft() noexcept;
    ~Fft();
    Fft (Fft&&) noexcept;
    Fft& operator= (Fft&&) noexcept;

    /** Sizes the buffers and finds the plans for `taille` points (a power of two, at least 2;
        anything else is rounded up to one). Allocates and may take the planner's lock: call it
        from preparation, never from the audio path. Throws std::bad_alloc when FFTW cannot. */
    void preparer (int taille);

    int taille() const noexcept                 { return n; }

    /** Complex transform of `taille()` points in place, on separate real and imaginary arrays
        (copied through the aligned buffers). No allocation. Does nothing before `preparer`. */
    void fft (double* reel, double* imaginaire) noexcept;

    /** The real input of `transformerReel`: `taille()` aligned doubles, to be filled by the caller. */
    double* entreeReelle() noexcept             { return entree.get(); }

    /** Transform of the real input: bins 0 .. N/2 as (real, imaginary) pairs in `sortie()`.
        Half the work of a complex transform. No allocation. Does nothing before `preparer`. */
    void transformerReel() noexcept;

    /** Interleaved (real, imaginary) bins of the last transform. */
    const double* sortie() const noexcept       { return resultat.get(); }

private:
    struct Liberer { void operator() (double* p) const noexcept; };
    using Tampon = std::unique_ptr<double[], Liberer>;

    int n = 0;
    fftw_plan_s* planComplexe = nullptr;   // owned by the process-wide cache
    fftw_plan_s* planReel = nullptr;
    Tampon entree, complexe, resultat;
};

/** Hann window of n points: entry i = 0.5 - 0.5 cos (2 pi i / (n - 1)), computed in double,
    stored as float (a single point is 1). No allocation. */
void remplirFenetreHann (float* fenetre, int n) noexcept;
