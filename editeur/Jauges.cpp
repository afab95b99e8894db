/*
 * Paints the tonal balance card and the mixing controls card as stacks of gauge rows on a 0 to 200
 * scale whose middle, 100, is the target. Each card draws its background, takes strips off an
 * inner column for title and hint, then gives one row per band or check to the shared row painter
 * and appends that row's tooltip to the caller's list. Positions, grades and ranges come from the
 * analysis helpers, so the code here turns numbers into pixels and text and keeps no state between
 * calls. Validity flags in the measures decide whether a row shows a value or a dash.
 */
#include "Jauges.h"

#include "../analyse/Fourchettes.h"
#include "../analyse/TexteUtf8.h"
#include "KitDessin.h"

#include <cmath>

namespace
{
    constexpr int hauteurBarre = 14;
    // The value column and its gap are also subtracted when the balance legend is placed, so a row
    // laid out with other widths would no longer line up with its legend.
    constexpr int largeurValeur = 88;
    constexpr int ecartValeur = 12;
    constexpr int libelleBandes = 120;
    constexpr int libelleControles = 150;
    constexpr int hauteurLigneControle = 38;

    /** The inner column of a gauge card: 18 in from the sides, 14 from the top and bottom. */
    juce::Rectangle<int> colonneInterieure (juce::Rectangle<int> zone)
    {
        // A zone narrower than 36 or lower than 28 gives an empty column here, never a negative
        // size.
        return { zone.getX() + 18, zone.getY() + 14, juce::jmax (0, zone.getWidth() - 36), juce::jmax (0, zone.getHeight() - 28) };
    }

