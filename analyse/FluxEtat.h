#pragma once

#include <cstddef>
#include <cstdint>

/** Checks that bytes form one well-made value tree in the framework's binary stream form
    before the framework's reader sees them: that reader trusts the counts inside the stream
    (a damaged count can ask for gigabytes, loop for billions of steps or recurse without end).

    Accepts what the writer produces and little more: every count fits in the bytes that
    remain, every string is terminated and valid UTF-8, nesting stays shallow, and the whole tree
    holds at most 64 properties, 4 children and 1 MiB, so that reading it takes no time. */
bool fluxArbreValide (const void* donnees, std::size_t taille) noexcept;
