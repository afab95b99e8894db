/*
 * Keeps a two-view panel in step with the link leader and the mix engine. A timer and two change
 * callbacks all lead to rafraichir, which copies the member list and the run state, settles which
 * member is shown, then updates sliders and pills and asks for a repaint. Most pills only call the
 * engine, and their effect appears once a later refresh has copied the new state. vueProposition
 * picks the view: the proposal with its options and run buttons, or the member list with the
 * chosen member's sliders.
 */
#include "PanneauMixAuto.h"

#include "../analyse/TexteUtf8.h"
#include "../mixauto/ChefMix.h"
#include "KitDessin.h"

#include <cmath>

using kolmeri::reseau::InfoMembre;

namespace
{
    constexpr int periodeRafraichissementMs = 125;
    constexpr int epaisseurBarreDefilement = 8;

    constexpr float ciblesLufs[3] = { -14.0f, -12.5f, -11.5f };
    // Same order as pilulesStyle. With its labels, gaps and target pills, the options row takes 46
    // + 424 + 10 + 88 + 252 = 820 px at full size.
    constexpr int largeursStyle[6] = { 62, 52, 72, 92, 52, 58 };

    /** Places a pill of p x h in a slot of nominal width s taken from the left or the right end of
        the row; the row shrinks by the slot's real width. The pill keeps its full size. */
    void placer (Pilule& pilule, juce::Rectangle<int>& rangee, int s, int p, int h, bool depuisDroite)
    {
        // A 160 px pill in a 170 px slot gets 5 px on each side. When the row has run short the
        // slot is narrower than asked, and the pill sticks out evenly: in a 100 px slot it starts
        // 30 px to the left of it.
        const auto fente = depuisDroite ? rangee.removeFromRight (s) : rangee.removeFromLeft (s);
        pilule.setBounds (fente.getX() + (fente.getWidth() - p) / 2, rangee.getY() + (rangee.getHeight() - h) / 2, p, h);
    }

    bool estPlugin (const InfoMembre& m)   { return m.role == "plugin"; }
}

