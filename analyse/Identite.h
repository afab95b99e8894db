#pragma once

/** What the host sees of the module; the build settings carry the same values. */
namespace identite
{
    inline constexpr const char* nom = "Vernalux";
    inline constexpr const char* fabricant = "Kolmeri";
    inline constexpr const char* busEntree = "Entree";
    inline constexpr const char* busSortie = "Sortie";
    inline constexpr const char* typeEtat = "KOLMERI_JAUGERON";
}
