/*
 * Draws the auto-mix panel's frame and plugin view, and builds the sliders that steer one chosen
 * network member from here. Two shared pieces of state, membres and membreChoisi, feed all of it:
 * construireCurseurs turns the chosen member's parameter list into sliders, and a slider move goes
 * through curseurBouge to chef as a message. The panel's paint draws the header and companion
 * card, then hands over either to the proposal view or to dessinerPlugins. Drawing the plugin list
 * also records its click zones, so those zones match what was last painted. The slider captions
 * are painted by a separate component, row by row in the order of its curseurs.
 */
#include "PanneauMixAuto.h"

#include "../analyse/TexteUtf8.h"
#include "../mixauto/OutilsMix.h"
#include "KitDessin.h"

using kolmeri::reseau::InfoMembre;
using kolmeri::reseau::objetVar;

namespace
{
    const juce::Colour gris { 0xffc8c4bcu };
    const juce::Colour vert { 0xff22c55eu };

    // The final true lets JUCE shorten a text that is too wide with an ellipsis, so long track or
    // plugin names stay inside r.
    void texteLigne (juce::Graphics& g, const juce::String& texte, juce::Rectangle<int> r,
                     juce::Justification j = juce::Justification::centredLeft)
    {
        g.drawText (texte, r, j, true);
    }

    /** The property of an element, as if a non-object were an object without properties. */
    juce::var propriete (const juce::var& element, const char* nom)
    {
        return estObjet (element) ? element.getProperty (nom, {}) : juce::var();
    }

    /** The texts of the first n elements of a list, in order. */
    template <typename VersTexte>
    juce::StringArray textesDesPremiers (const juce::Array<juce::var>& liste, int n, VersTexte versTexte)
    {
        juce::StringArray textes;

        // The smaller bound lets n exceed the list: asking for 12 texts of a 5-element list gives
        // 5, and an empty list gives an empty array.
        for (int i = 0; i < juce::jmin (n, liste.size()); ++i)
            textes.add (versTexte (liste.getReference (i)));

        return textes;
    }
}

//==============================================================================
juce::String joindreNoms (const juce::var& tableau)
{
    const auto* liste = tableau.getArray();

    // getArray gives null for a var that holds no array, so an absent or malformed value ends as
    // an empty string.
    if (liste == nullptr)
        return {};

    // An element may be an object carrying a "nom" or a plain value, which is then shown as its
    // own text.
    auto texte = textesDesPremiers (*liste, 12, [] (const juce::var& e)
                                    { return estObjet (e) ? e.getProperty ("nom", {}).toString() : e.toString(); })
                     .joinIntoString (", ");

    // The ellipsis tells that names were left out: 12 names appear whole, while 13 give the first
    // 12 and then the mark.
    if (liste->size() >= 13)
        texte += utf8 ("…");

    return texte;
}

juce::String resumerParametres (const juce::var& parametres)
{
    const auto* liste = parametres.getArray();

    if (liste == nullptr)
        return {};

    // Three name-and-value pairs at most, with no mark for the rest. A non-object element still
    // takes one of the three places, as a lone space, because propriete gives an empty var for
    // both parts.
    return textesDesPremiers (*liste, 3, [] (const juce::var& e)
                              { return propriete (e, "nom").toString() + " " + propriete (e, "texte").toString(); })
               .joinIntoString (utf8 ("  ·  "));
}

juce::String ligneCompagnon (const InfoMembre* table)
{
    if (table == nullptr)
        return utf8 ("Pas lancé : c'est le programme qui pilote les faders de ton logiciel (il s'installe "
                     "avec Vernalux).");

    auto ligne = utf8 ("Branché");

    if (table->logiciel.isNotEmpty())
        ligne << utf8 (" à ") << table->logiciel;

    // Its last track list: the replies that follow it do not erase it.
    const auto& pistes = table->dernieresPistes;

    // The count is that of the full list while joindreNoms stops at 12 names: 20 tracks read as
    // "20 pistes" followed by 12 names and an ellipsis. A value that is not an array adds nothing
    // to the line.
    if (const auto* liste = pistes.getArray())
        ligne << utf8 (" · ") << liste->size() << " pistes : " << joindreNoms (pistes);

    return ligne;
}