//==============================================================================
PanneauMixAuto::PanneauMixAuto (kolmeri::reseau::Chef& leader, ChefMix& moteur)
    : chef (leader),
      chefMix (moteur),
      piluleEcouter (utf8 ("Écouter et proposer")),
      piluleArreter (utf8 ("Arrêter l'écoute")),
      piluleApres (utf8 ("Écouter l'après")),
      piluleAvant ("Avant"),
      piluleGarder ("Garder"),
      piluleAnnuler ("Annuler"),
      piluleVue ("Voir les plugins"),
      pilulesIntensite { { Pilule (utf8 ("Léger")), Pilule ("Normal"), Pilule ("Fort") } },
      pilulesStyle { { Pilule ("Auto"), Pilule ("Rap"), Pilule (utf8 ("Électro")), Pilule ("Orchestral"),
                       Pilule ("Pop"), Pilule ("Rock") } },
      pilulesCible { { Pilule (utf8 ("−14 LUFS")), Pilule (utf8 ("−12,5 LUFS")),
                       Pilule (utf8 ("−11,5 LUFS")) } }
{
    // JUCE does not draw what lies behind an opaque component, so paint has to cover the whole
    // area.
    setOpaque (true);

    // The slider rows scroll when they do not all fit in the settings card.
    vueCurseurs.setViewedComponent (&rangeesCurseurs, false);
    // Vertical bar only: placerCurseurs fits the rows to the visible width, so there is nothing to
    // scroll sideways.
    vueCurseurs.setScrollBarsShown (true, false);
    vueCurseurs.setScrollBarThickness (epaisseurBarreDefilement);
    vueCurseurs.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, couleurContour);
    addAndMakeVisible (vueCurseurs);

    // Any callback that was there is replaced: the panel is the only one that listens.
    chef.surChangement = [this] { rafraichir(); };
    chefMix.surChangement = [this] { rafraichir(); };

    // Visibility is placerBoutons' alone.
    for (auto* p : { &piluleEcouter, &piluleArreter, &piluleApres, &piluleAvant, &piluleGarder, &piluleAnnuler, &piluleVue })
        addChildComponent (*p);

    piluleEcouter.definirAccentuee (true);
    piluleEcouter.setTooltip (utf8 ("Mets le cycle sur ton refrain ou ton drop, enlève tes solos, puis clique : "
                                    "chaque piste est écoutée seule ~3 s, puis Vernalux propose."));

    // The view is switched before the engine is called, so that a refresh set off during the call
    // would already show the proposal.
    piluleEcouter.surClic = [this] { vueProposition = true; chefMix.relirePistes(); };
    piluleArreter.surClic = [this] { chefMix.arreter(); };
    piluleApres.surClic = [this] { chefMix.appliquer(); };
    piluleAvant.surClic = [this] { chefMix.ecouterAvant(); };
    piluleGarder.surClic = [this] { chefMix.garder(); };
    piluleAnnuler.surClic = [this] { chefMix.annuler(); };
    piluleVue.surClic = [this]
    {
        vueProposition = ! vueProposition;
        // An emptied signature makes construireCurseurs rebuild the sliders for the view that is
        // about to show.
        signatureCurseurs.clear();
        rafraichir();
    };

    for (int i = 0; i < 3; ++i)
    {
        addChildComponent (pilulesIntensite[(size_t) i]);
        pilulesIntensite[(size_t) i].surClic = [this, i] { chefMix.reglerIntensite (i); };
    }

    pilulesIntensite[0].setTooltip (utf8 ("Léger : Vernalux ne corrige que ce qui sort franchement du cadre."));
    pilulesIntensite[1].setTooltip (utf8 ("Normal : chaque piste vers sa place habituelle dans un mix (kick, basse, "
                                          "caisse claire, voix…)."));
    pilulesIntensite[2].setTooltip (utf8 ("Fort : un équilibre plus serré, plus de faders bougent."));

    for (int i = 0; i < 6; ++i)
    {
        addChildComponent (pilulesStyle[(size_t) i]);
        pilulesStyle[(size_t) i].surClic = [this, i] { chefMix.reglerStyle (i); };
    }

    pilulesStyle[0].setTooltip (utf8 ("Auto : l'équilibre appris sur des mix pros (caisse claire −10 dB "
                                      "du kick, charleys −16, basse −3, voix −7, "
                                      "musique −9). Rien à charger."));

    for (int i = 0; i < 3; ++i)
    {
        addChildComponent (pilulesCible[(size_t) i]);
        // The target is sent as a value in LUFS, unlike intensity and style, which are sent as
        // indices.
        pilulesCible[(size_t) i].surClic = [this, i] { chefMix.reglerCible (ciblesLufs[i]); };
    }

    pilulesCible[0].setTooltip (utf8 ("−14 LUFS : le volume des plateformes de streaming, le plus de dynamique."));
    pilulesCible[1].setTooltip (utf8 ("−12,5 LUFS : fort, avec de la dynamique."));
    pilulesCible[2].setTooltip (utf8 ("−11,5 LUFS : le plus fort qui reste au vert dans Vernalux (au-delà, "
                                      "sa carte Loudness passe à l'orange)."));

    // Started last, once the children and their handlers are in place.
    startTimer (periodeRafraichissementMs);
}

// Both callbacks capture this, and the link and the engine outlive the panel: left in place, they
// would call into a destroyed object at the next change.
PanneauMixAuto::~PanneauMixAuto()
{
    // Emptied, not restored: after the panel the link and the engine call nothing on a change.
    chef.surChangement = nullptr;
    chefMix.surChangement = nullptr;
    stopTimer();
}

void PanneauMixAuto::timerCallback()
{
    rafraichir();
}

PanneauMixAuto::Zones PanneauMixAuto::lireZones() const
{
    // Filled by position, so this order must follow the declaration of Zones; the fields share one
    // type, and a swap would compile unnoticed.
    return { zoneEntete, zoneBoutons, zoneListe, zoneReglages, zonePied, zoneContenu, zoneLibelleStyle, zoneLibelleCible };
}

