#pragma once

#include <cstddef>

/** Counts the heap allocations and the locks taken on the calling thread while a function runs,
    and on that thread only. The test binary that includes CompteurAllocations.cpp replaces the C
    allocator's entries (malloc, calloc, realloc, reallocarray, memalign, aligned_alloc,
    posix_memalign, valloc, pvalloc; every operator new ends in one of them), or hooks the
    sanitizer's allocator, and wraps the mutex, read-write and spin lock functions and
    sched_yield. */
namespace compteurAllocations
{
    void commencer() noexcept;
    long arreter() noexcept;

    /** Locks taken or tried on the calling thread during the last watch, and yields (a
        contended spin lock); not counted under the thread sanitizer, which owns those functions. */
    long verrousPris() noexcept;

    /** The watched thread's count so far, read from any other thread while it is watched; 0 between watches. */
    long verrousEnCours() noexcept;

    template <typename Fonction>
    long surveiller (Fonction&& f)
    {
        commencer();
        f();
        return arreter();
    }
}
