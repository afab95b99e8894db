#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

#include "../analyse/InfoReference.h"
#include "../analyse/Mesures.h"
#include "ListeVerdicts.h"
#include "PanneauMixAuto.h"
#include "Pilule.h"
#include "Selecteur.h"
#include "ZoneReference.h"

class JaugeronProcessor;

//==============================================================================
/** The measurement window. It copies the processor's snapshot and reference state every 83 ms,
    asks the verdict rules for the list, lays the window out and routes the user's actions to
    the processor's settings. Message thread only; the host deletes it when it closes the
    window, and analysis goes on without it. */
class JaugeronEditor final : public juce::AudioProcessorEditor,
                             public juce::FileDragAndDropTarget,
                             public juce::TooltipClient,
                             public juce::Timer
{
public:
    explicit JaugeronEditor (JaugeronProcessor& processeur);
    ~JaugeronEditor() override;

    //==============================================================================
    /** The refresh: copies the snapshot and the reference state through the processor's
        readers, then applies them. Called by the timer and by every action. */
    void rafraichir();

    /** Second half of the refresh: takes these copies as the window's own, updates the
        selectors, the layout and the verdict list, and repaints. A test calls it to show a
        snapshot of its choice; the next rafraichir replaces it. */
    void appliquerEtat (const InstantaneAnalyse& instantane, const InfoReference& reference);

    /** Makes the header's controls and the verdict viewport visible, always (the auto-mix panel
        stays as it is), then lays out and repaints. */
    void montrerCommandesEtVerdicts();

    /** Shows or hides the auto-mix view; the pill changes its label and look. */
    void afficherMixAuto (bool visible);

    //==============================================================================
    /** A tooltip area painted during the last paint, in window coordinates. */
    struct ZoneInfobulle
    {
        juce::Rectangle<int> zone;
        juce::String texte;
    };

    /** The areas of the last layout, in window coordinates. */
    struct Zones
    {
        juce::Rectangle<int> entete, reference, retirer, cartes, equilibre, controles, verdicts, etat;
    };

    Zones lireZones() const;

    /** Text of the first tooltip area containing p (window coordinates), or empty. */
    juce::String infobulleA (juce::Point<int> p) const;

    Selecteur& lireSelecteurVoix() noexcept                 { return selecteurVoix; }
    Selecteur& lireSelecteurVue() noexcept                  { return selecteurVue; }
    Pilule& lirePiluleRemiseAZero() noexcept                { return piluleRemiseAZero; }
    Pilule& lirePiluleMixAuto() noexcept                    { return piluleMixAuto; }
    PanneauMixAuto& lirePanneauMixAuto() noexcept           { return panneauMixAuto; }
    ZoneReference& lireBandeauReference() noexcept          { return bandeauReference; }
    juce::Viewport& lireVueVerdicts() noexcept              { return vueVerdicts; }
    ListeVerdicts& lireListeVerdicts() noexcept             { return listeVerdicts; }

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& fichiers) override;
    void fileDragEnter (const juce::StringArray& fichiers, int x, int y) override;
    void fileDragExit (const juce::StringArray& fichiers) override;
    void filesDropped (const juce::StringArray& fichiers, int x, int y) override;

    juce::String getTooltip() override;
    void timerCallback() override;

private:

    // Action callbacks of the children.
    void surChoixVoix (int index);
    void surChoixVue (int index);
    void surRemiseAZero();
    void surMixAuto();

    // Painters, one per area, in paint order. Each draws inside its zone only and appends its
    // tooltip areas to zonesInfobulles.
    void dessinerEntete (juce::Graphics&);                                          // logo at the header's left
    void dessinerCartes (juce::Graphics&, const Mesures& mesures, bool direct);     // zoneCartes: six cards
    void dessinerEquilibre (juce::Graphics&, const Mesures& mesures, bool referencePrete);  // zoneEquilibre
    void dessinerControles (juce::Graphics&, const Mesures& mesures);               // zoneControles
    void dessinerEnteteVerdicts (juce::Graphics&);                                  // zoneVerdicts, above the viewport
    void dessinerBarreEtat (juce::Graphics&);                                       // zoneEtat

    /** Gives the verdict list the viewport's width (less the scroll bar) and its height. */
    void dimensionnerListe();

    //==============================================================================
    JaugeronProcessor& processeur;
    InstantaneAnalyse copieInstantane;
    InfoReference copieReference;

    Selecteur selecteurVoix;
    Selecteur selecteurVue;
    Pilule piluleRemiseAZero;
    Pilule piluleMixAuto;
    PanneauMixAuto panneauMixAuto;                  // over everything below the header; hidden at first
    juce::Viewport vueVerdicts;
    ListeVerdicts listeVerdicts;                    // shown by vueVerdicts, owned here
    juce::TooltipWindow fenetreInfobulles;          // child of the window
    ZoneReference bandeauReference { processeur };  // the reference strip, on zoneReference

    juce::Rectangle<int> zoneEntete, zoneReference, zoneCartes,
                         zoneEquilibre, zoneControles, zoneVerdicts, zoneEtat;
    std::vector<ZoneInfobulle> zonesInfobulles;     // rebuilt by every paint
    bool modeVoixAffiche = true;                    // modeVoix of the last layout

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JaugeronEditor)
};