// Converts a number of positions into a slider interval over 0..1. Positions n have n - 1 gaps
// between them, so 5 positions give 0.25 (0, 0.25, 0.5, 0.75, 1) and 2 give 1.0, an on/off slider.
// A result of 0.0 tells juce::Slider to move continuously.
double intervallePas (const juce::var& pas)
{
    // A number only, as the list has always been read; a fraction or a number out of range
    // gives no step.
    const auto n = estNombre (pas) ? kolmeri::reseau::lireEntier (pas) : std::nullopt;

    // The lower bound also keeps the division below away from n = 1, where n - 1 is zero.
    if (! n.has_value() || *n < 2 || *n > 63)
        return 0.0;

    return 1.0 / (*n - 1.0);
}

//==============================================================================
void PanneauMixAuto::construireCurseurs()
{
    // Stays void when the chosen member is not in membres; the signature is then the bare number
    // and any existing sliders are cleared.
    juce::var parametres;

    for (const auto& m : membres)
        if (m.numero == membreChoisi)
            parametres = m.parametres;

    // The signature is the member number followed by its parameter ids in order, for example
    // "7|a|b". Adding, removing or reordering parameters changes it; a new value, name or step
    // count does not.
    auto signature = juce::String (membreChoisi);

    if (const auto* liste = parametres.getArray())
        for (const auto& e : *liste)
            signature << "|" << propriete (e, "id").toString();

    // Values alone do not rebuild: a slider is never destroyed under the user's mouse.
    if (signature == signatureCurseurs)
        return;

    // Nor by a new list while it is dragged: the next refresh after the release rebuilds.
    for (const auto& c : curseurs)
        if (c.curseur->isMouseButtonDown())
            return;

    // Must be read before the signature is overwritten. The part before the first bar is the
    // member number: going from "7|a" to "7|a|b" keeps the same member, going from "7|a" to "8|a"
    // does not.
    const bool memeMembre = signatureCurseurs.upToFirstOccurrenceOf ("|", false, false) == juce::String (membreChoisi);
    // Stored after the drag check on purpose: the early return above leaves the old signature in
    // place, so a later call still sees the difference and rebuilds.
    signatureCurseurs = signature;
    // Destroying a juce::Component detaches it from its parent, so rangeesCurseurs needs no
    // separate removal.
    curseurs.clear();

    if (const auto* liste = parametres.getArray())
    {
        for (const auto& e : *liste)
        {
            CurseurParametre c;
            c.id = propriete (e, "id").toString();
            c.nom = propriete (e, "nom").toString();
            c.texte = propriete (e, "texte").toString();
            c.curseur = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);

            // The range precedes the value because a slider fits a value to the range and interval
            // in force. The callback is attached afterwards, so building a slider sends no message
            // to the member.
            c.curseur->setRange (0.0, 1.0, intervallePas (propriete (e, "pas")));
            c.curseur->setValue ((double) propriete (e, "valeur"), juce::dontSendNotification);
            c.curseur->setColour (juce::Slider::trackColourId, couleurAccent);
            c.curseur->setColour (juce::Slider::thumbColourId, couleurTexte);
            c.curseur->setColour (juce::Slider::backgroundColourId, couleurContour);

            // c is moved into the vector below, but the slider stays at the same heap address, so
            // this pointer lives as long as the slider that holds the lambda. The id and member
            // number are copied: a slider keeps addressing the member it was built for even if
            // membreChoisi changes before the rebuild.
            auto* curseur = c.curseur.get();
            curseur->onValueChange = [this, id = c.id, numero = membreChoisi, curseur] { curseurBouge (id, numero, *curseur); };

            rangeesCurseurs.addAndMakeVisible (*curseur);
            curseurs.push_back (std::move (c));
        }
    }

    // New components start with empty bounds, so a layout pass follows the rebuild, before the
    // scroll position is touched.
    resized();

    // Another member's list starts at its top; the same member's keeps its place.
    if (! memeMembre)
        vueCurseurs.setViewPosition (0, 0);
}

void PanneauMixAuto::curseurBouge (const juce::String& id, int numero, juce::Slider& curseur)
{
    // A member that has gone away receives nothing: envoyerA sends only to a connected one.
    const auto valeur = (float) curseur.getValue();
    chef.envoyerA (numero, objetVar ({ { "type", "regler" }, { "parametre", id }, { "valeur", (double) valeur } }));
}

