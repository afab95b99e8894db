/*
 * Turns what was heard of each track, and the solver's result, into the lines and sentences of a
 * mix proposal. A track first becomes a record whose level range comes from its Tranchel's volume
 * when there is one, else from its fader. The solver's changes are then matched to those records
 * and to the track table by one shared index, and each line kept holds the old and new value of
 * the control that moves. Extra lines, notes and the status are worded from plain arguments.
 * Nothing is kept between calls.
 */
#include "ConstructionProposition.h"

#include "mixauto/Appariement.h"
#include "mixauto/SuiviMix.h"
#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The limits of the Tranchel's "volume" and of a host fader, dB.
    constexpr double volumeTranchelMin = -48.0, volumeTranchelMax = 12.0;
    constexpr double faderMin = -90.0, faderMax = 6.0;

    /** A band counts only while its frequency sits where the auto-mix sets it. */
    float gainSiEnPlace (const LireTranchel& lire, const char* gain, const char* frequence, float defautFrequence,
                         float centre, float tolerance)
    {
        // The test is strict and the default frequency takes part in it: a band whose frequency is
        // not published is judged at its default. Out of place, the gain reads as 0, as if the
        // band were flat.
        return std::abs (lire (frequence, defautFrequence) - centre) < tolerance ? lire (gain, 0.0f) : 0.0f;
    }
}

//==============================================================================
AnalysePiste analyserPiste (const std::string& nom, double fader, const Mesures& solo,
                            const std::string& nomComplet, const LireTranchel& tranchel)
{
    AnalysePiste a;
    a.nom = nom;
    a.fader = fader;
    a.mesure = solo;

    // Comes before the family is deduced, so familleParNomEtMesure receives the measurement
    // already marked invalid. Only the flag changes; the figures stay.
    if (a.mesure.valide && a.mesure.loudness < loudnessSoloMin)
        a.mesure.valide = false;

    a.nomComplet = nomComplet;
    a.famille = familleParNomEtMesure (nomComplet.empty() ? nom : nomComplet, a.mesure);
    // The range is the change allowed, not a level. With the fader at -10 dB it runs from -40 to
    // +16; at -30 dB the -60 dB floor is nearer and it starts at -30.
    a.plageBas = std::max (-60.0 - fader, -40.0);
    a.plageHaut = 6.0 - fader;

    if (! tranchel)
        return a;

    a.tranchel = true;

    const float coupeBas = tranchel ("coupeBas", 20.0f);
    // Up to 20.5 Hz the low cut is recorded as 0, meaning none, so the 20 Hz default never passes
    // for a real cut; 80 Hz stays 80.
    a.eqActuel.coupeBas = coupeBas > 20.5f ? coupeBas : 0.0f;
    a.eqActuel.boue = gainSiEnPlace (tranchel, "cloche1Gain", "cloche1Freq", 250.0f, 300.0f, 60.0f);
    a.eqActuel.presence = gainSiEnPlace (tranchel, "cloche2Gain", "cloche2Freq", 1000.0f, 3500.0f, 700.0f);
    // At the default 8000 Hz the distance is exactly 2000, which is not below the tolerance, so
    // the gain is ignored; at 8500 Hz it would be read.
    a.eqActuel.air = gainSiEnPlace (tranchel, "aiguGain", "aiguFreq", 8000.0f, 10000.0f, 2000.0f);

    a.volumeTranchel = (double) tranchel ("volume", 0.0f);
    a.compActif = tranchel ("compActif", 0.0f) > 0.5f;

    // The range follows the Tranchel's own volume limits, whatever the fader.
    a.plageBas = volumeTranchelMin - a.volumeTranchel;
    // With the volume at -6 dB the two bounds become -42 and +18, replacing those taken from the
    // fader above.
    a.plageHaut = volumeTranchelMax - a.volumeTranchel;

    const int code = codeInstrument (tranchel ("instrument", 0.0f));

    // A code from 1 to 12 overrides the family guessed from the name and the measurement; with any
    // other code, the default 0 included, that guess stands and familleTranchel is left alone.
    if (code >= 1 && code <= 12)
    {
        a.famille = familleInstrument (code);
        a.familleTranchel = true;
    }

    return a;
}

