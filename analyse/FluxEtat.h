#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

/** The kinds of value the state's writer stores; an int, a 64-bit int and a double are all
    numbers. */
enum class GenreEtat : std::uint8_t { nombre, booleen, texte };

/** A property of the root that the reader takes back, with the kind its writer gives it. */
struct ProprieteConnue
{
    const char* nom;    // UTF-8
    GenreEtat genre;
};

/** What the chunk holds for one known property: nothing, or its value in the field of its kind. */
struct ValeurEtat
{
    bool presente = false;
    double nombre = 0.0;
    bool booleen = false;
    const char* texte = nullptr;        // points into the chunk: UTF-8, without its zero
    std::size_t longueurTexte = 0;
};

/** Reads a state chunk written in the framework's value-tree stream form, without the framework:
    its reader trusts the counts inside the stream (a damaged count can ask for gigabytes, loop
    for billions of steps or recurse without end), compares the values of a repeated name with
    memcmp on null pointers when both are empty binaries and spends most of a second on an array
    of a million values, and its conversions turn a NaN into text through an int. None of that
    sees a byte of the chunk.

    The chunk is refused whole (false; `valeurs` then mean nothing) unless the root has the given
    type, every count fits in the bytes that remain, every string is terminated and valid UTF-8,
    nesting stays shallow, the whole tree holds at most 64 properties, 4 children and 1 MiB, and
    every known property of the root holds the kind its writer writes. Any other property, and
    the children, are walked over and ignored, whatever they hold.

    On true, valeurs[i] is the last value of the root's property connues[i] (the framework keeps
    the last of a repeated name as well). */
bool lireFluxEtat (const void* donnees, std::size_t taille, const char* type,
                   std::span<const ProprieteConnue> connues, std::span<ValeurEtat> valeurs) noexcept;