//==============================================================================
void PanneauMixAuto::paint (juce::Graphics& g)
{
    g.fillAll (couleurFond);

    {
        // The title takes up to 28 px and the subtitle what is left: a 50 px header gives 28 and
        // 22. A header under 28 px leaves the subtitle no height.
        const auto z = zoneEntete;
        const int t = juce::jmin (28, z.getHeight());
        g.setColour (couleurTexte);
        g.setFont (police (20.0f, 1));
        texteLigne (g, "Mix auto", { z.getX(), z.getY(), z.getWidth(), t });

        auto sousTitre = utf8 ("Tous les plugins Kolmeri de ton projet se branchent ici tout seuls. Choisis-en un pour "
                               "le régler d'ici. ");

        if (chef.port() < 1)
            sousTitre += utf8 ("(le réseau n'a pas pu s'ouvrir)");

        g.setColour (couleurTexteDiscret);
        g.setFont (police (12.5f, 0));
        texteLigne (g, sousTitre, { z.getX(), z.getY() + t, z.getWidth(), z.getHeight() - t });
    }

    // Null when no companion is found; the dot below then turns muted and ligneCompagnon returns
    // the hint to launch it.
    const auto* table = trouverCompagnon (membres);

    {
        const auto z = zoneBoutons;
        const int x = z.getX(), y = z.getY(), w = z.getWidth(), h = z.getHeight();
        dessinerFondCarte (g, z);

        g.setColour (table != nullptr ? vert : couleurTexteDiscret);
        // The dot is centred 22 px down, the middle of the 24 px title band that starts at y + 10.
        g.fillEllipse ((float) (x + 25) - 4.5f, (float) (y + 22) - 4.5f, 9.0f, 9.0f);

        g.setColour (couleurTexte);
        g.setFont (police (14.0f, 1));
        texteLigne (g, "Kolmeri Mix", { x + 38, y + 10, juce::jmax (0, w - 58), juce::jmin (24, juce::jmax (0, h - 20)) });

        const auto ligne = ligneCompagnon (table);

        // The text stops before the top pills.
        const int reserve = piluleEcouter.isVisible() || piluleVue.isVisible() ? 370 : 0;
        g.setColour (gris);
        g.setFont (police (12.5f, 0));
        // The 58 px are 38 on the left and 20 on the right. A 900 px card leaves 842 px for the
        // text, or 472 once the 370 px of pills are set aside.
        texteLigne (g, ligne, { x + 38, y + 34, juce::jmax (0, juce::jmax (0, w - 58) - reserve), juce::jmax (0, h - 44) });
    }

    if (vueProposition)
    {
        dessinerProposition (g);
        g.setColour (couleurTexteDiscret);
        g.setFont (police (12.0f, 0));
        texteLigne (g, utf8 ("Le kick est la référence. Le mix auto règle tes Tranchel (volume + EQ), "
                             "tes Resonel (résonances), la colle de Collane et le volume final de Crestol. Tes autres "
                             "plugins restent comme tu les as réglés."), zonePied);
        return;
    }

    dessinerPlugins (g);
    g.setColour (couleurTexteDiscret);
    g.setFont (police (12.0f, 0));
    texteLigne (g, utf8 ("Mix automatique : mets le cycle sur ton refrain ou ton drop, puis « Écouter et "
                         "proposer » (Kolmeri Mix doit être lancé)."), zonePied);
}

