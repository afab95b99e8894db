#include "Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

void Fft::preparer (int taille)
{
    int puissance = 2;

    while (puissance < taille && puissance < (1 << 30))
        puissance *= 2;

    n = puissance;
    cosinus.assign ((size_t) n, 0.0);
    sinus.assign ((size_t) n, 0.0);

    for (int k = 1; k < n; k *= 2)
    {
        for (int i = 0; i < k; ++i)
        {
            const double angle = -std::numbers::pi * i / k;
            cosinus[(size_t) (k - 1 + i)] = std::cos (angle);
            sinus[(size_t) (k - 1 + i)] = std::sin (angle);
        }
    }
}

void Fft::fft (double* reel, double* imaginaire) const noexcept
{
    if (n < 2)
        return;

    for (int i = 0, j = 0; i < n - 1; ++i)
    {
        if (i < j)
        {
            std::swap (reel[i], reel[j]);
            std::swap (imaginaire[i], imaginaire[j]);
        }

        int b = n / 2;

        while (j >= b)
        {
            j -= b;
            b /= 2;
        }

        j += b;
    }

    const double* c = cosinus.data();
    const double* s = sinus.data();

    // Groups outside, twiddles inside: the same butterflies, walked through memory in order.
    for (int k = 1; k < n; k *= 2)
    {
        const double* wr = c + (k - 1);
        const double* wi = s + (k - 1);

        for (int debut = 0; debut < n; debut += 2 * k)
        {
            double* ar = reel + debut;
            double* ai = imaginaire + debut;
            double* br = ar + k;
            double* bi = ai + k;

            for (int i = 0; i < k; ++i)
            {
                const double tr = br[i] * wr[i] - bi[i] * wi[i];
                const double ti = br[i] * wi[i] + bi[i] * wr[i];
                br[i] = ar[i] - tr;
                bi[i] = ai[i] - ti;
                ar[i] += tr;
                ai[i] += ti;
            }
        }
    }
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
