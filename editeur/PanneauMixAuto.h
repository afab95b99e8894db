#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "../mixauto/SuiviMix.h"
#include "../reseau/Chef.h"
#include "Pilule.h"

#include <array>
#include <memory>
#include <vector>

class ChefMix;

//==============================================================================
/** The auto-mix panel: the connected sibling plug-ins with one slider per parameter of the chosen
    one, and the run of the auto-mix (options, status, proposal, before/after).

    Owned by the window; it holds references only, to the link leader and to the engine, which the
    processor owns and which outlive it. Message thread only, no lock. It installs its refresh as
    both change callbacks when built and empties both when destroyed. Painting and layout read
    only the panel's own copies of the member list and of the run state. */
class PanneauMixAuto final : public juce::Component,
                             public juce::Timer
{
public:
    PanneauMixAuto (kolmeri::reseau::Chef& leader, ChefMix& moteur);
    ~PanneauMixAuto() override;

    /** Copies the members and the run state, rebuilds the sliders when the parameter list changed,
        places the pills and repaints. Does nothing while the panel is hidden. */
    void rafraichir();

    /** Texts, accents, visibility and bounds of the pills, from copieSuivi. */
    void placerBoutons();

    /** Rebuilds the sliders when the chosen member or its parameter ids changed. */
    void construireCurseurs();

    //==============================================================================
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    /** One slider of the chosen member's parameters. */
    struct CurseurParametre
    {
        juce::String id;                            // sent back as "parametre"
        std::unique_ptr<juce::Slider> curseur;      // a child of the panel, deleted with the entry
        juce::String nom;
        juce::String texte;                         // the value as the sibling writes it
    };

    /** One member row painted in the plug-in view, panel coordinates. */
    struct ZoneClic
    {
        juce::Rectangle<int> zone;
        int numero = 0;
    };

    // Read by the tests.
    const std::vector<kolmeri::reseau::InfoMembre>& lireMembres() const noexcept    { return membres; }
    int lireMembreChoisi() const noexcept                                           { return membreChoisi; }
    const std::vector<CurseurParametre>& lireCurseurs() const noexcept              { return curseurs; }
    juce::Viewport& lireVueCurseurs() noexcept                                      { return vueCurseurs; }
    const std::vector<ZoneClic>& lireZonesClic() const noexcept                     { return zonesClic; }
    const SuiviMix& lireCopieSuivi() const noexcept                                 { return copieSuivi; }
    bool estVueProposition() const noexcept                                         { return vueProposition; }

    struct Zones
    {
        juce::Rectangle<int> entete, boutons, liste, reglages, pied, contenu, libelleStyle, libelleCible;
    };

    Zones lireZones() const;

    Pilule& lirePiluleEcouter() noexcept            { return piluleEcouter; }
    Pilule& lirePiluleArreter() noexcept            { return piluleArreter; }
    Pilule& lirePiluleApres() noexcept              { return piluleApres; }
    Pilule& lirePiluleAvant() noexcept              { return piluleAvant; }
    Pilule& lirePiluleGarder() noexcept             { return piluleGarder; }
    Pilule& lirePiluleAnnuler() noexcept            { return piluleAnnuler; }
    Pilule& lirePiluleVue() noexcept                { return piluleVue; }
    Pilule& lirePiluleIntensite (int i) noexcept    { return pilulesIntensite[(size_t) i]; }
    Pilule& lirePiluleStyle (int i) noexcept        { return pilulesStyle[(size_t) i]; }
    Pilule& lirePiluleCible (int i) noexcept        { return pilulesCible[(size_t) i]; }

    /** The slider rows, scrolled by vueCurseurs: each row paints its label and value text on
        both sides of its slider, which is a child of this component. */
    class RangeesCurseurs final : public juce::Component
    {
    public:
        explicit RangeesCurseurs (const std::vector<CurseurParametre>& lignes) : curseurs (lignes) {}

        static constexpr int hauteurRangee = 44;

        void paint (juce::Graphics&) override;

    private:
        const std::vector<CurseurParametre>& curseurs;
    };

private:
    void curseurBouge (const juce::String& id, int numero, juce::Slider& curseur);
    void placerCurseurs();
    void dessinerPlugins (juce::Graphics&);
    void dessinerProposition (juce::Graphics&);

    //==============================================================================
    kolmeri::reseau::Chef& chef;
    std::vector<kolmeri::reseau::InfoMembre> membres;   // last copy of Chef::listeMembres
    int membreChoisi = 0;                               // numero of the member shown; 0 = none
    juce::String signatureCurseurs;                     // the list curseurs were built for
    std::vector<CurseurParametre> curseurs;
    RangeesCurseurs rangeesCurseurs { curseurs };       // after curseurs, whose sliders it shows
    juce::Viewport vueCurseurs;                         // after the rows it scrolls
    juce::Rectangle<int> zoneEntete, zoneBoutons, zoneListe, zoneReglages, zonePied;
    std::vector<ZoneClic> zonesClic;                    // rebuilt by every paint of the plug-in view
    ChefMix& chefMix;
    SuiviMix copieSuivi;                                // copy of ChefMix::suivi, the only run state painted
    bool vueProposition = false;

    Pilule piluleEcouter, piluleArreter, piluleApres, piluleAvant, piluleGarder, piluleAnnuler, piluleVue;
    std::array<Pilule, 3> pilulesIntensite;         // Léger, Normal, Fort
    std::array<Pilule, 6> pilulesStyle;             // Auto, Rap, Électro, Orchestral, Pop, Rock
    std::array<Pilule, 3> pilulesCible;             // −14, −12,5, −11,5 LUFS

    juce::Rectangle<int> zoneContenu, zoneLibelleStyle, zoneLibelleCible;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanneauMixAuto)
};

//==============================================================================
/** The names of the first twelve elements (an object gives its "nom"), joined with ", ", and "…"
    after them when there are more. */
juce::String joindreNoms (const juce::var& tableau);

/** "nom texte" of the first three parameters, joined with "  ·  "; empty when there are none. */
juce::String resumerParametres (const juce::var& parametres);

/** The companion card's line: "Pas lancé…" without one, else "Branché", the host and its last
    track list. */
juce::String ligneCompagnon (const kolmeri::reseau::InfoMembre* table);

/** The slider interval for a parameter's "pas": 1 / (pas − 1) for a number of positions from 2
    to 63, else 0 (continuous) — a text, a fraction, a value out of range or not finite. */
double intervallePas (const juce::var& pas);
