/*
 * Moves stereo samples through two rings that share one read and one write index, and ties
 * transport starts, preparations and drops to positions in the running total totalEcrit. The
 * writer copies samples first, then publishes its index, then the total; the reader copies out
 * before it moves its own index, which gives the slots back. Equal indexes mean empty, so the
 * writer never fills the last slot. Marks are plain positions that the reader clears by
 * compare-and-exchange.
 */
#include "FileCapture.h"

#include <algorithm>

namespace
{
    /** Copies n samples into a ring at index i, in two pieces at the wrap. */
    void copierVersAnneau (std::vector<float>& anneau, int i, const float* source, int n) noexcept
    {
        // Needs i below the capacity and n no larger than it. With capacity 8, i = 6 and n = 4,
        // two samples go to slots 6 and 7 and two to slots 0 and 1; without a wrap the second copy
        // is empty.
        const int capacite = (int) anneau.size();
        const int premier = std::min (n, capacite - i);
        std::copy (source, source + premier, anneau.data() + i);
        std::copy (source + premier, source + n, anneau.data());
    }

    /** Copies n samples out of a ring at index i, in two pieces at the wrap. */
    void copierDepuisAnneau (const std::vector<float>& anneau, int i, float* destination, int n) noexcept
    {
        if (destination == nullptr)
            return;

        const int capacite = (int) anneau.size();
        const int premier = std::min (n, capacite - i);
        std::copy (anneau.data() + i, anneau.data() + i + premier, destination);
        std::copy (anneau.data(), anneau.data() + (n - premier), destination + premier);
    }
}

//==============================================================================
FileCapture::FileCapture (int capacite)
    : taille (capacite), anneauGauche ((size_t) capacite, 0.0f), anneauDroite ((size_t) capacite, 0.0f)
{
}

//==============================================================================
void FileCapture::noterTransport (bool joue, bool presDuDebut) noexcept
{
    // The mark takes the total before the block is written, so calling this after ecrireBloc would
    // put it at the block's end.
    if (joue && ! etaitEnLecture.load (std::memory_order_relaxed) && presDuDebut)
        redemarrageA.exchange (totalEcrit.load());

    // Stored for stopped blocks too, otherwise a stop followed by a new start would not be seen as
    // a start.
    etaitEnLecture.store (joue, std::memory_order_relaxed);
    lecture.store (joue, std::memory_order_release);
}

int FileCapture::ecrireBloc (const float* gauche, const float* droite, int n, Attente& attente) noexcept
{
    std::uint32_t debutMs = 0;
    bool attendu = false;
    int ecrits = 0;

    // Single writer: plain release stores publish the samples before the new index.
    for (;;)
    {
        // Acquire pairs with the exchange in lire: slots counted as free have already been copied
        // out.
        const int r = indexLecture.load (std::memory_order_acquire);
        const int w = indexEcriture.load (std::memory_order_relaxed);
        // With taille 8, r = 2 and w = 5 give 2 - 5 - 1 + 8 = 4 free; r = w gives 7, the most the
        // ring accepts.
        const int libre = r - w - 1 + (w >= r ? taille : 0);
        const int k = std::min (libre, n - ecrits);

        if (k > 0)
        {
            copierVersAnneau (anneauGauche, w, gauche + ecrits, k);
            copierVersAnneau (anneauDroite, w, droite + ecrits, k);
            const int suivant = w + k;
            // k stays below taille, so one subtraction is enough to wrap.
            indexEcriture.store (suivant >= taille ? suivant - taille : suivant, std::memory_order_release);
            totalEcrit.store (totalEcrit.load (std::memory_order_relaxed) + k, std::memory_order_release);
            ecrits += k;
        }

        if (ecrits >= n || ! attente.horsLigne())
            break;

        // Offline rendering: wait for room, attenteMaxiMs at most for this block.
        const auto maintenant = attente.maintenantMs();

        if (! attendu)
        {
            attendu = true;
            // The unsigned difference survives a counter wrap: from 4294967290 to 10 it gives 16
            // ms.
            debutMs = maintenant;
        }
        else if (maintenant - debutMs > attenteMaxiMs)
            break;

        attente.patienter();
    }

    if (ecrits < n)
    {
        std::int64_t aucun = -1;
        // Succeeds only while no drop is recorded, so later drops leave the first position in
        // place.
        debordementA.compare_exchange_strong (aucun, totalEcrit.load());
    }

    return ecrits;
}

//==============================================================================
void FileCapture::preparer (double frequence, int canaux) noexcept
{
    frequenceEchantillonnage.store (frequence);
    nombreCanaux.store (std::max (1, canaux));
    preparationA.store (totalEcrit.load());
    compteurPreparations.fetch_add (1);   // after preparationA: the reader takes the count first
    etaitEnLecture.store (false, std::memory_order_relaxed);
}

void FileCapture::marquerRedemarrage() noexcept
{
    redemarrageA.exchange (totalEcrit.load());
}

//==============================================================================
int FileCapture::enAttente() const noexcept
{
    // Relaxed is enough for the reader, which is the only thread that changes this index.
    const int r = indexLecture.load (std::memory_order_relaxed);
    const int w = indexEcriture.load();
    return w - r + (w < r ? taille : 0);
}

int FileCapture::lire (float* gauche, float* droite, int n) noexcept
{
    const int a = std::min (n, enAttente());

    if (a <= 0)
        return 0;

    const int r = indexLecture.load (std::memory_order_relaxed);
    copierDepuisAnneau (anneauGauche, r, gauche, a);
    copierDepuisAnneau (anneauDroite, r, droite, a);
    const int suivant = r + a;
    // Moved only after both copies, since the writer may overwrite the slots from here on. A null
    // buffer skips its copy but its samples are still consumed.
    indexLecture.exchange (suivant >= taille ? suivant - taille : suivant);
    return a;
}

void FileCapture::effacerRedemarrage (std::int64_t r) noexcept
{
    redemarrageA.compare_exchange_strong (r, -1);
}

void FileCapture::effacerPerteJusquA (std::int64_t position) noexcept
{
    // A drop at 500 survives a call with position 480; a call with 500 clears it.
    if (auto d = debordementA.load(); d >= 0 && d <= position)
        debordementA.compare_exchange_strong (d, -1);
}