    void dessinerTitre (juce::Graphics& g, juce::Rectangle<int> ligne, const juce::String& titre)
    {
        g.setColour (couleurTexte);
        g.setFont (police (15.5f, 1));
        g.drawText (titre, ligne, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
void dessinerLigneJauge (juce::Graphics& g, juce::Rectangle<int> ligne, const juce::String& libelle,
                         int position, bool valide, int largeurLibelle)
{
    // The trough is what remains once label, value and gap are cut off: a 600 px row with a 120 px
    // label leaves 600 - 120 - 88 - 12 = 380 px.
    auto reste = ligne;
    const auto colonneLibelle = reste.removeFromLeft (juce::jmax (0, largeurLibelle));
    const auto colonneValeur = reste.removeFromRight (largeurValeur);
    reste.removeFromRight (ecartValeur);

    const float bx = (float) reste.getX();
    const float bw = (float) reste.getWidth();
    // Centred on the full row height: a 38 px row puts the bar 12 px below its top. The marks
    // reach 3 to 4 px past the bar on both sides, so a row needs at least 22 px to contain them.
    const int by = ligne.getY() + (ligne.getHeight() - hauteurBarre) / 2;
    const float centre = bx + 0.5f * bw;

    g.setColour (couleurAttenuee);
    g.setFont (police (13.0f, 0));
    g.drawText (libelle, colonneLibelle, juce::Justification::centredLeft, true);

    g.setColour (couleurFond);
    g.fillRoundedRectangle (bx, (float) by, bw, (float) hauteurBarre, 3.0f);

    // Positions 80 to 120: the band the grade calls good.
    g.setColour (couleurGravite (graviteBonne).withAlpha ((juce::uint8) 0x33));
    // On the 0..200 scale, 80 is 0.4 of the width and 120 is 0.6, hence a band 0.2 wide.
    g.fillRoundedRectangle (bx + 0.4f * bw, (float) by, juce::jmax (0.0f, 0.2f * bw), (float) hauteurBarre, 2.0f);

    // The cast selects the withAlpha overload that takes 0 to 255; the float overload expects 0 to
    // 1.
    g.setColour (couleurTexte.withAlpha ((juce::uint8) 0x80));
    g.fillRect (centre - 0.5f, (float) (by - 3), 1.0f, 20.0f);

    // Without a valid measure the position is ignored: the empty trough and its centre mark stay,
    // with a dash in place of the number.
    if (! valide)
    {
        g.setColour (couleurTexteDiscret);
        g.setFont (policeMono (13.0f, 1));
        g.drawText (utf8 ("—"), colonneValeur, juce::Justification::centredRight, true);
        return;
    }

    // The clamped value drives the grade, the marker and the printed number alike, so an input of
    // 230 is shown as 200 %.
    const int p = juce::jlimit (0, 200, position);
    const int d = std::abs (p - 100);
    const auto couleur = couleurGravite (graviteJauge (p));
    const float mx = bx + bw * (float) p / 200.0f;

    // The fill runs from the centre to the marker: at 150 on a 380 px trough the marker is 285 px
    // in and the fill covers 190 to 285. At exactly 100 there is nothing to fill.
    if (mx != centre)
    {
        g.setColour (couleur);
        g.fillRoundedRectangle (juce::jmin (mx, centre), (float) by, std::abs (mx - centre), (float) hauteurBarre, 2.0f);
    }

    // The shadow is 1 px larger than the marker on every side and must be painted first, so that
    // it shows as a rim separating the marker from the fill.
    g.setColour (couleurOmbre.withAlpha ((juce::uint8) 0x73));
    g.fillRoundedRectangle (mx - 2.5f, (float) (by - 4), 5.0f, 22.0f, 2.0f);
    g.setColour (couleurTexte);
    g.fillRoundedRectangle (mx - 1.5f, (float) (by - 3), 3.0f, 20.0f, 1.5f);

    const auto texte = juce::String (p) + " %";
    g.setColour (couleur);
    g.setFont (policeMono (13.5f, 1));

    // Same limits as the green band: 80 and 120 still show the number alone, 121 gets the caption
    // too.
    if (d <= 20)
    {
        g.drawText (texte, colonneValeur, juce::Justification::centredRight, true);
        return;
    }

    // Off target: say which way under the number.
    auto valeur = colonneValeur;
    // A 38 px row splits into 22 px for the number and 16 px for the caption; the two are bottom
    // and top aligned so that they meet at the split.
    const auto haut = valeur.removeFromTop (juce::jmin (ligne.getHeight(), ligne.getHeight() / 2 + 3));
    g.drawText (texte, haut, juce::Justification::bottomRight, true);

    g.setColour (couleurAttenuee);
    g.setFont (police (10.5f, 0));
    g.drawText (p <= 100 ? "pas assez" : "trop", valeur, juce::Justification::topRight, true);
}

//==============================================================================
void dessinerEquilibre (juce::Graphics& g, juce::Rectangle<int> zone, const Mesures& r,
                        const Mesures* referencePrete, bool modeVoix, Infobulles& infobulles)
{
    // A ready reference without measured bands leaves the built-in ranges in place.
    const Mesures* reference = referenceComparable (referencePrete) ? referencePrete : nullptr;

    dessinerFondCarte (g, zone);
    auto colonne = colonneInterieure (zone);
    const int x0 = colonne.getX(), largeur = colonne.getWidth();

    dessinerTitre (g, colonne.removeFromTop (22), utf8 ("Équilibre des fréquences"));

    dessinerIndication (g, reference != nullptr
                               ? utf8 ("100 % = même équilibre que ta référence (±1 dB). Ce n'est pas une quantité : "
                                       "inutile de pousser une bande pour remplir la barre.")
                               : utf8 ("100 % = dans la fourchette des productions commerciales (rap / urbain). "
                                       "Au-dessus de la fourchette, la jauge redescend."),
                        colonne.removeFromTop (32), 11.5f, 2, 1.0f);

    // The score and legend strips come off the bottom before the row height is computed, so the
    // rows share only what is left. Fixed strips and margins take 128 px: a 332 px card gives rows
    // of 204 / 6 = 34 px, and from 392 px up they stay at 44. The divisor has to follow the number
    // of entries in bandesTonales.
    colonne.removeFromTop (4);
    const auto ligneScore = colonne.removeFromBottom (24);
    const auto ligneLegende = colonne.removeFromBottom (18);
    const int hauteurLigne = juce::jmin (colonne.getHeight() / 6, 44);

    // Uses the filtered reference, as do the hint, the tooltips and the score label, so that all
    // of them speak of the same target. Entries follow the order of bandesTonales.
    const auto positions = positionsBandes (r, modeVoix, reference);

    for (size_t i = 0; i < bandesTonales.size(); ++i)
    {
        const auto& bande = bandesTonales[i];
        const auto ligne = colonne.removeFromTop (hauteurLigne);
        const auto nom = utf8 (bande.nom);

        dessinerLigneJauge (g, ligne, nom, positions[i], r.bandesValides, libelleBandes);

        auto infobulle = nom + " (" + juce::String ((int) bande.basHz) + utf8 ("–") + juce::String ((int) bande.hautHz) + " Hz)";

        // The measured level is left out until the bands are valid; the target that follows is
        // shown either way.
        if (r.bandesValides)
            infobulle += " : " + formaterValeur (r.bandes[i], 1) + " dB du total";

        if (reference != nullptr)
        {
            infobulle += utf8 (" · référence : ") + formaterValeur (reference->bandes[i], 1) + " dB";
        }
        else
        {
            // The null reference asks for the built-in range, which depends on the voice mode.
            const auto f = fourchetteBande (i, modeVoix, nullptr);
            infobulle += utf8 (" · fourchette ") + formaterValeur (f.bas, 1) + utf8 (" à ") + formaterValeur (f.haut, 1) + " dB";

            if (modeVoix && i < 2)
                infobulle += " (avec voix)";
        }

        infobulles.push_back ({ ligne, infobulle });
    }

    // The legend spans exactly the bars: after the label column, before the value column and its gap.
    const juce::Rectangle<int> legende (x0 + libelleBandes, ligneLegende.getY(),
                                        juce::jmax (0, largeur - libelleBandes - largeurValeur - ecartValeur),
                                        ligneLegende.getHeight());
    g.setColour (couleurTexteDiscret);
    g.setFont (police (10.5f, 0));
    g.drawText ("pas assez", legende, juce::Justification::centredLeft, true);
    g.drawText (utf8 ("100 % — juste"), legende, juce::Justification::centred, true);
    g.drawText ("trop", legende, juce::Justification::centredRight, true);

    // The score is derived from the same positions as the rows, so without valid bands its strip
    // stays blank.
    if (! r.bandesValides)
        return;

    const int score = scoreEquilibre (positions);
    const auto libelle = reference != nullptr ? utf8 ("Correspondance avec ta référence : ") : utf8 ("Équilibre général : ");
    const auto fonteLibelle = police (12.5f, 1);
    // Measured with the very font the label is drawn in, so that the percentage starts 4 px after
    // the label whatever its wording.
    const int lw = (int) fonteLibelle.getStringWidthFloat (libelle);

    g.setColour (couleurAttenuee);
    g.setFont (fonteLibelle);
    g.drawText (libelle, ligneScore, juce::Justification::centredLeft, true);

    g.setColour (couleurGravite (graviteScoreEquilibre (score)));
    g.setFont (policeMono (13.0f, 1));
    g.drawText (juce::String (score) + " %", x0 + lw + 4, ligneScore.getY(), juce::jmax (0, largeur - lw - 4),
                ligneScore.getHeight(), juce::Justification::centredLeft, false);

    // Only the built-in ranges have a voice variant, so the note is dropped when a reference sets
    // the targets.
    if (modeVoix && reference == nullptr)
    {
        g.setColour (couleurTexteDiscret);
        g.setFont (police (10.5f, 0));
        g.drawText (utf8 ("avec voix : sub et basses ajustés à la place de la voix"), ligneScore,
                    juce::Justification::centredRight, false);
    }
}

//==============================================================================
void dessinerControles (juce::Graphics& g, juce::Rectangle<int> zone, const Mesures& r, bool modeVoix,
                        Infobulles& infobulles)
{
    dessinerFondCarte (g, zone);
    auto colonne = colonneInterieure (zone);

    dessinerTitre (g, colonne.removeFromTop (22), utf8 ("Contrôles de mixage"));

    g.setColour (couleurTexteDiscret);
    g.setFont (police (11.5f, 0));
    g.drawText (utf8 ("Défauts fréquents que les grandes bandes ne montrent pas."), colonne.removeFromTop (20),
                juce::Justification::centredLeft, true);

    colonne.removeFromTop (4);

    for (const auto& controle : controles)
    {
        // Skipped before any space is taken, so the remaining rows close up without a gap.
        if (! controleApplicable (controle, modeVoix))
            continue;

        const double valeur = valeurControle (r, controle);
        // The flag tells positionJauge whether the check has a lower bound at all. When the
        // measures are not valid, the row painter ignores the result.
        const int p = positionJauge (valeur, controle.aBorneBasse != 0, controle.bas, controle.haut);
        const auto ligne = colonne.removeFromTop (hauteurLigneControle);

        dessinerLigneJauge (g, ligne, utf8 (controle.titre), p, r.controlesValides, libelleControles);

        auto infobulle = utf8 (controle.explication);

        // The explanation is always offered; the figure joins it only once the checks have been
        // measured.
        if (r.controlesValides)
            infobulle += " Mesure : " + formaterValeur (valeur, 1) + " dB.";

        infobulles.push_back ({ ligne, infobulle });
    }
}
