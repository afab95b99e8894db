/*
 * Shows the processor's analysis in a window and sends the user's choices back to it. A timer and
 * the controls lead to rafraichir, which takes a snapshot of the analysis and of the reference;
 * appliquerEtat stores both, aligns the selectors with the processor, rebuilds the verdicts and
 * asks for a repaint. resized cuts the window into zones, and paint hands those zones and the
 * stored copies to free painting functions. Painting also rebuilds the tooltip areas that
 * getTooltip searches, so they match what was last drawn.
 */
#include "JaugeronEditor.h"

#include "../analyse/JaugeronProcessor.h"
#include "../analyse/Verdicts.h"
#include "../analyse/TexteUtf8.h"
#include "Cartes.h"
#include "Jauges.h"
#include "Logo.h"
#include "KitDessin.h"

namespace
{
    // About 12 refreshes a second.
    constexpr int periodeRafraichissementMs = 83;
    constexpr int delaiInfobullesMs = 450;
    // Also subtracted from the width of the verdict list in dimensionnerListe, so that text never
    // runs under the bar.
    constexpr int epaisseurBarreDefilement = 8;
    // Seconds of the whole-track record needed before verdicts replace the waiting text.
    constexpr double dureeMiniVerdictsS = 3.0;

    // A selector's preferred width exceeds two labels and their segment insets by this much.
    constexpr int margeSelecteur = 48;

    // Holds raw UTF-8 bytes: it has to go through utf8() where it becomes a juce::String.
    const char* const texteAttente = "Lance la lecture dans ton logiciel : le diagnostic s'écrit après "
                                     "quelques secondes d'écoute.";
}

//==============================================================================
JaugeronEditor::JaugeronEditor (JaugeronProcessor& p)
    : AudioProcessorEditor (p),
      processeur (p),
      selecteurVoix ("Avec voix", "Instrumental"),
      selecteurVue ("Morceau entier", "En direct"),
      piluleRemiseAZero (utf8 ("↺  Remise à zéro")),
      piluleMixAuto ("Mix auto"),
      panneauMixAuto (*p.chef, *p.chefMix),
      fenetreInfobulles (this, delaiInfobullesMs)
{
    addAndMakeVisible (selecteurVoix);
    addAndMakeVisible (selecteurVue);
    addAndMakeVisible (piluleRemiseAZero);

    // Index 0 is the first label: "Avec voix" here, "Morceau entier" below. The choices are set
    // before the callbacks are attached, so opening the window can't send them back to the
    // processor as if the user had clicked.
    selecteurVoix.choisir (processeur.modeVoix.load() ? 0 : 1, false);
    selecteurVue.choisir (processeur.vueDirect.load() ? 1 : 0, false);
    // Has to be known before setSize below, because resized() picks the height of the controls
    // card from it.
    modeVoixAffiche = processeur.modeVoix.load();

    selecteurVoix.surChoix = [this] (int i) { surChoixVoix (i); };
    selecteurVue.surChoix = [this] (int i) { surChoixVue (i); };
    piluleRemiseAZero.surClic = [this] { surRemiseAZero(); };
    piluleRemiseAZero.setTooltip (utf8 ("Remet l'analyse à zéro. Elle repart aussi toute seule quand tu "
                                        "relances la lecture depuis le début."));

    addAndMakeVisible (piluleMixAuto);
    piluleMixAuto.setTooltip (utf8 ("Mix auto : tous les plugins Kolmeri de ton projet, piste par piste, et Kolmeri "
                                    "Mix (les faders de ton logiciel)."));
    piluleMixAuto.surClic = [this] { surMixAuto(); };
    // Added without being shown: afficherMixAuto makes it visible.
    addChildComponent (panneauMixAuto);

    addAndMakeVisible (bandeauReference);
    // A change made in the strip shows at once instead of at the next tick.
    bandeauReference.surChangement = [this] { rafraichir(); };

    // The false keeps ownership here: the viewport must not delete a list that is a member of this
    // window.
    vueVerdicts.setViewedComponent (&listeVerdicts, false);
    vueVerdicts.setScrollBarsShown (true, false);
    vueVerdicts.setScrollBarThickness (epaisseurBarreDefilement);
    vueVerdicts.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, couleurContour);
    addAndMakeVisible (vueVerdicts);

    setResizable (true, true);
    setResizeLimits (900, 620, 1800, 1200);
    // Triggers resized(), so the children that it lays out must be set up by now.
    setSize (960, 660);

    montrerCommandesEtVerdicts();
    // Fills the window before its first paint; the timer then takes over.
    rafraichir();
    startTimer (periodeRafraichissementMs);
}

