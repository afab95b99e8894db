// Line ends of the journal text.

#include <gtest/gtest.h>

#include "mixauto/Journal.h"

#include <string>

TEST (Journal, finsDeLigneEnCrLf)
{
    const struct { const char* texte; const char* attendu; } cas[] = {
        { "", "" },
        { "{}", "{}" },
        { "\n", "\r\n" },
        { "a\nb\n", "a\r\nb\r\n" },
        { "a\r\nb", "a\r\nb" },                         // already CR LF: unchanged, not doubled
        { "a\r\n\nb", "a\r\n\r\nb" },
        { "\n\n", "\r\n\r\n" },
        { "a\rb", "a\rb" },                             // a lone CR is not a line end we write
        { "\"écoute\"\n", "\"écoute\"\r\n" },
    };

    for (const auto& c : cas)
        EXPECT_EQ (finsDeLigneCrLf (c.texte), std::string (c.attendu)) << c.texte;
}
