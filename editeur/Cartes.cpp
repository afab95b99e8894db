/*
 * Turns one record of measurements into six cards of ready-made text and grades, then paints them
 * in a row, and does the same for the status line under them. construireCartes makes every choice
 * about content, so dessinerCarte needs nothing but a Carte and a rectangle. dessinerCartes joins
 * the two and appends one tooltip area per card to the caller's list, which it never clears. The
 * status text and its dot are both worked out from the same snapshot. Nothing is kept between two
 * paints.
 */
#include "Cartes.h"

#include "../analyse/Fourchettes.h"
#include "../analyse/TexteUtf8.h"
#include "KitDessin.h"

namespace
{
    // Shown in place of a number that can't be given. dessinerCarte compares the value with this
    // same string to leave out the unit, so both must come from here.
    juce::String tiret()                       { return utf8 ("—"); }

    constexpr int ecartCartes = 8;
    constexpr int margeCarte = 12;              // inner column, left and right
    constexpr float angleCarte = 8.0f;

    /** Values and captions are drawn in their grade's colour; neutral values in the main text. */
    bool gradeColore (int gravite) noexcept    { return gravite >= graviteBonne && gravite <= graviteProbleme; }
}

//==============================================================================
std::array<Carte, 6> construireCartes (const Mesures& r, bool direct)
{
    // Both lambdas capture this flag, so an invalid record gives a dash and the neutral grade
    // whatever its fields hold.
    const bool v = r.valide;
    const auto valeur = [v] (double x, int decimales) { return v ? formaterValeur (x, decimales) : tiret(); };
    const auto grade = [v] (int gravite) { return v ? gravite : (int) graviteInformation; };

    // Each card is filled by position: title, value, unit, caption, grade, tooltip. Reordering the
    // fields of Carte would silently swap texts here, since five of the six are strings.
    std::array<Carte, 6> cartes;

    // The live record's loudness field holds the last short-term level: same field, other title.
    cartes[0] = { utf8 (direct ? "COURT TERME (3 S)" : "LOUDNESS INTÉGRÉ"), valeur (r.loudness, 1), "LUFS",
                  utf8 ("cible plateformes ≈ −14"), grade (graviteLoudness (r.loudness)),
                  utf8 ("Niveau perçu (norme BS.1770-4). Spotify, YouTube et TikTok normalisent autour de −14 LUFS.") };

    cartes[1] = { utf8 ("CRÊTE VRAIE"), valeur (r.crete, 1), "dB", utf8 ("garder ≤ −1 dB"),
                  grade (graviteCreteVraie (r.crete)),
                  utf8 ("Crête estimée entre les échantillons (suréchantillonnage 4×). Au-dessus de −1 dB, "
                        "l'encodage MP3/AAC peut saturer.") };

    cartes[2] = { utf8 ("FACTEUR DE CRÊTE"), valeur (r.facteurCrete, 1), "dB", utf8 ("sous 6 dB = écrasé"),
                  grade (graviteFacteurCrete (r.facteurCrete)),
                  utf8 ("Écart entre la crête et le niveau moyen : ce qui reste de dynamique après compression.") };

    // The loudness range needs the whole track: the live view shows the momentary level instead.
    if (direct)
        cartes[3] = { utf8 ("MOMENTANÉ (0,4 S)"), valeur (r.momentane, 1), "LUFS", utf8 ("niveau à l'instant"),
                      graviteInformation, utf8 ("Niveau des 400 dernières millisecondes.") };
    else
        cartes[3] = { "PLAGE DYNAMIQUE", valeur (r.lra, 1), "LU", utf8 ("écart fort / faible"), graviteInformation,
                      utf8 ("LRA : écart entre les passages forts et faibles du morceau (EBU R128).") };

    // Three outcomes: a dash for an invalid record, "mono" for a valid one without stereo,
    // otherwise the width. The unit is emptied for mono because "mono" is not the dash, and
    // dessinerCarte would otherwise write "dB" after it.
    cartes[4] = { utf8 ("LARGEUR STÉRÉO"), v ? (r.stereo ? formaterValeur (r.largeur, 1) : juce::String ("mono")) : tiret(),
                  r.stereo ? "dB" : "", utf8 ("côtés vs centre"), graviteInformation,
                  utf8 ("Énergie des côtés comparée au centre.") };

    // Without stereo there is no correlation to judge, so the card gets the dash and the neutral
    // grade even when the record is valid.
    const bool correlationLue = v && r.stereo;
    cartes[5] = { utf8 ("CORRÉLATION MONO"), correlationLue ? formaterValeur (r.correlation, 2) : tiret(), "",
                  utf8 ("négatif = annulation"),
                  correlationLue ? graviteCorrelation (r.correlation) : (int) graviteInformation,
                  utf8 ("Compatibilité mono : 1 = identique à gauche et à droite, négatif = des éléments "
                        "s'annulent en mono.") };

    return cartes;
}

