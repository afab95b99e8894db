#pragma once

#include <cstddef>

/** Counts the heap allocations made on the calling thread while a function runs. The test
    binary that includes CompteurAllocations.cpp replaces the global operator new and
    pthread_mutex_lock. */
namespace compteurAllocations
{
    void commencer() noexcept;
    long arreter() noexcept;

    /** Mutexes locked on the calling thread during the last watch (not counted under the
        thread sanitizer, which owns that function). */
    long verrousPris() noexcept;

    template <typename Fonction>
    long surveiller (Fonction&& f)
    {
        commencer();
        f();
        return arreter();
    }
}