JaugeronEditor::~JaugeronEditor()
{
    // Stopped first, so that no tick can call rafraichir while the members are being destroyed.
    stopTimer();
}

//==============================================================================
void JaugeronEditor::rafraichir()
{
    appliquerEtat (processeur.lireAnalyse(), processeur.lireReference());
}

// Works on copies, which paint reads later: cards, balance and verdicts then come from one
// snapshot even if the analysis has moved on in between.
void JaugeronEditor::appliquerEtat (const InstantaneAnalyse& instantane, const InfoReference& reference)
{
    copieInstantane = instantane;
    copieReference = reference;
    bandeauReference.definirEtat (copieReference);

    // Read once, so that the selector, the layout and the verdicts of this pass agree on the mode.
    const bool m = processeur.modeVoix.load();

    // The processor's value wins over the selector's, which matters when the mode changes other
    // than by a click here. The selector is touched only when it differs.
    if (selecteurVoix.lireChoix() != (m ? 0 : 1))
        selecteurVoix.choisir (m ? 0 : 1, false);

    const int vue = processeur.vueDirect.load() ? 1 : 0;

    if (selecteurVue.lireChoix() != vue)
        selecteurVue.choisir (vue, false);

    if (m != modeVoixAffiche)
    {
        // Stored before the layout, since resized() reads this field and not the processor: 176 px
        // of controls with vocals, 138 without.
        modeVoixAffiche = m;
        resized();   // the controls card changes height
    }

    // The verdicts always judge the whole track, whatever the view.
    const auto& morceau = copieInstantane.mesuresMorceau;

    if (morceau.valide && morceau.duree >= dureeMiniVerdictsS)
    {
        // Points into the stored copy, not into the parameter. A null pointer stands for no
        // reference ready, and the verdicts are then built from the track alone.
        const Mesures* mesuresReference = copieReference.etat == InfoReference::prete ? &copieReference.mesures : nullptr;
        listeVerdicts.definirVerdicts (construireVerdicts (morceau, mesuresReference, m), {});
    }
    else
    {
        listeVerdicts.definirVerdicts ({}, utf8 (texteAttente));
    }

    // Comes after definirVerdicts because the height of the list follows from the text it now
    // holds.
    dimensionnerListe();
    repaint();
}

// Gives the list the viewport's width less the scroll bar and 2 px, then the height its text needs
// at that width. In a window 960 wide the viewport has 383 px and the list 373. Its position is
// passed back unchanged because a viewport scrolls by moving its content: resetting it would jump
// to the top at each tick. With no width yet, the list is left as it was.
void JaugeronEditor::dimensionnerListe()
{
    const int l = vueVerdicts.getWidth() - epaisseurBarreDefilement - 2;

    if (l > 0)
        listeVerdicts.setBounds (listeVerdicts.getX(), listeVerdicts.getY(), l, juce::jmax (40, listeVerdicts.hauteurPour (l)));
}

void JaugeronEditor::montrerCommandesEtVerdicts()
{
    selecteurVoix.setVisible (true);
    selecteurVue.setVisible (true);
    piluleRemiseAZero.setVisible (true);
    vueVerdicts.setVisible (true);
    piluleMixAuto.setVisible (true);
    resized();
    repaint();
}

// Shows or hides the auto-mix panel over everything below the header. The pill stays uncovered and
// becomes the way back, which is why its text changes with the state. toFront (false) raises the
// panel without giving it the keyboard focus.
void JaugeronEditor::afficherMixAuto (bool visible)
{
    panneauMixAuto.setVisible (visible);
    panneauMixAuto.toFront (false);   // in front of the verdict viewport
    piluleMixAuto.definirAccentuee (visible);
    piluleMixAuto.changerTexte (visible ? utf8 ("← Analyse") : juce::String ("Mix auto"));
    panneauMixAuto.rafraichir();
}

//==============================================================================
void JaugeronEditor::timerCallback()
{
    rafraichir();
}

// Index 0 means with vocals. The processor is changed first, so the refresh that follows reads the
// new mode and redoes the layout if needed.
void JaugeronEditor::surChoixVoix (int index)
{
    processeur.choisirModeVoix (index == 0);
    rafraichir();
}

// Index 1 is the live view, the reverse of the numbering for vocals, where index 0 means true.
void JaugeronEditor::surChoixVue (int index)
{
    processeur.choisirVueDirect (index == 1);
    rafraichir();
}

void JaugeronEditor::surRemiseAZero()
{
    // Only the restart mark moves: the cards follow once the analysis thread reaches it.
    processeur.remettreAZero();
}

void JaugeronEditor::surMixAuto()
{
    afficherMixAuto (! panneauMixAuto.isVisible());
}

