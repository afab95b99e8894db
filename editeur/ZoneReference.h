#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "../analyse/InfoReference.h"

class JaugeronProcessor;

//==============================================================================
/** The reference strip under the window's header: it invites to drop or choose an audio file,
    shows the loading progress, then the reference's name, loudness and duration, or the load
    error, with a remove button. Clicks, drops and the chooser hand the file to the processor;
    loading and measuring are the processor's.

    Message thread only. It shows its own copy of the reference state, which the window gives it
    at every refresh (definirEtat) and which it takes itself after each of its actions. Owned
    by the window. */
class ZoneReference final : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public juce::SettableTooltipClient
{
public:
    explicit ZoneReference (JaugeronProcessor& processeur);
    ~ZoneReference() override;

    /** The state to show (the window's copy); repaints when it changes. */
    void definirEtat (const InfoReference& reference);

    /** Copies the processor's reference state and shows it. */
    void rafraichir();

    /** Called after every action that gave or removed a reference, so that the window refreshes
        at once. */
    std::function<void()> surChangement;

    /** Opens the chooser. Empty, the framework's asynchronous chooser; a test sets it to see the
        title, start folder and patterns asked for. */
    std::function<void (const juce::String& titre, const juce::File& depart, const juce::String& motifs)> ouvrirChoix;

    //==============================================================================
    /** Opens "Choisis un morceau de référence" in the user's music folder; the window keeps
        running while it is open. */
    void choisirReference();

    /** The chooser's result: an existing file is loaded; a cancel (empty), a folder or a path
        that no longer exists changes nothing. */
    void surFichierChoisi (const juce::File& resultat);

    /** Removes the reference at once; the processor's decoder, if any, stops on its own. */
    void retirerReference();

    /** True for a path whose extension is one the strip offers (any letter case). */
    static bool extensionAcceptee (const juce::String& chemin);

    static const char* const motifsChoix;       // the chooser's pattern list

    const InfoReference& lireCopieReference() const noexcept    { return copieReference; }
    juce::Rectangle<int> lireZoneRetirer() const noexcept       { return zoneRetirer; }
    bool lireSurvolFichier() const noexcept                     { return survolFichier; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& fichiers) override;
    void fileDragEnter (const juce::StringArray& fichiers, int x, int y) override;
    void fileDragExit (const juce::StringArray& fichiers) override;
    void filesDropped (const juce::StringArray& fichiers, int x, int y) override;

private:
    /** After an action: the processor's state now, then the window. */
    void apresAction();

    /** The remove button's area: the right of the inner column while a reference is shown. */
    void placerZoneRetirer();

    JaugeronProcessor& processeur;
    InfoReference copieReference;
    std::unique_ptr<juce::FileChooser> choixFichier;    // the last chooser, kept while it is open
    juce::Rectangle<int> zoneRetirer;                   // local coordinates; empty unless ready or in error
    bool survolFichier = false;                         // an accepted file is dragged over the window

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneReference)
};
