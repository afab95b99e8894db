#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "analyse/Mesures.h"

/** The record the reader program writes on its standard output, and the host's reader of it.
    Lines of printable ASCII ended by '\n'; numbers are the hexadecimal bit patterns of their
    IEEE values, so nothing depends on either process's locale and every value crosses exactly:

        VERNALUX-LECTEUR 1              first line: the record's version
        P 3f000000                      progress so far, a float in 0..1, never decreasing
        M 1 1 1 1 <24 doubles>          last line, ready: valide, stereo, bandesValides,
                                        controlesValides, then the doubles in Mesures' order
        E format | interrompue | court  last line, an error

    Plain code, no allocation beyond the line being read. */
namespace recitLecteur
{
    constexpr int version = 1;

    // The longest line the writer writes is about 420 bytes; a record holds a line per block
    // of samples (4 h at 768 kHz is 170,000 blocks), each of 11 bytes.
    constexpr std::size_t ligneMaxi = 512;
    constexpr std::size_t recitMaxi = 4u << 20;

    enum class Erreur { formatNonReconnu, lectureInterrompue, tropCourt };

    std::string ligneEntete();
    std::string ligneProgression (float progression);
    std::string ligneMesures (const Mesures& mesures);
    std::string ligneErreur (Erreur erreur);

    /** Whether a record's measures are ones the engine can produce: every value within its
        unit's range, NaN only where the engine leaves one undefined. */
    bool mesuresPlausibles (const Mesures& m) noexcept;

    /** The host's side: fed the bytes as they come, in any pieces. Anything but a record of
        this version, line by line as above, within the bounds, makes it `invalide` for good. */
    class Lecteur
    {
    public:
        enum class Etat { enCours, termine, invalide };

        /** Takes n bytes; returns the state after them. Bytes after the last line are invalid. */
        Etat ajouter (const char* octets, std::size_t n);

        Etat etat() const noexcept                          { return etatCourant; }

        /** A progress line was read (after the opening of the file, in the reader's order). */
        bool aProgresse() const noexcept                    { return progresse; }
        std::size_t lignes() const noexcept                 { return lignesLues; }
        float progression() const noexcept                  { return derniereProgression; }

        /** Once `termine`: the measures, or the error. */
        const std::optional<Mesures>& mesures() const noexcept     { return resultat; }
        std::optional<Erreur> erreur() const noexcept              { return erreurLue; }

    private:
        bool lireLigne (const std::string& ligne);

        Etat etatCourant = Etat::enCours;
        bool entete = false, progresse = false;
        float derniereProgression = 0.0f;
        std::size_t total = 0, lignesLues = 0;
        std::string ligneCourante;
        std::optional<Mesures> resultat;
        std::optional<Erreur> erreurLue;
    };
}
