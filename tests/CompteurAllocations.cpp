#include "CompteurAllocations.h"

#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

namespace
{
    thread_local bool surveille = false;
    thread_local long compte = 0;
    thread_local long verrous = 0;

    void* allouer (std::size_t taille)
    {
        if (surveille)
            ++compte;

        if (void* p = std::malloc (taille == 0 ? 1 : taille))
            return p;

        throw std::bad_alloc();
    }
}

namespace compteurAllocations
{
    void commencer() noexcept     { compte = 0; verrous = 0; surveille = true; }
    long arreter() noexcept       { surveille = false; return compte; }
    long verrousPris() noexcept   { return verrous; }
}

#if ! defined (__SANITIZE_THREAD__)
// Mutexes taken on the watched thread are counted too; the real function does the work.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Fonction = int (*) (pthread_mutex_t*);
    static const auto reelle = reinterpret_cast<Fonction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (surveille)
        ++verrous;

    return reelle (m);
}
#endif

void* operator new (std::size_t taille)                                    { return allouer (taille); }
void* operator new[] (std::size_t taille)                                  { return allouer (taille); }
void* operator new (std::size_t taille, const std::nothrow_t&) noexcept    { try { return allouer (taille); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t taille, const std::nothrow_t&) noexcept  { try { return allouer (taille); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept                                    { std::free (p); }
void operator delete[] (void* p) noexcept                                  { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                       { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                     { std::free (p); }
