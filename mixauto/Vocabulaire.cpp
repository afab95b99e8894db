/*
 * Gives the auto-mix codes their French names, and guesses the family of a track and the style of
 * a song. A name is lowercased and tested for word fragments row by row, buses first, and the
 * first row that matches wins. The measured bands take over when the name says nothing or
 * contradicts them. The style guess reads the family already stored in each track, so families
 * must be settled before it runs. The fragment helpers expect lowercase text, while the functions
 * that take a plain name lower it themselves.
 */
#include "mixauto/Vocabulaire.h"

#include "mixauto/Propositions.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The "C" locale's isalpha, on the unsigned byte: UTF-8 bytes are never letters here.
    bool estLettreAscii (unsigned char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    bool estLettreAscii (const std::string& texte, size_t position) noexcept
    {
        // A position past the end is not a letter, so a word that closes the name counts as
        // finished.
        return position < texte.size() && estLettreAscii (static_cast<unsigned char> (texte[position]));
    }

    bool estLettreAvant (const std::string& texte, size_t position) noexcept
    {
        // Nothing precedes position 0, and testing it first keeps position - 1 from wrapping
        // around.
        return position > 0 && estLettreAscii (texte, position - 1);
    }
}

//==============================================================================
const char* nomFamille (int famille) noexcept
{
    switch (famille)
    {
        case Famille::Kick:             return "kick";
        case Famille::CaisseClaire:     return "caisse claire / batterie";
        case Famille::Charleston:       return "charleston / percussions";
        case Famille::Basse:            return "basse";
        case Famille::Sub:              return "sub";
        case Famille::Voix:             return "voix";
        case Famille::Choeurs:          return "chœurs";
        case Famille::InstrumentSolo:   return "instrument solo";
        case Famille::Accords:          return "accords / nappes";
        case Famille::Effets:           return "effets";
        case Famille::BatterieComplete: return "batterie complète";
        case Famille::BusSortie:        return "bus / sortie";
        default:                        return "autre";
    }
}

const char* nomGroupe (int groupe) noexcept
{
    // An unknown group gives an empty text rather than a null pointer, so the result can be used
    // as a string directly.
    switch (groupe)
    {
        case GroupeEquilibre::Kick:         return "kick";
        case GroupeEquilibre::CaisseClaire: return "caisse claire";
        case GroupeEquilibre::Charleys:     return "charleys";
        case GroupeEquilibre::Basse:        return "basse";
        case GroupeEquilibre::Voix:         return "voix";
        case GroupeEquilibre::Musique:      return "musique";
        default:                            return "";
    }
}

const char* nomStyle (int style) noexcept
{
    switch (style)
    {
        case Style::RapTrap:        return "rap / trap";
        case Style::Electro:        return "électro";
        case Style::Orchestral:     return "orchestral";
        case Style::PopVariete:     return "pop / variété";
        case Style::Rock:           return "rock";
        case Style::TesReferences:  return "tes références";
        default:                    return "auto";
    }
}

const char* nomIntensite (int intensite) noexcept
{
    switch (intensite)
    {
        case Intensite::Leger:  return "léger";
        case Intensite::Fort:   return "fort";
        default:                return "normal";
    }
}

int groupeFamille (int famille) noexcept
{
    switch (famille)
    {
        // Drum kits are balanced with the snare and backing vocals with the voice. Buses and
        // unknown codes get -1, no group at all.
        case Famille::Kick:                 return GroupeEquilibre::Kick;
        case Famille::CaisseClaire:
        case Famille::BatterieComplete:     return GroupeEquilibre::CaisseClaire;
        case Famille::Charleston:           return GroupeEquilibre::Charleys;
        case Famille::Basse:
        case Famille::Sub:                  return GroupeEquilibre::Basse;
        case Famille::Voix:
        case Famille::Choeurs:              return GroupeEquilibre::Voix;
        case Famille::InstrumentSolo:
        case Famille::Accords:
        case Famille::Effets:
        case Famille::Autre:                return GroupeEquilibre::Musique;
        default:                            return -1;
    }
}

//==============================================================================
std::string enMinuscules (const std::string& nom)
{
    std::string resultat (nom);

    // Bytes of accented letters are left alone and none is added or removed, so positions found in
    // the result also hold in the original name.
    for (auto& c : resultat)
    {
        const auto octet = static_cast<unsigned char> (c);

        if (octet >= 'A' && octet <= 'Z')
            c = static_cast<char> (octet - 'A' + 'a');
    }

    return resultat;
}

// True only when the name begins with one of the words: 'bd 1' matches "bd", 'my bd' does not. A
// name shorter than the word simply fails, since substr stops at its end.
bool contientMot (const std::string& nomMinuscule, std::initializer_list<std::string_view> mots) noexcept
{
    const std::string_view nom (nomMinuscule);
    return std::any_of (mots.begin(), mots.end(), [nom] (std::string_view mot) { return nom.substr (0, mot.size()) == mot; });
}

