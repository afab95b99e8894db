/*
 * Turns the finished listens of the pitch correctors, the denoiser and the gate into proposal
 * lines, or into notes that say why nothing was changed. The pitch correctors are handled
 * together, because their histograms are summed into one key that is then handed to each voice;
 * the denoiser and the gate are handled one record at a time. The three functions append to the
 * same result, so lines and notes stay in call order and a counter goes up with each line added.
 * Pitch settings the user has already changed are left out of the line.
 */
#include "EcoutesVoix.h"

#include "mixauto/ConstructionProposition.h"
#include "mixauto/SuiviMix.h"
#include "mixauto/Vocabulaire.h"

#include <cmath>

namespace
{
    const char* const guillemetOuvrant = "« ";
    const char* const guillemetFermant = " »";
    const char* const tiret = " — ";
    const char* const point = " · ";

    std::string surPiste (const char* plugin, const std::string& nom)
    {
        return std::string (plugin) + " sur " + guillemetOuvrant + nom + guillemetFermant;
    }

    // The line starts without settings or reason: the caller fills in reglages and raison, then
    // moves the line into the result.
    LigneProposition ligneFrere (const char* plugin, int membre, const std::string& nom)
    {
        auto ligne = ligneSupplementaire (nom, plugin, {});
        ligne.membre = membre;
        return ligne;
    }
}

//==============================================================================
void proposerJustels (const std::vector<JustelEntendu>& justels, int intensite, ResultatEcoutesVoix& resultat)
{
    // These pointers lead into justels, so that vector must outlive them and stay unchanged until
    // the last loop has run.
    std::vector<const JustelEntendu*> voix;
    HistogrammeVoix somme;
    int voixEntendues = 0;

    for (const auto& j : justels)
    {
        if (j.famille == Famille::BusSortie)
            continue;

        if (j.famille != Famille::Voix && j.famille != Famille::Choeurs)
        {
            resultat.notes.push_back (surPiste ("Justel", j.nom) + " : pas reconnue comme une voix (si c'en est une, choisis Lead Vocal ou Backing Vocals dans son Tranchel)"
                                      + tiret + "pas touché.");
            continue;
        }

        // Stored before the aRendu test on purpose: a voice whose listen gave nothing still
        // receives the key found on the others, so it must be in the last loop too.
        voix.push_back (&j);

        if (! j.aRendu)
        {
            resultat.notes.push_back (surPiste ("Justel", j.nom) + " n'a rien rendu de son écoute (mets-le à jour, ou sa piste ne joue pas sur ce passage) : il reçoit la tonalité trouvée sur tes autres voix, s'il y en a.");
            continue;
        }

        // A silent histogram is neither added nor counted, so the number quoted in the note is
        // that of the voices that really contributed to the key.
        if (j.histogramme.secondes() > 0.0)
        {
            ajouterHistogramme (somme, j.histogramme);
            ++voixEntendues;
        }
    }

    if (voix.empty())
        return;

    // One detection on the summed histogram, not one per voice: a voice with more seconds of
    // singing weighs more, and two voices cannot end up in different keys.
    const auto tonalite = detecterTonalite (somme);
    const auto secondes = formaterNombreFr (somme.secondes(), 1);

    if (! tonalite.trouve)
    {
        resultat.notes.push_back ("Justel : pas assez de chant entendu (" + secondes + " s) pour trouver la tonalité de tes voix"
                                  + tiret + "pas touché. Mets le cycle sur un passage chanté.");
        return;
    }

    const auto gamme = gammeEtNotes (tonalite);
    const auto nom = nomTonalite (tonalite);
    // The confidence is a fraction turned into a whole percentage, so 0.876 is shown as 88.
    const auto pourcent = std::to_string (std::lround (tonalite.confiance * 100.0));

    // resultat.tonalite is filled in this branch alone; with an uncertain key it stays as the
    // caller passed it, and the guessed name appears only in the note.
    if (gamme.confiant)
    {
        resultat.tonalite = nom;
        resultat.notes.push_back ("Justel : tonalité de tes voix " + nom + " (confiance " + pourcent + " %, "
                                  + std::to_string (voixEntendues) + (voixEntendues < 2 ? " voix, " : " voix écoutées ensemble, ")
                                  + secondes + " s de chant).");
    }
    else
    {
        resultat.notes.push_back ("Justel : tonalité incertaine (confiance " + pourcent + " %, peut-être " + nom + ")"
                                  + tiret + "Chromatic et une correction plus lente, pour ne pas tirer tes voix vers de mauvaises notes.");
    }

    // Computed once, since it depends on the confidence in the shared key and on the intensity,
    // not on the voice.
    const auto vitesse = vitesseCorrection (gamme.confiant, intensite);

    for (const auto* j : voix)
    {
        // With the three groups of settings already in the user's hands the line would be empty,
        // so a note replaces it and nbJustel does not move.
        if (j->gammeChangee && j->vitesseChangee && j->humanizeChange)
        {
            resultat.notes.push_back (surPiste ("Justel", j->nom) + " : déjà réglé par toi (Key, Scale, Retune Speed, Humanize), pas touché.");
            continue;
        }

        auto ligne = ligneFrere ("Justel", j->membre, j->nom);
        std::string parties;

        if (! j->gammeChangee)
        {
            ligne.reglages.push_back ({ "tonique", (float) gamme.tonique });
            ligne.reglages.push_back ({ "gamme", (float) gamme.gamme });

            // One on/off parameter per semitone, read from bit p of the mask: a mask of 5 (binary
            // 101) sets n0 and n2 to 1 and the ten others to 0.
            for (int p = 0; p < 12; ++p)
                ligne.reglages.push_back ({ std::string ("n").append (std::to_string (p)), (gamme.masque >> p) & 1 ? 1.0f : 0.0f });

            // In the uncertain case the tonic is still sent as a parameter, but the text names no
            // key.
            parties = gamme.confiant ? std::string ("Key ") + nomsNotes[(size_t) gamme.tonique] + " · Scale " + gammesJustel[(size_t) gamme.gamme].nom
                                     : std::string ("Scale Chromatic");
        }
        else
        {
            parties = "ta Key / Scale gardée";
        }

        if (! j->vitesseChangee)
        {
            ligne.reglages.push_back ({ "vitesse", (float) vitesse.vitesse });
            parties.append (point).append ("Retune Speed ").append (std::to_string (vitesse.vitesse)).append (" ms");
        }
        else
        {
            parties.append (point).append ("ton Retune Speed gardé");
        }

        if (! j->humanizeChange)
        {
            ligne.reglages.push_back ({ "humanize", (float) vitesse.humanize });
            parties.append (point).append ("Humanize ").append (std::to_string (vitesse.humanize)).append (" %");
        }
        else
        {
            parties.append (point).append ("ton Humanize gardé");
        }

        ligne.raison = parties;
        resultat.lignes.push_back (std::move (ligne));
        ++resultat.nbJustel;
    }
}

