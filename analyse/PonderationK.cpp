#include "PonderationK.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
    struct Coefficients
    {
        double b0, b1, b2, a1, a2;
    };

    // Bilinear transform of an analogue section at K = tan (pi f0 / f). Past Nyquist the tangent
    // changes sign; keeping the angle below pi/2 keeps K positive, so the section stays stable.
    double tangentePrewarp (double omega, double frequence) noexcept
    {
        const double angle = std::clamp (omega / frequence, 1e-9, 0.49 * std::numbers::pi);
        return std::tan (angle);
    }

    void ecrire (PonderationK& etage, const Coefficients& c) noexcept
    {
        for (auto& b : etage.canal)
        {
            b = {};
            b.b0 = c.b0;
            b.b1 = c.b1;
            b.b2 = c.b2;
            b.a1 = c.a1;
            b.a2 = c.a2;
        }
    }
}

void concevoirPonderationK (double frequence, PonderationK& plateau, PonderationK& passeHaut) noexcept
{
    Coefficients haut, bas;

    if (std::abs (frequence - 48000.0) < 0.5)
    {
        // BS.1770-4, tables 1 and 2 (48 kHz).
        haut = { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        bas = { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
    }
    else
    {
        if (! (frequence > 0.0))
            frequence = 48000.0;

        {
            // High shelf centred on 1681.97 Hz, +4 dB above it.
            const double K = tangentePrewarp (5284.078578647628, frequence);
            const double Vh = std::pow (10.0, 0.19999219269866736);
            const double Vb = std::pow (Vh, 0.4996667741545416);
            const double Q = 0.7071752369554196;
            const double a0 = 1.0 + K / Q + K * K;
            haut = { (Vh + Vb * K / Q + K * K) / a0,
                     2.0 * (K * K - Vh) / a0,
                     (Vh - Vb * K / Q + K * K) / a0,
                     2.0 * (K * K - 1.0) / a0,
                     (1.0 - K / Q + K * K) / a0 };
        }

        {
            // Second-order high-pass at 38.14 Hz.
            const double K = tangentePrewarp (119.8061151453059, frequence);
            const double Q = 0.5003270373238773;
            const double a0 = 1.0 + K / Q + K * K;
            bas = { 1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0 };
        }
    }

    ecrire (plateau, haut);
    ecrire (passeHaut, bas);
}
