#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <vector>

/** The local link between this plug-in (the leader) and its members: framing constants, message
    building and decoding, and the port numbers. Stateless apart from the cached base port. */
namespace kolmeri::reseau
{
    /** First four bytes of every frame, little-endian ("MLOK" on the wire). */
    constexpr juce::uint32 magieLien = 0x4B4F4C4Du;

    /** Largest payload a reader accepts, in bytes. The largest legitimate messages (a sibling's
        parameter list, a listening result, the companion's track inventory) stay under 64 KiB;
        anything announcing more is a broken or hostile peer, and is never allocated. */
    constexpr juce::uint32 tailleMaxTrame = 1u << 20;

    /** What one frame may hold before it is parsed: keys in any one object, and elements
        (object members and array items, at every level) in all. The framework's parser looks
        each new key up among those before it, so one object of 131,000 keys costs seconds;
        within these bounds the dearest frame costs a few tens of milliseconds, on the reader
        thread. Real messages stay far below: a sibling's parameter list of 300 parameters (six
        keys each) holds about 2,100 elements, a companion's inventory of 200 tracks (four keys
        each) about 1,000; the largest real objects hold a dozen keys (a greeting has eight), or
        one per parameter of a sibling (a listen result's settings). */
    constexpr juce::uint32 clesMaxParObjet = 1024;
    constexpr juce::uint32 elementsMaxJson = 32768;

    /** Frame header size: magic and length, 32 bits each. */
    constexpr int tailleEntete = 8;

    /** The link listens on, and members try, the base port and the five following. */
    constexpr int nombrePortsLien = 6;
    constexpr int portDeBaseDefaut = 47860;

    /** One key/value pair of a message being built. cle is a non-empty UTF-8 literal. */
    struct ChampMessage
    {
        const char* cle;
        juce::var valeur;
    };

    /** A JSON object holding the pairs as properties, in list order. */
    juce::var objetVar (std::initializer_list<ChampMessage> champs);
    juce::var objetVar (const std::vector<ChampMessage>& champs);

    /** One-line JSON text of the value, as UTF-8 bytes without terminator. */
    juce::MemoryBlock varEnBloc (const juce::var& valeur);

    /** The reverse of varEnBloc. Bytes that are not valid JSON text (bad UTF-8, a NUL, nesting
        deeper than any message has, more keys or elements than the bounds above, a syntax error)
        give a void value; never throws. Any thread: the link decodes on its reader threads. */
    juce::var blocEnVar (const juce::MemoryBlock& bloc);

    /** The first link port: "KOLMERI_PORT_ESSAI" read like atoi when above 1024, else 47860.
        Read once per process; thread-safe. */
    int portDeBase();

    /** The rule of portDeBase applied to a text (for the first call, and for tests). */
    int portDeBaseDepuis (const juce::String& texte);

    /** True when the value holds a NaN or an infinity somewhere (JSON would write it as null). */
    bool contientNonFini (const juce::var& valeur);
}

//==============================================================================
#include <optional>

namespace kolmeri::reseau
{
    /** A peer's integer field (a request number, a track id, a fader position, a step count) as
        an int, read in this one place. A JSON number that is whole and fits an int, or a text of
        decimal digits (optional sign, blanks around) that fits: peers have always been read
        with the framework's own conversion, which takes such a text. Anything else gives none:
        a fraction, a number out of range, text that is not only digits, a bool, null, an array,
        an object. */
    std::optional<int> lireEntier (const juce::var& valeur);
}
