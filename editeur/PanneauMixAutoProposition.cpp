/*
 * Draws the proposal view of the auto-mix panel from copieSuivi, a copy of the mix run's progress.
 * One rectangle, reste, is eaten away from the top: title, options, status, then a stage that
 * depends on the state. Listening shows a progress bar and stops there; tuning adds a hint and
 * goes on to the list of changes. The notes take their share from the bottom before the change
 * lines are counted, so changing the order of these cuts changes how many lines fit.
 */
#include "PanneauMixAuto.h"

#include "../analyse/TexteUtf8.h"
#include "../mixauto/ChefMix.h"
#include "../mixauto/Vocabulaire.h"
#include "KitDessin.h"

#include <charconv>
#include <cmath>

namespace
{
    const juce::Colour gris   { 0xffc8c4bcu };
    const juce::Colour orange { 0xfff59e0bu };
    const juce::Colour vert   { 0xff22c55eu };
    const juce::Colour rouge  { 0xffe11d48u };

    juce::String nombreFr (double x, int decimales)    { return utf8 (formaterNombreFr (x, decimales)); }

    /** One decimal, "+" in front above 0.04. */
    juce::String nombreSigne (double x)
    {
        // The sign is decided on the raw value, not on the text: 1.5 gets a plus, while 0.02,
        // which is zero at one decimal, gets none.
        const auto texte = nombreFr (x, 1);
        return x > 0.04 ? "+" + texte : texte;
    }

    /** As many decimals as the value needs (−14, −12,5), in the panel's format. */
    juce::String nombreCourtFr (float x)
    {
        char tampon[64];
        // Without a precision, to_chars writes the shortest digits that read back as the same
        // float, and the fixed format rules out an exponent. It adds no terminating zero, so the
        // loop below must stop at fin.
        const auto [fin, erreur] = std::to_chars (tampon, tampon + sizeof (tampon), x, std::chars_format::fixed);

        if (erreur != std::errc())
            return {};

        juce::String texte;

        for (const char* c = tampon; c != fin; ++c)
        {
            // Each character is translated on its own: "-12.5" comes out with a typographic minus
            // and a comma, "-14" with the minus alone.
            if (*c == '.')
                texte << ",";
            else if (*c == '-')
                texte << utf8 ("−");
            else
                texte << juce::String::charToString ((juce::juce_wchar) (unsigned char) *c);
        }

        return texte;
    }

    juce::String texteStyle (int style, int styleResolu)
    {
        static const char* const noms[] = { "Rap", "Électro", "Orchestral", "Pop", "Rock" };

        // Styles count from 1: 1 gives the first name, 5 the last, and anything higher is held at
        // the last to stay inside the array. Zero or less means automatic, which shows the
        // resolved style instead.
        if (style >= 1)
            return utf8 (noms[juce::jmin (style, 5) - 1]);

        return utf8 ("Auto, équilibre appris (") + utf8 (nomStyle (styleResolu)) + utf8 (" deviné)");
    }

    void texteLigne (juce::Graphics& g, const juce::String& texte, juce::Rectangle<int> r,
                     juce::Justification j = juce::Justification::centredLeft)
    {
        g.drawText (texte, r, j, true);
    }
}

