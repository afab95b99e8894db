#include "Fft.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

namespace
{
    /** The plans of each power of two, made on first use and never destroyed: engines on
        several threads share them, and none may go while another runs it. */
    struct CachePlans
    {
        std::mutex verrou;
        fftw_plan complexes[31] {};
        fftw_plan reels[31] {};
    };

    CachePlans& cache()
    {
        static auto* c = []
        {
            // The planner is one per process, shared with any other code of the host that plans:
            // the library's own lock covers them too, ours only our calls.
            fftw_make_planner_thread_safe();
            return new CachePlans();
        }();

        return *c;
    }

    double* allouer (size_t doubles)
    {
        auto* p = fftw_alloc_real (doubles);

        if (p == nullptr)
            throw std::bad_alloc();

        return p;
    }
}

void Fft::Liberer::operator() (double* p) const noexcept
{
    fftw_free (p);
}

Fft::Fft() noexcept = default;
Fft::~Fft() = default;
Fft::Fft (Fft&&) noexcept = default;
Fft& Fft::operator= (Fft&&) noexcept = default;

void Fft::preparer (int taille)
{
    int puissance = 2, log2 = 1;

    while (puissance < taille && puissance < (1 << 30))
    {
        puissance *= 2;
        ++log2;
    }

    n = 0;
    planComplexe = planReel = nullptr;

    // fftw_malloc's alignment, the same for every buffer: the plans run on any of them.
    const auto t = (size_t) puissance;
    entree.reset (allouer (t));
    complexe.reset (allouer (2 * t));
    resultat.reset (allouer (2 * t));

    auto* in = reinterpret_cast<fftw_complex*> (complexe.get());
    auto* out = reinterpret_cast<fftw_complex*> (resultat.get());

    {
        auto& c = cache();
        const std::lock_guard<std::mutex> l (c.verrou);

        if (c.complexes[log2] == nullptr)
            c.complexes[log2] = fftw_plan_dft_1d (puissance, in, out, FFTW_FORWARD, FFTW_ESTIMATE);

        if (c.reels[log2] == nullptr)
            c.reels[log2] = fftw_plan_dft_r2c_1d (puissance, entree.get(), out, FFTW_ESTIMATE);

        if (c.complexes[log2] == nullptr || c.reels[log2] == nullptr)
            throw std::bad_alloc();

        planComplexe = c.complexes[log2];
        planReel = c.reels[log2];
    }

    // ESTIMATE plans never write the arrays they were made on; start from zeros all the same.
    for (size_t i = 0; i < t; ++i)
        entree[i] = 0.0;

    for (size_t i = 0; i < 2 * t; ++i)
        complexe[i] = resultat[i] = 0.0;

    n = puissance;
}

void Fft::fft (double* reel, double* imaginaire) noexcept
{
    if (n < 2)
        return;

    double* z = complexe.get();

    for (int i = 0; i < n; ++i)
    {
        z[2 * i] = reel[i];
        z[2 * i + 1] = imaginaire[i];
    }

    fftw_execute_dft (planComplexe, reinterpret_cast<fftw_complex*> (z),
                      reinterpret_cast<fftw_complex*> (resultat.get()));

    const double* x = resultat.get();

    for (int i = 0; i < n; ++i)
    {
        reel[i] = x[2 * i];
        imaginaire[i] = x[2 * i + 1];
    }
}

void Fft::transformerReel() noexcept
{
    if (n < 2)
        return;

    fftw_execute_dft_r2c (planReel, entree.get(), reinterpret_cast<fftw_complex*> (resultat.get()));
}

void remplirFenetreHann (float* fenetre, int n) noexcept
{
    if (n == 1)
    {
        fenetre[0] = 1.0f;
        return;
    }

    for (int i = 0; i < n; ++i)
        fenetre[i] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (n - 1)));
}
