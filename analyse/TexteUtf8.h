#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Our texts are UTF-8, in literals and in the pure core's std::string: juce::String's own
    constructor from a char pointer would take them for ASCII. */
inline juce::String utf8 (const char* texte)          { return juce::String::fromUTF8 (texte); }
inline juce::String utf8 (const std::string& texte)   { return juce::String::fromUTF8 (texte.c_str(), (int) texte.size()); }