//==============================================================================
void PanneauMixAuto::rafraichir()
{
    // While hidden, the copies and the sliders keep their last values; once the panel is visible
    // again, the next timer tick brings them up to date within about 125 ms.
    if (! isVisible())
        return;

    membres = chef.listeMembres();

    // The companion program is never chosen: only members with the role "plugin".
    if (membres.empty())
    {
        membreChoisi = 0;
    }
    else
    {
        bool present = false;

        for (const auto& m : membres)
            present = present || (m.numero == membreChoisi && estPlugin (m));

        // The choice holds as long as that member is listed as a plug-in. Otherwise the first
        // plug-in in the list takes over: if 3 is chosen and the list becomes 1 (another role) and
        // 4 (a plug-in), 4 is shown. With no plug-in at all the choice stays 0.
        if (! present)
        {
            membreChoisi = 0;

            for (const auto& m : membres)
            {
                if (estPlugin (m))
                {
                    membreChoisi = m.numero;
                    break;
                }
            }
        }
    }

    // Copied once per refresh, so that the view choice, the pills and the painting work from the
    // same state.
    copieSuivi = SuiviMix (chefMix.lireSuivi());

    const int etat = copieSuivi.etat;

    // No plug-in view during a run.
    if (etat != EtatChef::Repos && etat != EtatChef::Proposition && etat != EtatChef::Comparaison)
        vueProposition = true;

    // Comes after the member and the view are settled, and before the visibility loop, so that
    // freshly built sliders also get the right visibility.
    construireCurseurs();

    for (auto& c : curseurs)
        c.curseur->setVisible (! vueProposition);

    vueCurseurs.setVisible (! vueProposition);

    placerBoutons();

    // Values pushed without notification, so nothing is sent back; never into a slider being dragged.
    for (auto& c : curseurs)
    {
        for (const auto& m : membres)
        {
            if (m.numero != membreChoisi)
                continue;

            if (const auto* liste = m.parametres.getArray())
            {
                for (const auto& p : *liste)
                {
                    if (p.getProperty ("id", {}).toString() != c.id)
                        continue;

                    // The text follows the sibling even during a drag; only the slider's position
                    // is held back.
                    c.texte = p.getProperty ("texte", {}).toString();

                    if (! c.curseur->isMouseButtonDown())
                        c.curseur->setValue ((double) p.getProperty ("valeur", 0.0), juce::dontSendNotification);
                }
            }
        }
    }

    repaint();
}

//==============================================================================
void PanneauMixAuto::resized()
{
    const int w = getWidth(), h = getHeight();
    const int w8 = juce::jmax (0, w - 8);
    juce::Rectangle<int> bande (4, 0, w8, juce::jmax (0, h));

    // The fixed bands take 54 + 64 + 12 px at the top and 24 + 8 at the bottom, so a height of 600
    // leaves 438 for the content. Rectangle caps each cut at what remains, so a small window gives
    // empty zones, not negative ones.
    zoneEntete = bande.removeFromTop (54);
    zoneBoutons = bande.removeFromTop (64);
    bande.removeFromTop (12);
    zonePied = bande.removeFromBottom (24);
    bande.removeFromBottom (8);
    zoneContenu = bande;

    auto contenu = zoneContenu;
    // At a width of 1000 the band is 992 px wide: 496 for the list, a gap of 12, and 484 for the
    // settings. The proposal's pills use zoneContenu whole instead.
    zoneListe = contenu.removeFromLeft (juce::jmin (w8, (int) (w8 * 0.5)));
    contenu.removeFromLeft (12);
    zoneReglages = contenu;

    auto lignes = zoneReglages.reduced (20, 16);
    lignes.removeFromTop (54);   // card title and hint
    vueCurseurs.setBounds (lignes);
    placerCurseurs();

    // Pill positions derive from zoneBoutons and zoneContenu, so they are placed once both are
    // set.
    placerBoutons();
}

