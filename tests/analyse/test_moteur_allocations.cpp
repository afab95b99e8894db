// Feeding the measurement engine never allocates: everything is sized in preparer. Counted with
// the replaced global operator new of this test binary.

#include <gtest/gtest.h>

#include "analyse/MoteurMesure.h"
#include "signaux_essai.h"
#include "tests/CompteurAllocations.h"

TEST (MoteurAllocations, alimenterNAlloueRien)
{
    // Resampled (44.1, 32 and 22.05 kHz) or not (48 and 96 kHz), one or two channels, blocks from
    // one sample to more than one resampled piece.
    for (double frequence : { 44100.0, 48000.0, 32000.0, 96000.0, 22050.0 })
    {
        const auto g = essai::bruit (frequence, { { 20.0, -20.0 } }, 81);
        const auto d = essai::bruit (frequence, { { 20.0, -20.0 } }, 82, false);

        for (int canaux : { 2, 1 })
        {
            for (int bloc : { 8192, 65536, 200000, 777, 1 })
            {
                MoteurMesure moteur;
                moteur.preparer (frequence, canaux);
                const auto n = bloc == 1 ? g.size() / 20 : g.size();

                const long allocations = compteurAllocations::surveiller ([&]
                {
                    for (size_t i = 0; i < n; i += (size_t) bloc)
                    {
                        const int m = (int) std::min<size_t> ((size_t) bloc, n - i);
                        moteur.ajouter (g.data() + i, d.data() + i, m);
                    }

                    moteur.reinitialiser();
                    moteur.traiterBloc (g.data(), nullptr, (int) std::min<size_t> (n, 48000));
                });

                EXPECT_EQ (allocations, 0) << frequence << " Hz, " << canaux << " canaux, blocs de " << bloc;
                EXPECT_GT (moteur.echantillonsTraites(), 0);

                // Reading allocates nothing either: the gates and the range work on the sorted
                // blocks in place. The counter is live: a copy of those blocks does allocate.
                EXPECT_EQ (compteurAllocations::surveiller ([&] { moteur.lireMesures(); }), 0);
                EXPECT_GT (compteurAllocations::surveiller ([&] { moteur.blocsLoudness().momentanees().copie(); }), 0);
            }
        }
    }
}