std::vector<LigneProposition> lignesEquilibre (const ResultatEquilibre& equilibre, const std::vector<AnalysePiste>& analyses,
                                               const std::vector<PisteTable>& table, const std::map<int, int>& tranchelParPiste,
                                               bool crestolMaster)
{
    std::vector<LigneProposition> lignes;

    for (const auto& c : equilibre.changements)
    {
        // c.piste is a position in both vectors, so they must list the tracks in the same order. A
        // change that falls outside either one is dropped without a line.
        if (c.piste < 0 || (size_t) c.piste >= table.size() || (size_t) c.piste >= analyses.size())
            continue;

        const auto& piste = table[(size_t) c.piste];
        const auto& analyse = analyses[(size_t) c.piste];

        LigneProposition ligne;
        ligne.piste = piste.piste;
        ligne.nom = piste.nom;
        ligne.gain = c.gain;
        ligne.raison = c.raison;
        ligne.sortie = c.piste == equilibre.indexSortie;

        // The clipper sets the final volume: the output fader stays where it is.
        if (ligne.sortie && crestolMaster)
            continue;

        // The map is keyed by that same position, not by the companion's track id stored in
        // ligne.piste. Its presence decides whether the Tranchel's volume or the host fader moves.
        if (const auto tranchel = tranchelParPiste.find (c.piste); tranchel != tranchelParPiste.end())
        {
            ligne.plugin = "Tranchel";
            ligne.membreTranchel = tranchel->second;
            ligne.ancien = analyse.volumeTranchel;
            // Only nouveau is limited: from -2 dB a gain of +16 stops at +12 while ligne.gain
            // still says 16. The real move is nouveau minus ancien.
            ligne.nouveau = std::clamp (ligne.ancien + ligne.gain, volumeTranchelMin, volumeTranchelMax);
            ligne.eq = c.eq;
            ligne.coupeBas = c.eqPropose.coupeBas;
            ligne.boue = c.eqPropose.boue;
            ligne.presence = c.eqPropose.presence;
            ligne.air = c.eqPropose.air;
            ligne.comp = c.comp;
            ligne.compSeuil = c.compresseur.seuil;
            ligne.compRatio = c.compresseur.ratio;
            ligne.compAttaque = c.compresseur.attaque;
            ligne.compRelache = c.compresseur.relache;
            ligne.reductionVisee = c.compresseur.reductionVisee;
        }
        else
        {
            ligne.plugin = ligne.sortie ? "sortie" : "fader";
            ligne.ancien = analyse.fader;
            ligne.nouveau = std::clamp (ligne.ancien + ligne.gain, faderMin, faderMax);
            ligne.valeurAvant = piste.valeur;
        }

        lignes.push_back (std::move (ligne));
    }

    return lignes;
}

LigneProposition ligneSupplementaire (const std::string& nom, const std::string& plugin, const std::string& raison)
{
    LigneProposition ligne;
    // A negative id marks a line that belongs to no track; statutProposition relies on it to leave
    // these lines out of its count.
    ligne.piste = -1;
    ligne.nom = nom;
    ligne.plugin = plugin;
    ligne.raison = raison;
    return ligne;
}

//==============================================================================
const char* const raisonMasterEq =
    "une touche finale (±1,5 dB au plus), seulement si les pistes ne suffisent pas à mettre la couleur au vert dans Vernalux";

const char* const raisonLargeon =
    "la largeur stéréo du mix, rapprochée des mix pros (le grave au centre, le reste ouvert), réglée à l'écoute";

const char* const raisonMultrel =
    "le tassement doux de chaque bande (~2 dB sur les crêtes, l'équilibre gardé, comme son AUTO), réglé à l'écoute avant la colle et le volume final";

const char* const noteSansTranchel =
    "Aucun Tranchel trouvé sur tes pistes : seuls les faders bougent. Pose Tranchel sur chaque piste pour que je règle aussi l'EQ.";