void PanneauMixAuto::dessinerPlugins (juce::Graphics& g)
{
    // Counted in a pass of its own because the heading is drawn before the rows and must include
    // plugins whose rows do not fit.
    int nbPlugins = 0;

    for (const auto& m : membres)
        if (m.role == "plugin")
            ++nbPlugins;

    // Member list.
    {
        const auto z = zoneListe;
        dessinerFondCarte (g, z);
        juce::Rectangle<int> reste (z.getX() + 20, z.getY() + 16, juce::jmax (0, z.getWidth() - 40), juce::jmax (0, z.getHeight() - 32));

        g.setColour (couleurTexte);
        g.setFont (police (15.0f, 1));
        // French keeps the singular for 0 and 1, so the plural starts at 2.
        texteLigne (g, juce::String (nbPlugins) + (nbPlugins < 2 ? utf8 (" plugin branché") : utf8 (" plugins branchés")),
                    reste.removeFromTop (26));
        reste.removeFromTop (8);
        // Emptied right before the rows are laid out, so zones and drawn rows correspond one to
        // one. A plugin whose row does not fit gets no zone.
        zonesClic.clear();

        if (nbPlugins == 0)
        {
            dessinerIndication (g, utf8 ("Aucun pour l'instant. Pose Lumivo, Resonel, Tambrel, Largeon, Chaudel, Formane ou "
                                         "Crestol sur tes pistes : ils apparaissent ici. (Il faut leur nouvelle version, qui "
                                         "sait se brancher.)"),
                                reste.removeFromTop (60), 12.5f, 4);
        }

        for (const auto& m : membres)
        {
            if (m.role != "plugin")
                continue;

            // Rows are not squeezed: the list stops where a whole row no longer fits.
            if (reste.getHeight() < 46)
                break;

            const auto rangee = reste.removeFromTop (50);
            zonesClic.push_back ({ rangee, m.numero });

            if (m.numero == membreChoisi)
            {
                g.setColour (couleurAccent.withAlpha (0.1f));
                g.fillRoundedRectangle (rangee.toFloat(), 8.0f);
                g.setColour (couleurAccent.withAlpha (0.6f));
                // The half-pixel offset centres the 1 px stroke on whole pixels, which keeps it
                // sharp and inside the row.
                g.drawRoundedRectangle ((float) rangee.getX() + 0.5f, (float) rangee.getY() + 0.5f,
                                        (float) juce::jmax (0, rangee.getWidth() - 1), (float) juce::jmax (0, rangee.getHeight() - 1),
                                        8.0f, 1.0f);
            }

            // A 50 px row keeps 38 px after this inset: 19 for the names and 19 for the parameter
            // summary.
            auto texte = rangee.reduced (12, 6);
            const auto premiere = texte.removeFromTop (19);

            g.setColour (couleurTexte);
            g.setFont (police (14.0f, 1));
            texteLigne (g, m.plugin, premiere);

            g.setColour (couleurAccent);
            g.setFont (police (12.5f, 1));
            // The fixed 110 px offset lines up the track names in a column from row to row.
            texteLigne (g, m.piste.isNotEmpty() ? m.piste : juce::String ("(piste sans nom)"), premiere.withTrimmedLeft (110));

            g.setColour (couleurTexteDiscret);
            g.setFont (police (11.5f, 0));
            texteLigne (g, resumerParametres (m.parametres), texte);

            reste.removeFromTop (4);
        }
    }

    // Settings card.
    {
        const auto z = zoneReglages;
        dessinerFondCarte (g, z);
        juce::Rectangle<int> reste (z.getX() + 20, z.getY() + 16, juce::jmax (0, z.getWidth() - 40), juce::jmax (0, z.getHeight() - 32));

        const InfoMembre* choisi = nullptr;

        // Zero counts as no choice here. The pointer refers into membres, so it must not be kept
        // beyond this paint.
        for (const auto& m : membres)
            if (membreChoisi != 0 && m.numero == membreChoisi)
                choisi = &m;

        g.setColour (couleurTexte);
        g.setFont (police (15.0f, 1));
        texteLigne (g, choisi != nullptr ? choisi->plugin + utf8 (" · ") + (choisi->piste.isNotEmpty() ? choisi->piste : juce::String ("piste sans nom"))
                                         : utf8 ("Réglages"),
                    reste.removeFromTop (26));

        g.setColour (couleurTexteDiscret);
        g.setFont (police (12.0f, 0));
        texteLigne (g, choisi != nullptr ? utf8 ("Tourne un curseur : le plugin bouge comme si tu tournais son bouton.")
                                         : utf8 ("Choisis un plugin dans la liste."),
                    reste.removeFromTop (22));

        // The rows below (vueCurseurs) paint themselves.
    }
}

void PanneauMixAuto::RangeesCurseurs::paint (juce::Graphics& g)
{
    const int largeur = getWidth();
    // The name column is served first, then the value column: 400 px give 150 and 110 with 140
    // between them, 200 px give 150 and 50, and 150 px or less leave no value column.
    const int lw = juce::jmin (150, largeur);
    const int vw = juce::jmin (largeur - lw, 110);
    const auto visible = g.getClipBounds();

    for (size_t i = 0; i < curseurs.size(); ++i)
    {
        // The index fixes the row's position, so the slider layout must follow the same order and
        // row height for captions and sliders to line up.
        const juce::Rectangle<int> rangee (0, (int) i * hauteurRangee, largeur, hauteurRangee);

        // Rows outside the clip are skipped, so scrolling a long list redraws just the exposed
        // ones.
        if (! rangee.intersects (visible))
            continue;

        const auto& c = curseurs[i];
        g.setColour (gris);
        g.setFont (police (12.5f, 1));
        texteLigne (g, c.nom, rangee.withWidth (lw));

        g.setColour (couleurAccent);
        g.setFont (policeMono (12.0f, 1));
        texteLigne (g, c.texte, { largeur - vw, rangee.getY(), vw, hauteurRangee }, juce::Justification::centredRight);
    }
}
