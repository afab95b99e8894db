/*
 * Turns one record of measurements into graded French sentences by testing each figure against
 * fixed limits. One list is created at the start and passed by reference through every rule, which
 * appends to its end, so the order of the calls is the order of the verdicts. Range checks first
 * reduce a value to a score and a direction, and the rules then grade the score. The comparison
 * with a reference track and the defect checks run only when the records flag their data as valid.
 * The closing remark must come last, because it depends on the grades already in the list.
 */
#include "Verdicts.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Rows of `controles`, in table order.
    const Controle& controleBasse  = controles[0];
    // Rows are bound by position: moving one in the table would judge a measurement against
    // another row's range without any compile error.
    const Controle& controleBoue   = controles[1];
    const Controle& controleDurete = controles[2];

    // Used for the wording alone: the rules compare the unrounded value, so a printed figure can
    // look equal to a limit it has just crossed.
    std::string n1 (double x)   { return formaterNombre (x, 1); }
    std::string n2 (double x)   { return formaterNombre (x, 2); }

    void ajouter (std::vector<Verdict>& liste, int gravite, std::string texte)
    {
        liste.push_back ({ gravite, std::move (texte) });
    }

    //==============================================================================
    void jugerLoudness (std::vector<Verdict>& liste, double l)
    {
        // The limits are strict, so a value equal to one takes the milder branch: −8.0 is a
        // warning, −11.0 and −18.0 are good. The second test relies on the first having taken
        // everything above −8; −9.5 therefore lands there.
        if (l > -8.0)
            ajouter (liste, graviteProbleme,
                     "Ton master est très fort (" + n1 (l) + " LUFS). Les plateformes vont le baisser de toute façon, "
                     "et il ne restera que la compression. Tu perds de l'impact sans rien gagner.");
        else if (l > -11.0)
            ajouter (liste, graviteAttention,
                     "Master poussé (" + n1 (l) + " LUFS). C'est courant en rap et en musique urbaine, beaucoup de "
                     "titres commerciaux sont dans cette zone. À savoir quand même : Spotify, YouTube et TikTok "
                     "normalisent autour de −14 LUFS, donc il sera baissé à la lecture — le gain se joue sur "
                     "l'impact, pas sur le volume final.");
        else if (l < -18.0)
            ajouter (liste, graviteAttention,
                     "Master plutôt bas (" + n1 (l) + " LUFS). Ce n'est pas un défaut en soi, mais à côté d'autres "
                     "titres il paraîtra timide si tu ne le remontes pas.");
        else
            ajouter (liste, graviteBonne,
                     "Loudness cohérent avec les plateformes (" + n1 (l) + " LUFS, cible usuelle −14).");
    }

    void jugerCrete (std::vector<Verdict>& liste, double p)
    {
        // The top branch starts slightly below zero: −0.05 is already reported as touching it,
        // while −0.1 exactly gets the narrow-margin text and −1.0 exactly is good.
        if (p > -0.1)
            ajouter (liste, graviteAttention,
                     "La crête touche ou dépasse le zéro (" + n1 (p) + " dB). À l'encodage MP3 ou AAC, des "
                     "dépassements sont possibles. Beaucoup de masters commerciaux sont dans ce cas et l'assument ; "
                     "si tu veux être propre, garde 1 dB sous zéro.");
        else if (p > -1.0)
            ajouter (liste, graviteAttention,
                     "Crête à " + n1 (p) + " dB, un peu juste. La marge recommandée avant encodage est de −1 dB.");
        else
            ajouter (liste, graviteBonne,
                     "Marge avant saturation correcte (crête estimée à " + n1 (p) + " dB).");
    }

    void jugerDynamique (std::vector<Verdict>& liste, double f)
    {
        // Lower is worse here, so the tests climb: 5.9 is a problem, 6.0 up to just under 9.0 a
        // warning, 9.0 and above good.
        if (f < 6.0)
            ajouter (liste, graviteProbleme,
                     "Très peu de dynamique (facteur de crête " + n1 (f) + " dB). Le mix est écrasé : ça fatigue "
                     "vite à l'écoute et les transitoires ont disparu.");
        else if (f < 9.0)
            ajouter (liste, graviteAttention,
                     "Dynamique serrée (facteur de crête " + n1 (f) + " dB). Courant en musique actuelle, mais tu "
                     "es à la limite.");
        else
            ajouter (liste, graviteBonne, "Dynamique préservée (facteur de crête " + n1 (f) + " dB).");
    }

    void jugerStereo (std::vector<Verdict>& liste, const Mesures& v)
    {
        const double k = v.correlation;

        // Must come before the correlation tests, so that a mono signal gets a plain note instead
        // of a grade on its stereo image.
        if (! v.stereo)
            ajouter (liste, graviteInformation, "Signal mono : pas d'analyse stéréo possible.");
        else if (k < 0.0)
            ajouter (liste, graviteProbleme,
                     "Corrélation négative (" + n2 (k) + ") : en mono — enceinte de téléphone, club, radio — des "
                     "éléments vont s'annuler et disparaître.");
        else if (k < 0.3)
            ajouter (liste, graviteAttention,
                     "Image très large (corrélation " + n2 (k) + "). Vérifie en mono, tu risques de perdre du niveau.");
        else if (k > 0.95)
            ajouter (liste, graviteAttention,
                     "Image quasi mono (corrélation " + n2 (k) + "). Le mix manque probablement d'ouverture.");
        else
            ajouter (liste, graviteBonne,
                     "Image stéréo saine et compatible mono (corrélation " + n2 (k) + ").");
    }

    /** One line for a two-sided check judged below 80: problem under 60, warning otherwise. */
    void jugerBande (std::vector<Verdict>& liste, const NoteControle& note,
                     const char* texteTrop, const char* textePasAssez)
    {
        // At 20 points per dB, a value 1 dB outside its range scores exactly 80 and is still
        // passed over in silence.
        if (note.score >= 80)
            return;

        // A gap of 1.5 dB scores 70 and gives a warning, 2.5 dB scores 50 and gives a problem. The
        // direction cannot be empty here, since an empty one comes with a score of 100.
        ajouter (liste, note.score < 60 ? graviteProbleme : graviteAttention,
                 note.sens == "trop" ? texteTrop : textePasAssez);
    }

    void jugerDefauts (std::vector<Verdict>& liste, const Mesures& v, bool modeVoix)
    {
        // No lower bound on the bass width: its direction is always "trop".
        const int scoreBasse = noterControle (v.basseLargeur, controleBasse).score;

        // Stricter than the two-sided checks: 1 dB over the limit scores 80 and already warns, and
        // 2 dB over scores 60, which is a problem here but only a warning there.
        if (scoreBasse < 65)
            ajouter (liste, graviteProbleme,
                     "Ta basse est étalée en stéréo. Sur un téléphone ou en club, où tout est additionné en mono, "
                     "une partie va s'annuler : tu perdras du grave là où il compte le plus. La basse doit rester "
                     "au centre.");
        else if (scoreBasse < 90)
            ajouter (liste, graviteAttention,
                     "Ta basse déborde un peu sur les côtés. Vérifie en mono que tu ne perds pas de niveau dans le "
                     "grave.");

        jugerBande (liste, noterControle (v.basMedium, controleBoue),
                    "Beaucoup d'énergie entre 200 et 500 Hz : c'est la zone qui rend un mix boueux et fatigant. Un "
                    "creusement léger sur les instruments qui n'ont rien à y faire dégage tout de suite le morceau.",
                    "Le bas-médium est très creusé (200–500 Hz). Le mix risque de sonner maigre et sans corps, "
                    "surtout sur de petites enceintes.");

        // Without a lead vocal the 2-5 kHz share says nothing about intelligibility.
        if (modeVoix)
            jugerBande (liste, noterControle (v.presence, controleDurete),
                        "Beaucoup d'énergie entre 2 et 5 kHz : ça peut devenir agressif à l'écoute prolongée.",
                        "Peu d'énergie entre 2 et 5 kHz : c'est la zone qui porte l'intelligibilité de la voix. "
                        "Elle risque de passer derrière la musique.");
    }

    void comparerReference (std::vector<Verdict>& liste, const Mesures& v, const Mesures& r)
    {
        struct Ecart
        {
            // Kept with the gap because sorting loses the original position, and the band's name
            // is looked up by it afterwards.
            std::size_t bande;
            double db;
        };

        std::vector<Ecart> ecarts;

        for (std::size_t k = 0; k < bandesTonales.size(); ++k)
        {
            // Positive when the track has more energy than the reference in this band; the sign
            // later picks the wording.
            const double d = v.bandes[k] - r.bandes[k];

            // A NaN gap fails this test and is dropped, which also keeps it out of the sort, whose
            // comparison needs values that can be ordered.
            if (std::abs (d) >= 2.5)
                ecarts.push_back ({ k, d });
        }

        // Stable: equal gaps keep band order.
        std::stable_sort (ecarts.begin(), ecarts.end(),
                          [] (const Ecart& a, const Ecart& b) { return std::abs (a.db) > std::abs (b.db); });

        if (ecarts.empty())
            ajouter (liste, graviteBonne,
                     "Ton équilibre spectral est très proche de la référence. Rien à signaler de ce côté.");

        // Gaps of +6, −3, +2.6 and −2.5 dB give three sentences: the first a problem, the next two
        // warnings, the last left out.
        for (std::size_t i = 0; i < std::min<std::size_t> (ecarts.size(), 3); ++i)
        {
            const auto& e = ecarts[i];
            ajouter (liste, std::abs (e.db) > 5.0 ? graviteProbleme : graviteAttention,
                     std::string ("Bande « ") + bandesTonales[e.bande].nom + " » : " + formaterEcart (e.db)
                         + " dB par rapport à la référence — tu as "
                         + (e.db > 0.0 ? "nettement plus" : "nettement moins") + " d'énergie dans cette zone.");
        }

        const double dL = v.loudness - r.loudness;

        // Graded as information, so a level difference alone does not count as something to report
        // in the final check.
        if (std::abs (dL) >= 2.0)
            ajouter (liste, graviteInformation,
                     "Ton titre est " + formaterEcart (dL) + " LU " + (dL > 0.0 ? "plus fort" : "plus faible")
                         + " que la référence.");

        if (v.stereo && r.stereo)
        {
            const double dW = v.largeur - r.largeur;

            if (std::abs (dW) >= 2.5)
                ajouter (liste, graviteAttention,
                         "Ton image stéréo est " + formaterEcart (dW) + " dB "
                             + (v.largeur > r.largeur ? "plus large" : "plus étroite") + " que la référence.");
        }
    }
}

