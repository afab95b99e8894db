#pragma once

#include <cstdint>
#include <string>

/** The two request-and-reply exchanges of the auto-mix, as bookkeeping: the companion program's
    numbered requests with their deadlines, and the sibling listen requests with their limits.
    Pure; times are milliseconds on the engine clock, time-outs of the companion in seconds. */

//==============================================================================
/** Time-outs of the companion program's replies, in seconds. */
namespace delaisCompagnon
{
    constexpr double inventaire = 180.0;    // the host may take long to list a big session
    constexpr double lecture = 6.0;
    constexpr double solo = 20.0;
    constexpr double solosOff = 30.0;

    /** Each fader move and each placement is a host round trip of its own. */
    constexpr double faders (int entrees) noexcept   { return 30.0 + 4.0 * entrees; }
    constexpr double placer (int entrees) noexcept   { return 30.0 + 3.0 * entrees; }
}

/** The reply awaited: only a message of that type carrying that request number answers it, so
    a late reply to an earlier request is never taken for the current one. */
bool estReponseAttendue (const std::string& type, bool aNumero, int numero,
                         const std::string& typeAttendu, int numeroDemande) noexcept;

/** Status text when the companion program let a deadline pass (UTF-8). */
std::string texteSansReponse (const std::string& typeAttendu);

//==============================================================================
/** The last listen request sent to one sibling. */
struct DemandeEcoute
{
    int n = 0;                          // request number
    double envoyeA = 0.0;               // ms, engine clock
    bool accusee = false;               // the sibling published this request's number
};

/** State of a listen: 0 still listening, 1 finished with its result kept, 2 given up. */
namespace EtatEcoute
{
    enum Valeur : int
    {
        EnCours = 0,
        Finie = 1,
        Abandonnee = 2
    };
}

constexpr double delaiAccuseEcouteMs = 5000.0;      // an older sibling never acknowledges
constexpr double delaiEcouteMaxMs = 35000.0;        // a listen never takes longer

/** EnCours or Abandonnee for a request that has not finished, from its age and whether the
    sibling has acknowledged it. */
int etatEcouteEnCours (const DemandeEcoute& demande, bool accusee, double maintenantMs) noexcept;

//==============================================================================
/** What tells one sibling reading from the next: the leader's number of the member's last
    message (it moves with each message that replaces it, not with a parameter announcement) and
    the reading's own "secondes", when the message has them. */
struct DerniereLecture
{
    std::uint32_t message = 0;          // 0: none taken yet
    bool aSecondes = false;
    double secondes = 0.0;
};

/** One reading per "mesures" message: true, and derniere moved on, when numeroMessage is not
    the message last taken and, when both carry "secondes", they differ (a sibling publishing the
    same meters again). */
bool nouvelleLecture (DerniereLecture& derniere, std::uint32_t numeroMessage, bool aSecondes, double secondes) noexcept;