// The match may fall in the middle of a word: 'hihat' contains "hat".
bool contientMotPartout (const std::string& nomMinuscule, std::initializer_list<std::string_view> mots) noexcept
{
    const std::string_view nom (nomMinuscule);
    return std::any_of (mots.begin(), mots.end(), [nom] (std::string_view mot) { return nom.find (mot) != std::string_view::npos; });
}

// Only the letter before is checked, so 'rimshot' and 'side rim' pass but 'trim' does not. A
// refused match does not end the search, as a later one may stand alone.
bool contientRim (const std::string& nomMinuscule) noexcept
{
    for (auto p = nomMinuscule.find ("rim"); p != std::string::npos; p = nomMinuscule.find ("rim", p + 1))
        if (! estLettreAvant (nomMinuscule, p))
            return true;

    return false;
}

// Accepts "tom" or "toms" as a whole word, digits being allowed around it: 'Tom1' and 'Floor Toms'
// pass, 'custom' and 'tomato' do not.
bool sontDesToms (const std::string& nom)
{
    const auto n = enMinuscules (nom);

    for (auto p = n.find ("tom"); p != std::string::npos; p = n.find ("tom", p + 1))
    {
        if (estLettreAvant (n, p))
            continue;

        const auto apres = p + 3;

        if (! estLettreAscii (n, apres))
            return true;

        // Reading n[apres] is within bounds here, because the test above has already returned when
        // the name ends after "tom".
        if (n[apres] == 's' && ! estLettreAscii (n, apres + 1))
            return true;
    }

    return false;
}

bool estBus (const std::string& nom)
{
    const auto n = enMinuscules (nom);

    // The first list matches anywhere, the second only at the start: 'Out 3' is a bus, 'Fade Out
    // 3' is not.
    return contientMotPartout (n, { "st out", "stereo out", "master", "/", "bus", "aux", "somme", "sum", "stack", "group" })
        || contientMot (n, { "out ", "out1", "output", "grp", "fx bus" });
}

//==============================================================================
int familleParNom (const std::string& nom)
{
    // Tested before any instrument, so 'Drum Bus' is a bus and not a kit.
    if (estBus (nom))
        return Famille::BusSortie;

    const auto n = enMinuscules (nom);

    // Row order decides: 'Bass Drum' is a kit before it is a bass, 'Trap Beat' a voice ("rap").
    if (contientMotPartout (n, { "kick", "kck", "kic" }))                  return Famille::Kick;
    if (contientMot (n, { "bd" }))                                          return Famille::Kick;
    if (contientMotPartout (n, { "snare", "snr", "clap", "clp", "snap" }))  return Famille::CaisseClaire;
    if (contientRim (n))                                                    return Famille::CaisseClaire;
    // Tested at the start only; anywhere in the name, "sn" would also take 'Bassnote' away from
    // the basses.
    if (contientMot (n, { "sn" }))                                          return Famille::CaisseClaire;

    if (contientMotPartout (n, { "kit", "drum", "drm", "batterie", "loop", "break" }))
        return Famille::BatterieComplete;

    if (contientMotPartout (n, { "hh", "h-h", "hat", "cym", "ride", "crash", "shak", "shk", "tamb", "perc",
                                 "conga", "bongo", "toms" }))
        return Famille::Charleston;

    // Must stay above the bass row: 'Sub Bass' and '808 Bass' match both and are meant to end as
    // Sub.
    if (contientMotPartout (n, { "sub", "808" }))   return Famille::Sub;
    if (contientMotPartout (n, { "bass", "bss" }))  return Famille::Basse;

    // Must stay above the voice row, or 'Back Vox' would be a lead voice.
    if (contientMotPartout (n, { "choir", "choeur", "chœur", "bvox", "bgv", "back", "adlib", "ad lib", "harmo" }))
        return Famille::Choeurs;

    if (contientMotPartout (n, { "vox", "voc", "voix", "vocal", "chant", "rap" }))
        return Famille::Voix;

    if (contientMotPartout (n, { "fx", "riser", "sweep", "impact", "noise", "uplift", "downlift", "whoosh", "atmo", "amb" }))
        return Famille::Effets;

    // Standing above the solo row, it makes 'Piano Solo' a chord instrument.
    if (contientMotPartout (n, { "pad", "string", "str", "violin", "viol", "cello", "chord", "piano", "pno", "keys",
                                 "organ", "orgue", "harp", "glsp", "glock", "bell", "orch", "rhodes" }))
        return Famille::Accords;

    if (contientMotPartout (n, { "lead", "trmpt", "trump", "trp", "sax", "flute", "flsolo", "solo", "gtr", "guit",
                                 "pluck", "brass", "brs", "horn", "tbn", "trombone", "melo", "arp" }))
        return Famille::InstrumentSolo;

    return Famille::Autre;
}