void proposerSouflan (const EcouteFrere& ecoute, ResultatEcoutesVoix& resultat)
{
    const std::string neutre = std::string (tiret) + "laissé au neutre (Reduction 0, Hum Off).";

    // The order of the tests matters: the error text and the settings are read only once a result
    // is known to be there.
    if (! ecoute.aRendu)
    {
        resultat.notes.push_back (surPiste ("Souflan", ecoute.nom) + " n'a rien rendu (mets-le à jour, ou sa piste ne joue pas sur ce passage)" + neutre);
        return;
    }

    if (ecoute.aErreur)
    {
        resultat.notes.push_back (surPiste ("Souflan", ecoute.nom) + " : " + ecoute.erreur + neutre);
        return;
    }

    // A listen that succeeded without asking for any setting adds neither a line nor a note.
    if (ecoute.reglages.empty())
        return;

    auto ligne = ligneFrere ("Souflan", ecoute.membre, ecoute.nom);
    ligne.reglages = ecoute.reglages;
    ligne.raison = ecoute.resume + " (réglé dès l'écoute, avant Portane)";
    resultat.lignes.push_back (std::move (ligne));
    ++resultat.nbSouflan;
}

void proposerPortane (const EcouteFrere& ecoute, int famille, bool toms, bool apresDebruiteur, ResultatEcoutesVoix& resultat)
{
    // Toms come as a separate flag because they are not told apart by famille here. This test
    // precedes the one on aRendu, so a track that should not be gated gets this note even when its
    // listen gave nothing.
    const bool porte = famille == Famille::CaisseClaire || famille == Famille::Voix || famille == Famille::Choeurs || toms;

    if (! porte)
    {
        resultat.notes.push_back (surPiste ("Portane", ecoute.nom) + " : ni une voix, ni une caisse claire, ni des toms"
                                  + tiret + "laissé au neutre (Mix 0 %).");
        return;
    }

    if (! ecoute.aRendu)
    {
        resultat.notes.push_back (surPiste ("Portane", ecoute.nom) + " n'a rien rendu (mets-le à jour, ou sa piste ne joue pas sur ce passage)"
                                  + tiret + "laissé au neutre.");
        return;
    }

    // Added to the error and to the line's reason, the two outcomes that rest on a measurement,
    // and not to the note about a missing result.
    const std::string suffixe = apresDebruiteur ? " (mesuré après le débruiteur)" : "";

    if (ecoute.aErreur)
    {
        resultat.notes.push_back (surPiste ("Portane", ecoute.nom) + " : " + ecoute.erreur + suffixe + tiret + "laissé au neutre (Mix 0 %).");
        return;
    }

    if (ecoute.reglages.empty())
        return;

    auto ligne = ligneFrere ("Portane", ecoute.membre, ecoute.nom);
    ligne.reglages = ecoute.reglages;
    ligne.raison = ecoute.resume + suffixe;
    resultat.lignes.push_back (std::move (ligne));
    ++resultat.nbPortane;
}
