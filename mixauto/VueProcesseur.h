#pragma once

#include "analyse/InfoReference.h"
#include "analyse/Mesures.h"

namespace kolmeri::reseau { class Chef; }

//==============================================================================
/** What the auto-mix engine may see and touch of its plug-in instance: the link leader, the
    analysis and reference snapshots, the run's settings and the output gain. The processor
    implements it; the engine knows nothing else of it.

    The engine calls it on the message thread only; the settings behind it are atomics that the
    window, the host's state restore and the audio thread also use. */
class VueProcesseur
{
public:
    virtual ~VueProcesseur() = default;

    /** The link leader, built before the engine and deleted after it. */
    virtual kolmeri::reseau::Chef* leader() const = 0;

    /** A copy of the last published analysis snapshot. */
    virtual InstantaneAnalyse lireAnalyse() const = 0;

    /** A copy of the reference state. */
    virtual InfoReference lireReference() const = 0;

    /** The whole-track measure restarts at the next captured sample. */
    virtual void remettreAZero() noexcept = 0;

    /** The run's settings, stored as given (the engine clamps them first). */
    virtual float lireCibleLufs() const = 0;
    virtual void ecrireCibleLufs (float lufs) = 0;
    virtual int lireStyleMix() const = 0;
    virtual void ecrireStyleMix (int style) = 0;
    virtual bool lireModeVoix() const = 0;

    /** The gain (dB) that the audio thread applies after the analysis tap. */
    virtual void ecrireGainSortie (float db) = 0;
};