int familleParSpectre (const Mesures& mesure) noexcept
{
    if (! mesure.bandesValides)
        return Famille::Autre;

    const double sub = mesure.bandes[0], basses = mesure.bandes[1];
    const double presence = mesure.bandes[4], aigus = mesure.bandes[5];

    // The order matters: a sub level of -2 also passes the second test, and only the first one
    // keeps it from being called a bass. At -5 with basses at -3, the second test answers Basse.
    if (sub > -3.0)                             return Famille::Sub;
    if (std::max (sub, basses) > -4.0)          return Famille::Basse;
    if (aigus > -8.0 || presence > -5.0)        return Famille::Charleston;

    return Famille::Autre;
}

int familleParNomEtMesure (const std::string& nom, const Mesures& mesure)
{
    const int parNom = familleParNom (nom);

    // A bus keeps its family whatever its spectrum, and without valid bands the name is all there
    // is to go by.
    if (parNom == Famille::BusSortie || ! mesure.valide || ! mesure.bandesValides)
        return parNom;

    const auto& b = mesure.bandes;
    const double bas = std::max (b[0], b[1]);
    const double haut = std::max (b[5], b[4]);

    // A track named 'Kick' whose two lowest bands reach only -14 is not believed, nor is a cymbal
    // whose two highest stay under -15.
    const bool basSansBas = (parNom == Famille::Kick || parNom == Famille::Basse || parNom == Famille::Sub) && bas < -12.0;
    const bool cymbaleSansHaut = parNom == Famille::Charleston && haut < -15.0;

    // Once the name is set aside it does not come back: the answer can be Autre if the spectrum
    // fits no family either.
    if (basSansBas || cymbaleSansHaut || parNom == Famille::Autre)
        return familleParSpectre (mesure);

    return parNom;
}

int pisteSortie (const std::vector<AnalysePiste>& pistes)
{
    // The wanted names are the outer loop, so a 'St Out' late in the list beats a 'Master' at its
    // head. The whole name must match, apart from case: 'Master 2' is not found.
    for (const char* mot : { "st out", "stereo out", "stereo output", "master" })
        for (size_t i = 0; i < pistes.size(); ++i)
            if (enMinuscules (pistes[i].nom) == mot)
                return (int) i;

    return -1;
}

int devinerStyle (const std::vector<AnalysePiste>& pistes)
{
    double total = 0.0, grave = 0.0, voix = 0.0;
    bool aUnKick = false;
    int nombre = 0, orchestrales = 0, guitares = 0, huitCentHuit = 0;

    for (const auto& piste : pistes)
    {
        // Buses are left out because they would count the energy of their tracks a second time. A
        // loudness that is not finite would spoil every sum.
        if (piste.famille == Famille::BusSortie || ! piste.mesure.valide || ! std::isfinite (piste.mesure.loudness))
            continue;

        // Decibels cannot be added, so loudness becomes energy first: -10 gives 0.1 and -20 gives
        // 0.01.
        const double e = std::pow (10.0, piste.mesure.loudness / 10.0);
        const auto n = enMinuscules (piste.nom);
        ++nombre;
        total += e;

        if (piste.famille == Famille::Kick || piste.famille == Famille::Basse || piste.famille == Famille::Sub)
            grave += e;

        if (piste.famille == Famille::Voix)
            voix += e;

        aUnKick = aUnKick || piste.famille == Famille::Kick;

        // The counts go by name and not by family, so one track can add to several of them.
        if (contientMotPartout (n, { "flute", "fl", "brass", "brs", "string", "str", "violin", "viol", "cello", "horn",
                                     "trmpt", "trump", "harp", "glsp", "glock", "orch", "choir", "timp", "oboe", "clar", "bsn" }))
            ++orchestrales;

        if (contientMotPartout (n, { "gtr", "guit", "git" }))
            ++guitares;

        if (contientMotPartout (n, { "808" }))
            ++huitCentHuit;
    }

    // Also protects the divisions by total below.
    if (nombre == 0 || ! (total > 0.0))
        return Style::PopVariete;

    // A kick at -10 and a voice at -13 give energies of 0.1 and about 0.05. The low end then holds
    // 67 % and the voice 33 %, which answers RapTrap.
    if (aUnKick && grave / total > 0.35)
        return (huitCentHuit > 0 || voix / total > 0.1) ? Style::RapTrap : Style::Electro;

    // A share of 40 % written in whole numbers, free of rounding: 4 tracks out of 10 pass, 3 do
    // not.
    if (10 * orchestrales >= 4 * nombre)
        return Style::Orchestral;

    if (guitares >= 2)
        return Style::Rock;

    if (voix / total > 0.15)
        return Style::PopVariete;

    // Reached with little voice and fewer than two guitars, so the kick alone decides.
    return aUnKick ? Style::Electro : Style::PopVariete;
}