//==============================================================================
void PanneauMixAuto::dessinerProposition (juce::Graphics& g)
{
    const auto& s = copieSuivi;
    const int etat = s.etat;

    dessinerFondCarte (g, zoneContenu);

    const int ax = zoneContenu.getX() + 20, ay = zoneContenu.getY() + 14;
    // The insets are 20 px at each side and 14 px at top and bottom, held at zero for a tiny area.
    const int aw = juce::jmax (0, zoneContenu.getWidth() - 40), ah = juce::jmax (0, zoneContenu.getHeight() - 28);

    // The bottom of the area is the bottom pill row's.
    juce::Rectangle<int> reste (ax, ay, aw, ah - juce::jmin (44, ah));

    // Title.
    g.setColour (couleurTexte);
    g.setFont (police (15.0f, 1));
    texteLigne (g, utf8 ("Proposition de mix") + (s.modeReference ? utf8 ("  ·  d'après ta référence") : juce::String()),
                reste.removeFromTop (30));
    reste.removeFromTop (6);

    // Options: captions around the pills, or one line when the pills are hidden.
    const auto bandeOptions = reste.removeFromTop (30);
    g.setColour (couleurTexteDiscret);
    g.setFont (police (12.5f, 0));

    // The first style pill's visibility stands for the whole option row.
    if (pilulesStyle[0].isVisible())
    {
        texteLigne (g, "Style", zoneLibelleStyle);
        texteLigne (g, "Volume final", zoneLibelleCible.withTrimmedLeft (juce::jmin (6, zoneLibelleCible.getWidth())));
    }
    else
    {
        auto ligne = utf8 ("Style : ") + texteStyle (chefMix.lireStyle(), s.styleResolu)
                   + utf8 ("   ·   Volume final : ") + nombreCourtFr (chefMix.lireCible()) + " LUFS";

        // The plugin inventory appears in these two states alone. Zero counts are left out, except
        // the Tranchel count, which is shown even at zero.
        if (etat == EtatChef::Proposition || etat == EtatChef::Comparaison)
        {
            const auto point = utf8 (" · ");
            ligne << utf8 ("   ·   ") << s.nbTranchel << " Tranchel";

            if (s.nbResonel >= 1)
                ligne << point << s.nbResonel << " Resonel";

            if (s.nbJustel >= 1)
            {
                ligne << point << s.nbJustel << " Justel";

                if (! s.tonalite.empty())
                    ligne << " (" << utf8 (s.tonalite) << ")";
            }

            if (s.nbSouflan >= 1)        ligne << point << s.nbSouflan << " Souflan";
            if (s.nbPortane >= 1)        ligne << point << s.nbPortane << " Portane";
            if (s.aTranchelMaster)       ligne << point << "Tranchel master";
            if (s.aLargeonMaster)        ligne << point << "Largeon";
            if (s.aCollane)              ligne << point << "Collane";
            if (s.aCrestol)              ligne << point << "Crestol";
        }

        texteLigne (g, ligne, bandeOptions);
    }

    // Status.
    reste.removeFromTop (8);
    const auto bandeStatut = reste.removeFromTop (34);
    const bool comparaison = etat == EtatChef::Comparaison;

    // An error takes precedence over the comparison colours. In a comparison, accent means the
    // "after" side and orange the "before" side.
    if (s.arretSurErreur)
        g.setColour (rouge);
    else if (comparaison)
        g.setColour (s.coteApres ? couleurAccent : orange);
    else
        g.setColour (gris);

    g.setFont (police (12.5f, comparaison ? 1 : 0));
    // Two lines at most; the scale of 1.0 forbids squeezing the letters to fit more text.
    g.drawFittedText (! s.statut.empty() ? utf8 (s.statut)
                                         : utf8 ("Mets le cycle sur ton refrain ou ton drop, enlève tes solos, puis "
                                                 "clique sur « Écouter et proposer »."),
                      bandeStatut, juce::Justification::topLeft, 2, 1.0f);

    if (estEnEcoute (etat))
    {
        const auto barre = reste.removeFromTop (10).toFloat();
        g.setColour (couleurContour);
        g.fillRoundedRectangle (barre, 5.0f);

        // The 10 px minimum equals two 5 px corners, so the fill keeps its round ends at the
        // start. With aw = 400 and a progression of 0.25, it is 100 px wide.
        const float plein = juce::jmax (10.0f, (float) aw * s.progression);
        // The gradient spans the full bar rather than the filled part, so colours are uncovered as
        // it advances instead of stretching.
        g.setGradientFill (degradeAccent (barre));
        g.fillRoundedRectangle (barre.withWidth (plein), 5.0f);

        reste.removeFromTop (10);
        dessinerIndication (g, utf8 ("Kolmeri Mix met chaque piste en solo, Vernalux l'écoute ~3 s (Collane et Crestol au "
                                     "repos le temps de l'écoute, tes Resonel déjà réglés ; Justel, "
                                     "Souflan et Portane écoutent leur piste). Ne touche pas à ton logiciel pendant "
                                     "ce temps."),
                            reste.removeFromTop (34), 12.0f, 2);
        return;
    }

    // No return here, unlike the listening stage: the change lines stay readable under the hint
    // while the tuning runs.
    if (estEnReglage (etat))
    {
        dessinerIndication (g, utf8 ("Vernalux règle tes plugins en écoutant le résultat (le niveau qui arrive "
                                     "au master, Multrel, la colle de Collane, puis le volume final de Crestol) : une demi-minute, "
                                     "laisse la lecture tourner."),
                            reste.removeFromTop (34), 12.0f, 2);
        reste.removeFromTop (4);
    }

    reste.removeFromTop (4);

    // The notes get a third of what is left, capped at 64 px: 150 px give 50, 300 px give 64.
    // Without notes the rectangle is empty and the lines keep the whole height.
    const auto bandeNotes = s.notes.empty() ? juce::Rectangle<int>() : reste.removeFromBottom (juce::jmin (reste.getHeight() / 3, 64));

    // Lines, 21 px each; when they do not all fit, the last row sums up the rest.
    const int rangees = reste.getHeight() / 21;
    const int nbLignes = (int) s.lignes.size();

    for (int i = 0; i < nbLignes; ++i)
    {
        auto rangee = reste.removeFromTop (21);
        const auto& l = s.lignes[(size_t) i];

        // With 100 px there are 4 whole rows. For 6 lines, indices 0 to 2 are drawn and the fourth
        // row announces the 3 others; for 4 lines the test fails and the last one is drawn
        // normally.
        if (i == rangees - 1 && rangees < nbLignes)
        {
            g.setColour (couleurTexteDiscret);
            g.setFont (police (12.0f, 0));
            texteLigne (g, utf8 ("… et ") + juce::String (nbLignes - i) + utf8 (" autres réglages"), rangee);
            break;
        }

        g.setColour (l.sortie ? gris : couleurAccent);
        g.setFont (police (12.5f, 1));
        texteLigne (g, utf8 (l.nom), rangee.removeFromLeft (76));

        g.setColour (couleurTexteDiscret);
        g.setFont (police (10.5f, 0));
        texteLigne (g, utf8 (l.plugin), rangee.removeFromLeft (64));

        // A negative piste marks a line without track levels. It skips the 202 px of level and
        // change columns, so its reason starts right after the plugin name.
        if (l.piste >= 0)
        {
            g.setColour (gris);
            g.setFont (policeMono (11.5f, 0));
            texteLigne (g, nombreSigne (l.ancien) + utf8 (" → ") + nombreSigne (l.nouveau) + " dB", rangee.removeFromLeft (140));

            // Below 0.05 a change is zero at one decimal, so it is muted; -0.3 turns orange and
            // 0.3 green.
            const bool sansGain = std::abs (l.gain) < 0.05;
            g.setColour (sansGain ? couleurTexteDiscret : (l.gain < 0.0 ? orange : vert));
            g.setFont (policeMono (12.0f, 1));
            texteLigne (g, utf8 (texteChangement (l)), rangee.removeFromLeft (50),
                        juce::Justification::centredRight);

            rangee.removeFromLeft (12);
        }

        g.setColour (couleurTexteDiscret);
        g.setFont (police (11.5f, 0));
        texteLigne (g, utf8 (l.raison), rangee);
    }

    // Notes.
    const int nh = bandeNotes.getHeight();

    // An empty band means there are no notes or no room for them.
    if (nh >= 1 && aw >= 1)
    {
        juce::StringArray notes;

        for (const auto& n : s.notes)
            notes.add (utf8 (n));

        // After a 4 px gap, each line counts for 15 px: a 64 px band allows 4 lines and a 50 px
        // band 3. The lower bound keeps one line in a very thin band.
        dessinerIndication (g, notes.joinIntoString (utf8 ("  ·  ")), bandeNotes.withTrimmedTop (juce::jmin (4, nh)),
                            11.5f, juce::jmax (1, (nh - 4) / 15), 1.0f);
    }
}