const char* const noteSansCollane =
    "Pas de Collane sur le master : pas de colle (pose-le sur le master, avant Crestol).";

const char* const noteSansCrestol =
    "Pas de Crestol sur le master : le volume final n'est pas réglé (pose-le sur le master, juste avant Vernalux).";

std::string raisonRoles (int nombre)
{
    return std::to_string (nombre)
         + " plugins réglés selon leur rôle dès l'écoute : Grassel (une basse / 808 « fat » qu'on entend partout), "
           "Frappel (le punch du kick et de la caisse), Largeon (grave au centre sur kick / basse), Lumivo et Sifflan (voix) ; "
           "Crestol / Collane / Multrel sur une piste, Portane hors voix / caisse claire / toms, Souflan hors des voix : au neutre. "
           "Jamais touchés : tes effets créatifs (Tambrel, Formane, Chaudel, Vastel, Redisel, Varinel, Braisel) et ce qui est sur tes retours / bus";
}

std::string raisonResonel (int nombre)
{
    return "les résonances calmées sur " + std::to_string (nombre) + (nombre < 2 ? " piste" : " pistes")
         + " dès l'écoute (onglet Voix ou Instrument, zone traitée selon l'instrument : le grave du kick et de la basse n'est pas touché)";
}

std::string raisonCollane (double cibleKick, double cibleMaster, double colle)
{
    // The ratio, attack, release and side-chain frequency are fixed words here, not read from any
    // setting; only the two targets and the glue amount vary.
    return "le kick à " + formaterNombreFr (cibleKick, 0) + " dB, le mix lui arrive sous " + formaterNombreFr (cibleMaster, 0)
         + " dB (mesuré), puis la colle : ~" + formaterNombreFr (colle, 1)
         + " dB de réduction (2:1 · 30 ms · release Auto · SC HPF 90 Hz), réglée à l'écoute";
}

double volumeFinalVise (double cibleLufs) noexcept
{
    // The lower value is the quieter one: a target of -14 stays -14, while -9 becomes -11.4.
    // raisonCrestol quotes this result, so its text shows the limited figure.
    return std::min (cibleLufs, -11.4);
}

std::string raisonCrestol (double cibleLufs)
{
    return "le volume final : " + formaterNombreFr (volumeFinalVise (cibleLufs), 1)
         + " LUFS (le plus fort qui reste au vert dans Vernalux), Ceiling " + formaterNombreFr (-1.2, 1) + " dBTP, réglé à l'écoute";
}

std::string notePiles (const std::vector<std::string>& piles)
{
    if (piles.empty())
        return {};

    std::string texte = "Piles de pistes reconnues, réglées une seule fois (sinon double correction) : ";

    for (size_t i = 0; i < piles.size(); ++i)
        texte += (i == 0 ? "" : ", ") + piles[i];

    return texte + ".";
}

std::string statutProposition (const std::vector<LigneProposition>& lignes, const std::string& ancre, int styleMix, int styleResolu)
{
    if (lignes.empty())
        return "Ton mix est déjà équilibré pour Vernalux : rien à bouger.";

    // Extra lines and the output track are not counted: three track lines, the output line and a
    // Multrel line give 3.
    const auto pistesARegler = std::count_if (lignes.begin(), lignes.end(),
                                               [] (const LigneProposition& l) { return l.piste >= 0 && ! l.sortie; });

    const std::string nom = nomStyle (styleResolu);
    // A style chosen by the user is shown by its name alone; under Auto and TesReferences the
    // resolved style is presented as a guess.
    const std::string style = styleMix != Style::Auto && styleMix != Style::TesReferences
                                ? nom
                                : "équilibre appris sur des mix pros (" + nom + " deviné)";

    return std::to_string (pistesARegler) + (pistesARegler < 2 ? " piste à régler" : " pistes à régler")
         + " · référence : " + ancre + " · style " + style
         + ". Clique sur « Écouter l'après » : tout se règle, tu compares, tu gardes ou tu annules.";
}