//==============================================================================
JaugeronEditor::Zones JaugeronEditor::lireZones() const
{
    // The strip's remove button, in window coordinates.
    const auto retirer = bandeauReference.lireZoneRetirer();

    // The strip gives its button in its own coordinates, and its bounds are exactly zoneReference,
    // so adding that corner is enough. No button gives a plain empty rectangle rather than an
    // empty one with a position.
    return { zoneEntete, zoneReference, retirer.isEmpty() ? juce::Rectangle<int>() : retirer + zoneReference.getPosition(),
             zoneCartes, zoneEquilibre, zoneControles, zoneVerdicts, zoneEtat };
}

// Searches the areas left by the last paint, in the order they were added: the first that contains
// the point wins, and outside all of them the text is empty.
juce::String JaugeronEditor::infobulleA (juce::Point<int> p) const
{
    for (const auto& z : zonesInfobulles)
        if (z.zone.contains (p))
            return z.texte;

    return {};
}

juce::String JaugeronEditor::getTooltip()
{
    return infobulleA (getMouseXYRelative());
}

// The reference strip owns its clicks and its cursor; the window passes on what reaches it
// instead (a press elsewhere released over the strip, a file dropped anywhere on the window).
void JaugeronEditor::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (zoneReference.contains (e.getPosition()) ? bandeauReference.getMouseCursor()
                                                              : juce::MouseCursor::NormalCursor);
}

void JaugeronEditor::mouseUp (const juce::MouseEvent& e)
{
    // The position is converted to the strip's coordinates, as if the strip had received the event
    // itself.
    bandeauReference.mouseUp (e.getEventRelativeTo (&bandeauReference));
}

bool JaugeronEditor::isInterestedInFileDrag (const juce::StringArray& f)      { return bandeauReference.isInterestedInFileDrag (f); }
void JaugeronEditor::fileDragEnter (const juce::StringArray& f, int x, int y) { bandeauReference.fileDragEnter (f, x, y); }
void JaugeronEditor::fileDragExit (const juce::StringArray& f)                { bandeauReference.fileDragExit (f); }
void JaugeronEditor::filesDropped (const juce::StringArray& f, int x, int y)  { bandeauReference.filesDropped (f, x, y); }

//==============================================================================
void JaugeronEditor::resized()
{
    // Cuts fixed bands from the top and the bottom and lets the middle absorb the rest. At 960 x
    // 660 the middle is 388 high: 176 for the controls with vocals, 12 of gap and 200 for the
    // verdicts. The order of the cuts is the layout, as each one works on what the previous ones
    // left.
    const int w = getWidth(), h = getHeight();
    juce::Rectangle<int> r (16, 16, juce::jmax (0, w - 32), juce::jmax (0, h - 32));

    // Header, filled from its right edge; the auto-mix pill keeps its place after the logo.
    zoneEntete = r.removeFromTop (44);
    // A copy to cut from: zoneEntete stays whole for the logo and for placing the pill.
    auto e = zoneEntete;
    piluleRemiseAZero.setBounds (e.removeFromRight (150).withSizeKeepingCentre (150, 32));
    e.removeFromRight (10);

    piluleMixAuto.setBounds (zoneEntete.getX() + 162, zoneEntete.getY() + (zoneEntete.getHeight() - 32) / 2, 120, 32);

    // In narrow windows the selectors give up part of their slack rather than run over the
    // auto-mix pill (and the logo before it); they never get narrower than their labels.
    int lv = selecteurVue.largeurPreferee();
    int lw = selecteurVoix.largeurPreferee();
    // Width wanted, gap included, less the room between the pill and the reset button. At 900 wide
    // that room runs from 308 to 724, so 416 px: selectors of 210 and 230 px need 450 and lack 34.
    const int manque = lv + 10 + lw - (e.getRight() - (piluleMixAuto.getRight() + 10));

    if (manque > 0)
    {
        // Each selector gives up half of the shortage, the odd pixel falling to the voice one: 35
        // becomes 17 and 18. Neither gives more than margeSelecteur.
        lv -= juce::jmin (manque / 2, margeSelecteur);
        lw -= juce::jmin (manque - manque / 2, margeSelecteur);
    }

    // Placed from right to left, so the view selector ends up to the right of the voice one.
    selecteurVue.setBounds (e.removeFromRight (lv).withSizeKeepingCentre (lv, 32));
    e.removeFromRight (10);
    selecteurVoix.setBounds (e.removeFromRight (lw).withSizeKeepingCentre (lw, 32));

    r.removeFromTop (10);
    zoneReference = r.removeFromTop (46);
    bandeauReference.setBounds (zoneReference);
    r.removeFromTop (12);
    zoneCartes = r.removeFromTop (84);

    // Taken before the middle is split, so the status bar keeps its 22 px and spans the full
    // width.
    zoneEtat = r.removeFromBottom (22);
    r.removeFromBottom (10);

    r.removeFromTop (12);
    zoneEquilibre = r.removeFromLeft ((int) ((float) r.getWidth() * 0.54f));
    r.removeFromLeft (12);
    zoneControles = r.removeFromTop (modeVoixAffiche ? 176 : 138);   // one gauge row more with vocals
    r.removeFromTop (12);
    zoneVerdicts = r;

    // 70 is the margin, the header and its gap (16 + 44 + 10); 86 adds the bottom margin of 16.
    panneauMixAuto.setBounds (16, 70, juce::jmax (0, w - 32), juce::jmax (0, h - 86));

    // Below the verdict card's title line.
    vueVerdicts.setBounds (zoneVerdicts.getX() + 16, zoneVerdicts.getY() + 44,
                           juce::jmax (0, zoneVerdicts.getWidth() - 32), juce::jmax (0, zoneVerdicts.getHeight() - 58));

    // Needs the viewport's new width, so it comes after its setBounds.
    dimensionnerListe();
}

