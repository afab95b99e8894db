// For the tests: writes back its arguments as Windows splits its command line, each in UTF-8
// and ended by a zero byte.

#include <windows.h>
#include <shellapi.h>

#include <string>

int main()
{
    int n = 0;
    auto** const argv = ::CommandLineToArgvW (::GetCommandLineW(), &n);
    std::string sortie;

    for (int i = 1; i < n; ++i)
    {
        const int taille = ::WideCharToMultiByte (CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a ((size_t) taille, '\0');
        ::WideCharToMultiByte (CP_UTF8, 0, argv[i], -1, a.data(), taille, nullptr, nullptr);
        sortie += a;    // with its zero
    }

    DWORD ecrits = 0;
    return ::WriteFile (::GetStdHandle (STD_OUTPUT_HANDLE), sortie.data(), (DWORD) sortie.size(), &ecrits, nullptr)
               && ecrits == sortie.size() ? 0 : 1;
}
