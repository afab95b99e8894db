/*
 * Looks back one input byte at each LF, so that a pair already present never gains a second CR.
 */
#include "Journal.h"

std::string finsDeLigneCrLf (std::string_view texte)
{
    std::string resultat;
    resultat.reserve (texte.size() + texte.size() / 16 + 2);

    for (size_t i = 0; i < texte.size(); ++i)
    {
        const char c = texte[i];

        if (c == '\n' && (i == 0 || texte[i - 1] != '\r'))
            resultat += '\r';

        resultat += c;
    }

    return resultat;
}
