#pragma once

#include <memory>
#include <vector>

#include "analyse/Reechantillonneur.h"

/** The samples of a file whose later links (a chained Ogg, MP3 files glued end to end) change
    rate or channel count, handed out as one stream at the first link's rate: the decoder gives
    each link's front left and right, and a link at another rate is converted by the engine's own
    resampler. A link at the first rate passes unchanged; the decoder then writes it straight out
    while nothing is held here. Reference thread only. */
class RaccordLiens
{
public:
    explicit RaccordLiens (double frequenceLecture) : frequence (frequenceLecture) {}

    /** The link that follows is at this rate; the tail of a converted link before it is handed
        out first. False when it cannot be converted: a rate out of the reading's bounds or not
        a whole number of hertz, or a ratio to the reading's rate that the resampler cannot take. */
    bool changerLien (double frequenceLien);

    /** The current link is at the reading's rate. */
    bool direct() const noexcept     { return courant == nullptr; }

    /** Nothing held: a direct link's frames may be written straight out. */
    bool vide() const noexcept       { return lus == sortieGauche.size(); }

    /** k frames of the current link's front left and right (the same pointer for a mono link),
        `pas` floats apart, converted when the link is, to be handed out by donner. */
    void ajouter (const float* gauche, const float* droite, int pas, int k);

    /** The samples' end: the last converted link's tail, to be handed out. */
    void finir()                     { vider(); }

    /** Up to n of the frames held, into gauche and, when not null, droite; how many. */
    int donner (float* gauche, float* droite, int n);

private:
    struct Conversion
    {
        int L = 1, M = 1;
        Reechantillonneur gauche, droite;
    };

    void vider();

    double frequence;
    std::vector<std::unique_ptr<Conversion>> conceptions;  // each ratio met, designed once
    Conversion* courant = nullptr;                         // the current link's, or null when direct
    std::vector<float> entreeGauche, entreeDroite;         // one call's input, contiguous
    std::vector<float> sortieGauche, sortieDroite;         // frames held, from `lus` on
    size_t lus = 0;
};
