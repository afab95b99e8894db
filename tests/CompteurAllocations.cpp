#include <atomic>
#include "CompteurAllocations.h"

#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define COMPTEUR_SOUS_SANITIZER 1
#else
 #define COMPTEUR_SOUS_SANITIZER 0
#endif

namespace
{
    // Plain thread-locals with constant initialisers: usable from the very first allocation of
    // any thread, without a guard that could itself allocate.
    thread_local bool surveille = false;
    thread_local long compte = 0;
    thread_local long verrous = 0;
    std::atomic<long> verrousSurveilles { 0 };     // the same count, readable from another thread

    inline void compterAllocation() noexcept
    {
        if (surveille)
            ++compte;
    }

    inline void compterVerrou() noexcept
    {
        if (surveille)
        {
            ++verrous;
            verrousSurveilles.fetch_add (1, std::memory_order_relaxed);
        }
    }

    /** The next definition of a function: the system's, or the sanitizer's. */
    template <typename Fonction>
    Fonction suivante (const char* nom) noexcept
    {
        return reinterpret_cast<Fonction> (dlsym (RTLD_NEXT, nom));
    }
}

// An entry of the C library replaced by one that counts itself, then calls the next definition.
#define COMPTER_ET_APPELER(compter, Resultat, nom, Signature, appel)           \
    extern "C" Resultat nom Signature                                           \
    {                                                                           \
        using Fonction = Resultat (*) Signature;                                \
        static const auto reelle = suivante<Fonction> (#nom);                   \
        compter();                                                              \
        return reelle appel;                                                    \
    }

namespace compteurAllocations
{
    void commencer() noexcept     { compte = 0; verrous = 0; verrousSurveilles = 0; surveille = true; }
    long arreter() noexcept       { surveille = false; verrousSurveilles = 0; return compte; }
    long verrousPris() noexcept   { return verrous; }
    long verrousEnCours() noexcept { return verrousSurveilles.load (std::memory_order_relaxed); }
}

//==============================================================================
// Allocations: every entry of the C allocator, which operator new (plain, array, aligned,
// nothrow), juce::HeapBlock and the containers all end in.
#if COMPTEUR_SOUS_SANITIZER
// The sanitizer owns the allocator and calls this hook for malloc, calloc, realloc and operator
// new; not for every aligned entry, which are wrapped (they may then count twice: a watch
// expects none). dlsym never takes these, so looking them up cannot recurse.
extern "C" void __sanitizer_malloc_hook (const volatile void*, size_t)   { compterAllocation(); }
extern "C" void __sanitizer_free_hook (const volatile void*) {}

 #define COMPTER_ALLOCATION(Resultat, nom, Signature, appel)   COMPTER_ET_APPELER (compterAllocation, Resultat, nom, Signature, appel)

COMPTER_ALLOCATION (void*, memalign, (size_t a, size_t t), (a, t))
COMPTER_ALLOCATION (void*, aligned_alloc, (size_t a, size_t t), (a, t))
COMPTER_ALLOCATION (int, posix_memalign, (void** r, size_t a, size_t t), (r, a, t))
COMPTER_ALLOCATION (void*, valloc, (size_t t), (t))
COMPTER_ALLOCATION (void*, pvalloc, (size_t t), (t))

 #undef COMPTER_ALLOCATION
#else
extern "C"
{
    // glibc's own allocator under these names, so that replacing the public ones is safe even
    // before the dynamic linker could answer dlsym (which may itself allocate).
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t taille)                    { compterAllocation(); return __libc_malloc (taille); }
    void* calloc (size_t n, size_t taille)          { compterAllocation(); return __libc_calloc (n, taille); }
    void* realloc (void* p, size_t taille)          { compterAllocation(); return __libc_realloc (p, taille); }
    void* memalign (size_t alignement, size_t taille) { compterAllocation(); return __libc_memalign (alignement, taille); }
    void free (void* p)                             { __libc_free (p); }

    void* aligned_alloc (size_t alignement, size_t taille)
    {
        compterAllocation();
        return __libc_memalign (alignement, taille);
    }

    int posix_memalign (void** resultat, size_t alignement, size_t taille)
    {
        compterAllocation();

        if (alignement < sizeof (void*) || (alignement & (alignement - 1)) != 0)
            return 22;   // EINVAL

        void* p = __libc_memalign (alignement, taille);

        if (p == nullptr)
            return 12;   // ENOMEM

        *resultat = p;
        return 0;
    }

    void* reallocarray (void* p, size_t n, size_t taille)
    {
        compterAllocation();

        if (taille != 0 && n > (size_t) -1 / taille)
            return nullptr;

        return __libc_realloc (p, n * taille);
    }

    void* valloc (size_t taille)                    { compterAllocation(); return __libc_memalign (4096, taille); }
    void* pvalloc (size_t taille)                   { compterAllocation(); return __libc_memalign (4096, (taille + 4095) & ~(size_t) 4095); }
}
#endif

//==============================================================================
// Locks taken on the watched thread; the real functions do the work. A contended juce::SpinLock
// yields (sched_yield) while it spins; a condition wait needs a locked mutex first. Not counted
// under the thread sanitizer, which owns these functions.
#if ! defined (__SANITIZE_THREAD__)
 #define COMPTER_VERROU(nom, Signature, appel)   COMPTER_ET_APPELER (compterVerrou, int, nom, Signature, appel)

COMPTER_VERROU (pthread_mutex_lock, (pthread_mutex_t* m), (m))
COMPTER_VERROU (pthread_mutex_trylock, (pthread_mutex_t* m), (m))
COMPTER_VERROU (pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
COMPTER_VERROU (pthread_rwlock_rdlock, (pthread_rwlock_t* v), (v))
COMPTER_VERROU (pthread_rwlock_wrlock, (pthread_rwlock_t* v), (v))
COMPTER_VERROU (pthread_rwlock_tryrdlock, (pthread_rwlock_t* v), (v))
COMPTER_VERROU (pthread_rwlock_trywrlock, (pthread_rwlock_t* v), (v))
COMPTER_VERROU (pthread_spin_lock, (pthread_spinlock_t* v), (v))
COMPTER_VERROU (sched_yield, (void), ())

 #undef COMPTER_VERROU
#endif

#undef COMPTER_ET_APPELER