//==============================================================================
void JaugeronEditor::paint (juce::Graphics& g)
{
    g.fillAll (couleurFond);
    // The painters below only append, so without this the list would grow at each paint and old
    // areas would answer first.
    zonesInfobulles.clear();

    // Only the cards, the balance and the controls follow the chosen view. The verdicts were built
    // from the whole-track record in appliquerEtat.
    const bool direct = processeur.vueDirect.load();
    const auto& mesures = direct ? copieInstantane.mesuresDirect : copieInstantane.mesuresMorceau;

    dessinerEntete (g);
    zonesInfobulles.push_back ({ zoneReference, bandeauReference.getTooltip() });   // the strip paints itself
    dessinerCartes (g, mesures, direct);
    dessinerEquilibre (g, mesures, copieReference.etat == InfoReference::prete);
    dessinerControles (g, mesures);
    dessinerEnteteVerdicts (g);
    dessinerBarreEtat (g);
}

void JaugeronEditor::dessinerEntete (juce::Graphics& g)
{
    dessinerLogo (g, (float) zoneEntete.getX(), (float) (zoneEntete.getY() + zoneEntete.getHeight() / 2), 15.0f,
                  couleurBlanc, 1.0f);
}

// The member hides the free function of the same name, so the leading :: is needed to reach the
// painter. The same holds for the other wrappers below.
void JaugeronEditor::dessinerCartes (juce::Graphics& g, const Mesures& mesures, bool direct)
{
    ::dessinerCartes (g, zoneCartes, mesures, direct, zonesInfobulles);
}

// The reference measurements are passed only when ready, null otherwise, so the painter never gets
// those of an unfinished reading.
void JaugeronEditor::dessinerEquilibre (juce::Graphics& g, const Mesures& mesures, bool referencePrete)
{
    ::dessinerEquilibre (g, zoneEquilibre, mesures, referencePrete ? &copieReference.mesures : nullptr,
                         processeur.modeVoix.load(), zonesInfobulles);
}

void JaugeronEditor::dessinerControles (juce::Graphics& g, const Mesures& mesures)
{
    ::dessinerControles (g, zoneControles, mesures, processeur.modeVoix.load(), zonesInfobulles);
}

void JaugeronEditor::dessinerEnteteVerdicts (juce::Graphics& g)
{
    // The title line sits above the viewport, which starts at zoneVerdicts.y + 44.
    dessinerFondCarte (g, zoneVerdicts);

    const auto& z = zoneVerdicts;
    // Both texts share this line, one at each end. It ends at most 14 + 22 = 36 px down, above the
    // viewport at 44.
    const juce::Rectangle<int> ligne (z.getX() + 18, z.getY() + 14, juce::jmax (0, z.getWidth() - 36),
                                      juce::jmin (22, juce::jmax (0, z.getHeight() - 28)));

    g.setColour (couleurTexte);
    g.setFont (police (15.5f, 1));
    g.drawText ("Ce qu'on en retient", ligne, juce::Justification::centredLeft, true);

    g.setColour (couleurTexteDiscret);
    g.setFont (police (10.5f, 0));
    g.drawText (utf8 ("sur tout ce qui a été écouté"), ligne,
                juce::Justification::centredRight, true);
}

void JaugeronEditor::dessinerBarreEtat (juce::Graphics& g)
{
    ::dessinerBarreEtat (g, zoneEtat, copieInstantane);
}
