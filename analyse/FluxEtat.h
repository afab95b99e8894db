#pragma once

#include <cstddef>
#include <cstdint>

/** Checks that bytes form one well-made value tree in the framework's binary stream form
    before the framework's reader sees them: that reader trusts the counts inside the stream
    (a damaged count can ask for gigabytes, loop for billions of steps or recurse without end).

    Accepts exactly what the writer produces: every count fits in the bytes that remain,
    every string is terminated and valid UTF-8, nesting stays shallow. */
bool fluxArbreValide (const void* donnees, std::size_t taille) noexcept;