void PanneauMixAuto::placerCurseurs()
{
    // Rows keep their full height: those that do not fit are reached by scrolling, never stacked.
    const int h = RangeesCurseurs::hauteurRangee;
    const int hauteur = (int) curseurs.size() * h;
    const bool defile = hauteur > vueCurseurs.getHeight();
    // The bar's thickness is taken off only when the rows overflow. Ten sliders need 440 px: in a
    // viewport 300 px high and 440 wide the rows become 432 wide, and each slider 172.
    const int largeur = juce::jmax (0, vueCurseurs.getWidth() - (defile ? vueCurseurs.getScrollBarThickness() : 0));
    const int largeurCurseur = juce::jmax (0, largeur - 260);

    rangeesCurseurs.setSize (largeur, hauteur);

    // Each slider starts at 150, after its label, and leaves 110 px on its right for the value
    // text; together these make the 260 taken off above.
    for (size_t i = 0; i < curseurs.size(); ++i)
        curseurs[i].curseur->setBounds (150, (int) i * h + (h - 24) / 2, largeurCurseur, 24);
}

// Works from the copied run state, but asks the engine directly for the style, the target and
// whether tracks are known. It runs after each refresh and each resize, so it sets every pill's
// state afresh and does not count on what an earlier call left.
void PanneauMixAuto::placerBoutons()
{
    const int e = copieSuivi.etat;
    const bool enEcoute = estEnEcoute (e), enReglage = estEnReglage (e);
    const bool a = copieSuivi.enAttente;
    const bool l = ! copieSuivi.lignes.empty();
    const bool reposOuProposition = e == EtatChef::Repos || e == EtatChef::Proposition;

    // Top row, from its right end.
    auto haut = zoneBoutons.withTrimmedLeft (16).withTrimmedRight (16);

    piluleEcouter.setVisible (chefMix.pistesConnues() && reposOuProposition && ! a);
    piluleEcouter.changerTexte (l ? utf8 ("Réécouter") : utf8 ("Écouter et proposer"));
    // The slot is taken even when the pill is hidden, so piluleVue stays in the same place.
    placer (piluleEcouter, haut, 190, 190, 34, true);

    // With no run, no lines and no status there is no proposal to switch to, so the view pill is
    // hidden.
    const bool rienAMontrer = e == EtatChef::Repos && ! l && copieSuivi.statut.empty();
    piluleVue.setVisible (! rienAMontrer && ! enEcoute && ! enReglage);
    piluleVue.changerTexte (vueProposition ? juce::String ("Voir les plugins") : juce::String ("Voir la proposition"));
    placer (piluleVue, haut, 170, 160, 34, true);

    // Proposal area.
    const auto zone = zoneContenu.withTrimmedLeft (20).withTrimmedRight (20).withTrimmedTop (14).withTrimmedBottom (14);
    // The options show only while the engine is at rest or holds a proposal, with nothing pending;
    // a run hides them.
    const bool options = vueProposition && ! a && reposOuProposition;

    auto rangeeIntensite = zone.withHeight (juce::jmin (30, zone.getHeight()));

    // Slots are cut from the right end, so counting down puts index 0 leftmost.
    for (int i = 2; i >= 0; --i)
    {
        auto& p = pilulesIntensite[(size_t) i];
        placer (p, rangeeIntensite, 96, 88, 28, true);
        p.definirAccentuee (copieSuivi.intensite == i);
        p.setVisible (options);
    }

    // The second row starts 36 px down: 30 for the first row and a gap of 6. A zone 50 px high
    // leaves it 14 px, and one under 36 leaves it none.
    auto rangeeOptions = juce::Rectangle<int> (zone.getX(), zone.getY() + 36, zone.getWidth(),
                                               juce::jmax (0, juce::jmin (30, zone.getHeight() - 36)));
    zoneLibelleStyle = rangeeOptions.removeFromLeft (46);
    const int style = chefMix.lireStyle();

    for (int i = 0; i < 6; ++i)
    {
        auto& p = pilulesStyle[(size_t) i];
        placer (p, rangeeOptions, largeursStyle[i] + 6, largeursStyle[i], 28, false);
        p.definirAccentuee (style == i);
        p.setVisible (options);
    }

    rangeeOptions.removeFromLeft (10);
    zoneLibelleCible = rangeeOptions.removeFromLeft (88);
    const float cible = chefMix.lireCible();

    for (int i = 0; i < 3; ++i)
    {
        auto& p = pilulesCible[(size_t) i];
        placer (p, rangeeOptions, 84, 78, 28, false);
        // The closest two targets are 1 LUFS apart, so this strict half-unit tolerance lights at
        // most one pill. −12.3 lights −12.5, while −13.25 lights none.
        p.definirAccentuee (std::abs (cible - ciblesLufs[i]) < 0.5f);
        p.setVisible (options);
    }

    for (auto& p : pilulesIntensite)   p.repaint();
    for (auto& p : pilulesStyle)       p.repaint();
    for (auto& p : pilulesCible)       p.repaint();

    // Bottom row, from its left end.
    Pilule* const bas[] = { &piluleArreter, &piluleApres, &piluleAvant, &piluleGarder, &piluleAnnuler };

    // All five are hidden first and each state then shows its own, so no button lingers from the
    // previous state or in the plug-in view.
    for (auto* p : bas)
        p->setVisible (false);

    if (! vueProposition)
        return;

    // Pinned to the bottom 36 px of the zone, or to all of it when it is shorter.
    auto rangeeBas = zone.withTop (zone.getBottom() - juce::jmin (36, zone.getHeight()));

    // The track inventory that starts a run can be stopped too.
    if (enEcoute || enReglage || attendInventaire (e, a))
    {
        piluleArreter.changerTexte (enReglage ? utf8 ("Arrêter") : utf8 ("Arrêter l'écoute"));
        placer (piluleArreter, rangeeBas, 170, 160, 34, false);
        piluleArreter.setVisible (true);
    }
    else if (e == EtatChef::Proposition)
    {
        // piluleApres and piluleAnnuler also serve the comparison under other labels, so text and
        // accent are set again in each state. Their click handlers stay the same: appliquer and
        // annuler.
        piluleApres.changerTexte (utf8 ("Écouter l'après"));
        piluleApres.definirAccentuee (true);
        piluleAnnuler.changerTexte ("Oublier");

        // A proposal without lines offers nothing to hear or forget, so both pills stay hidden.
        if (l)
        {
            placer (piluleApres, rangeeBas, 170, 160, 34, false);
            placer (piluleAnnuler, rangeeBas, 110, 100, 34, false);
            piluleApres.setVisible (! a);
            piluleAnnuler.setVisible (! a);
        }
    }
    else if (e == EtatChef::Comparaison)
    {
        // The accent marks the side given by coteApres, so exactly one of the two pills carries
        // it.
        piluleAvant.definirAccentuee (! copieSuivi.coteApres);
        piluleApres.changerTexte (utf8 ("Après"));
        piluleApres.definirAccentuee (copieSuivi.coteApres);
        piluleAnnuler.changerTexte ("Annuler");

        placer (piluleAvant, rangeeBas, 100, 90, 34, false);
        placer (piluleApres, rangeeBas, 100, 90, 34, false);
        // A wider gap sets the before/after pair apart from the two buttons that end the
        // comparison.
        rangeeBas.removeFromLeft (20);
        placer (piluleGarder, rangeeBas, 110, 100, 34, false);
        placer (piluleAnnuler, rangeeBas, 110, 100, 34, false);

        for (auto* p : { &piluleAvant, &piluleApres, &piluleGarder, &piluleAnnuler })
            p->setVisible (! a);
    }

    for (auto* p : bas)
        p->repaint();
}

//==============================================================================
void PanneauMixAuto::mouseUp (const juce::MouseEvent& e)
{
    // The click zones belong to the plug-in view and are rebuilt only when it is painted; in the
    // proposal view they would be leftovers.
    if (vueProposition)
        return;

    const auto p = e.getPosition();

    for (const auto& z : zonesClic)
    {
        if (z.zone.contains (p))
        {
            // The zone carries the member's number, not its row, so a list that changed since the
            // last paint cannot select a neighbour. If that member has left, rafraichir falls back
            // to the first plug-in.
            membreChoisi = z.numero;
            signatureCurseurs.clear();   // rebuilt even when the same row is clicked again
            rafraichir();
            return;
        }
    }
}