// Stacks three rows from 10 px below the top, each taking what it wants from the height still
// left. In a card 84 high, 64 px are shared out: 14 for the title, 34 for the value, 16 for the
// caption, with 10 px free at the bottom. A lower card shrinks the caption first, then the value,
// then the title, and no row gets a negative height.
void dessinerCarte (juce::Graphics& g, juce::Rectangle<int> zone, const Carte& carte)
{
    const int x = zone.getX(), y = zone.getY(), c = zone.getWidth(), h = zone.getHeight();

    g.setColour (couleurCarte);
    g.fillRoundedRectangle (zone.toFloat(), angleCarte);
    g.setColour (couleurBordCarte);
    // The half-pixel offset and the size less one keep the 1 px stroke inside zone and on whole
    // pixels.
    g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, (float) juce::jmax (0, c - 1),
                            (float) juce::jmax (0, h - 1), angleCarte, 1.0f);

    const int gauche = x + margeCarte;
    const int largeur = juce::jmax (0, c - 2 * margeCarte);
    int reste = juce::jmax (0, h - 20);

    const int t = juce::jmin (14, reste);
    reste -= t;
    g.setColour (couleurTexteDiscret);
    g.setFont (policeMono (9.5f, 1).withExtraKerningFactor (0.06f));
    g.drawText (carte.titre, gauche, y + 10, largeur, t, juce::Justification::centredLeft, true);

    const int v = juce::jmin (34, reste);
    reste -= v;
    const auto fonteValeur = policeMono (21.0f, 1);
    // A neutral or unknown grade falls back to the main text colour, so couleurGravite is asked
    // for graded values only.
    g.setColour (gradeColore (carte.gravite) ? couleurGravite (carte.gravite) : couleurTexte);
    g.setFont (fonteValeur);
    g.drawText (carte.valeur, gauche, y + 10 + t, largeur, v, juce::Justification::centredLeft, false);

    // The unit sits just right of the number, a little lower.
    if (carte.valeur != tiret() && carte.unite.isNotEmpty())
    {
        // Measured with the font that drew the value: the unit starts 5 px after its end, and its
        // width is cut by the same amount so that it stays in the inner column.
        const int wv = (int) fonteValeur.getStringWidthFloat (carte.valeur);
        g.setColour (couleurTexteDiscret);
        g.setFont (policeMono (11.0f, 0));
        g.drawText (carte.unite, gauche + wv + 5, y + 10 + t + 4, juce::jmax (0, largeur - wv - 5), juce::jmax (0, v - 4),
                    juce::Justification::centredLeft, false);
    }

    // Same colour rule as the value, but slightly transparent (0xe6 is 230 of 255, about 90 %) and
    // with the discreet text as the neutral case.
    g.setColour (gradeColore (carte.gravite) ? couleurGravite (carte.gravite).withAlpha ((juce::uint8) 0xe6)
                                             : couleurTexteDiscret);
    g.setFont (police (11.0f, 0));
    g.drawText (carte.legende, gauche, y + 10 + t + v, largeur, reste, juce::Justification::centredLeft, true);
}

void dessinerCartes (juce::Graphics& g, juce::Rectangle<int> zone, const Mesures& mesures, bool direct,
                     Infobulles& infobulles)
{
    const auto cartes = construireCartes (mesures, direct);
    const int n = (int) cartes.size();
    // Six cards have five gaps, hence one gap added back. A zone 928 wide gives (928 - 48 + 8) / 6
    // = 148 px per card. The division rounds down, so other widths can leave up to 5 px unused on
    // the right.
    const int c = (zone.getWidth() - ecartCartes * n + ecartCartes) / n;

    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<int> r (zone.getX() + i * (c + ecartCartes), zone.getY(), c, zone.getHeight());
        dessinerCarte (g, r, cartes[(size_t) i]);
        // The tooltip area is the very rectangle that was painted, so the two can't drift apart.
        infobulles.push_back ({ r, cartes[(size_t) i].infobulle });
    }
}

//==============================================================================
juce::String texteBarreEtat (const InstantaneAnalyse& a)
{
    juce::String texte;

    // Written as a negated comparison so that a NaN duration also counts as nothing heard yet.
    if (! (a.secondesAnalysees > 0.0))
        texte = utf8 ("Lance la lecture : l'analyse démarre toute seule.");
    else if (a.enLecture)
        texte = utf8 ("Analyse en cours · ") + formaterDuree (a.secondesAnalysees) + utf8 (" écoutées");
    else
        texte = utf8 ("Lecture arrêtée · ") + formaterDuree (a.secondesAnalysees) + utf8 (" analysées");

    // Added after whichever of the three texts was chosen, so losses are reported while playing
    // and once stopped.
    if (a.pertes)
        texte += utf8 ("  ·  ⚠ quelques instants n'ont pas pu être analysés");

    return texte;
}

void dessinerBarreEtat (juce::Graphics& g, juce::Rectangle<int> zone, const InstantaneAnalyse& a)
{
    const int x = zone.getX(), y = zone.getY(), w = zone.getWidth(), h = zone.getHeight();
    // The condition under which texteBarreEtat says the analysis is running: dot and text change
    // together.
    const bool actif = a.secondesAnalysees > 0.0 && a.enLecture;

    g.setColour (actif ? couleurGravite (graviteBonne) : couleurTexteDiscret);
    // An 8 px dot centred on the height: in a bar 22 high it covers 7 to 15. The text starts at
    // 16, which leaves 8 px between them.
    g.fillEllipse ((float) x, (float) (y + h / 2 - 4), 8.0f, 8.0f);

    g.setColour (couleurAttenuee);
    g.setFont (police (12.0f, 0));
    g.drawText (texteBarreEtat (a), x + 16, y, juce::jmax (0, w - 16), h, juce::Justification::centredLeft, true);

    // No rate is written until one is known. It is converted to kHz first, so 44100 is formatted
    // from 44.1, and it shares the bar with the text, aligned on the opposite edge.
    if (a.frequenceEntree > 0.0)
    {
        const auto khz = formaterNombre (a.frequenceEntree / 1000.0, 1);
        g.setColour (couleurTexteDiscret);
        g.setFont (police (11.0f, 0));
        g.drawText (juce::String (khz.c_str()) + " kHz", zone, juce::Justification::centredRight, true);
    }
}
