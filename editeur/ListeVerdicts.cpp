#include "ListeVerdicts.h"

#include <cmath>

ListeVerdicts::ListeVerdicts() = default;
ListeVerdicts::~ListeVerdicts() = default;

void ListeVerdicts::definirVerdicts (const std::vector<Verdict>& nouveaux, const juce::String& message)
{
    auto s = message;

    for (const auto& v : nouveaux)
        s << v.gravite << juce::String::fromUTF8 (v.texte.data(), (int) v.texte.size());

    if (s == signature)
        return;

    signature = s;
    verdicts = nouveaux;
    messageVide = message;
    largeurMiseEnPage = -1;
    repaint();
}

int ListeVerdicts::hauteurPour (int largeur)
{
    if (verdicts.empty())
        return 40;

    if (largeur != largeurMiseEnPage)
        disposer (largeur);

    return (int) std::ceil (hauteurTotale);
}

void ListeVerdicts::disposer (int largeur)
{
    // Placeholder until the verdict lines are drawn: nothing is laid out yet.
    lignes.clear();
    positions.clear();
    largeurMiseEnPage = largeur;
    hauteurTotale = 2.0f;
}

void ListeVerdicts::paint (juce::Graphics&)
{
    // The verdict lines and the waiting message are drawn here once the list is built.
}