//==============================================================================
NoteControle noterControle (double valeur, const Controle& controle)
{
    // Without this early return the negated comparisons below would count NaN as outside the range
    // and score it 0.
    if (std::isnan (valeur))
        return {};

    // Both bounds belong to the range. The negated form makes a NaN bound count as outside instead
    // of passing.
    const bool dehors = (controle.aBorneBasse != 0 && ! (valeur >= controle.bas)) || ! (valeur <= controle.haut);

    if (! dehors)
        return {};

    const bool trop = valeur > controle.haut;
    const double ecart = trop ? valeur - controle.haut : controle.bas - valeur;

    // Bounded in double first: an infinite gap (or a NaN from a bad row) must not reach the int.
    const double note = arrondir (100.0 - 20.0 * ecart);
    // 3 dB outside gives 40, and 5 dB or more gives 0. A NaN fails the comparison and also becomes
    // 0.
    const int score = note >= 0.0 ? (int) std::min (note, 100.0) : 0;

    // Within about 0.075 dB of the range the score still rounds to 99: not worth a word.
    if (score >= 99)
        return {};

    return { score, trop ? "trop" : "pas assez" };
}

std::vector<Verdict> construireVerdicts (const Mesures& mesures, const Mesures* reference, bool modeVoix)
{
    std::vector<Verdict> liste;
    // Twelve is the longest possible list: four general verdicts, three defects, three bands, then
    // the loudness and width differences.
    liste.reserve (12);

    jugerLoudness (liste, mesures.loudness);
    jugerCrete (liste, mesures.crete);
    jugerDynamique (liste, mesures.facteurCrete);
    jugerStereo (liste, mesures);

    if (mesures.controlesValides)
        jugerDefauts (liste, mesures, modeVoix);

    // The null test must stay first, as the later operands read through the pointer. Invalid bands
    // on either side skip the whole comparison, loudness and width included.
    if (reference != nullptr && mesures.bandesValides && reference->bandesValides)
        comparerReference (liste, mesures, *reference);

    // Good and information verdicts do not count, so a mono note or a loudness difference still
    // leaves room for the closing remark.
    const bool aSignaler = std::any_of (liste.begin(), liste.end(), [] (const Verdict& verdict)
                                        { return verdict.gravite == graviteAttention
                                                  || verdict.gravite == graviteProbleme; });

    if (! aSignaler)
        ajouter (liste, graviteInformation,
                 "Aucun défaut mesurable détecté. Attention : ça ne veut pas dire que le mix est bon. L'équilibre "
                 "entre la voix et l'instru, le masquage entre les instruments, la profondeur, les choix "
                 "artistiques — rien de tout ça ne se mesure. Ce sont des oreilles qui les jugent.");

    return liste;
}
