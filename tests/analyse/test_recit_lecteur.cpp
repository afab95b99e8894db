// The reader program's record: every value crosses exactly, in any pieces, and anything but a
// well-formed record within its bounds is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "analyse/RecitLecteur.h"

using recitLecteur::Lecteur;

namespace
{
    Mesures mesuresPlausibles()
    {
        Mesures m;
        m.valide = true;
        m.stereo = true;
        m.bandesValides = true;
        m.duree = 212.34;
        m.loudness = -9.123456789012345;
        m.courtTerme = -8.5;
        m.momentane = Mesures::moinsInfini;
        m.crete = 0.3;
        m.lra = 6.25;
        m.largeur = -12.0;
        m.correlation = -0.25;

        for (size_t i = 0; i < m.bandes.size(); ++i)
            m.bandes[i] = -3.0 - 1.0 / (double) (i + 3);

        m.largeurBandes[2] = -400.0;
        return m;
    }

    bool memesBits (double a, double b)       { return std::memcmp (&a, &b, sizeof a) == 0; }

    std::string recit (const std::string& dernier)
    {
        return recitLecteur::ligneEntete() + recitLecteur::ligneProgression (0.0f)
             + recitLecteur::ligneProgression (0.5f) + dernier;
    }

    Lecteur::Etat lire (const std::string& octets)
    {
        Lecteur l;
        return l.ajouter (octets.data(), octets.size());
    }
}

TEST (RecitLecteur, chaqueValeurPasseExactementEnMorceauxQuelconques)
{
    const auto m = mesuresPlausibles();
    const auto octets = recit (recitLecteur::ligneMesures (m));

    for (const size_t morceau : { octets.size(), (size_t) 1, (size_t) 7 })
    {
        Lecteur l;

        for (size_t i = 0; i < octets.size(); i += morceau)
            l.ajouter (octets.data() + i, std::min (morceau, octets.size() - i));

        ASSERT_EQ (l.etat(), Lecteur::Etat::termine) << morceau;
        ASSERT_TRUE (l.mesures().has_value());
        EXPECT_FALSE (l.erreur().has_value());
        EXPECT_EQ (l.progression(), 0.5f);

        const auto& r = *l.mesures();
        EXPECT_TRUE (r.valide && r.stereo && r.bandesValides && ! r.controlesValides);
        EXPECT_TRUE (memesBits (r.loudness, m.loudness));
        EXPECT_TRUE (memesBits (r.momentane, m.momentane));
        EXPECT_TRUE (std::isnan (r.facteurCrete));
        EXPECT_TRUE (memesBits (r.correlation, m.correlation));

        for (size_t i = 0; i < m.bandes.size(); ++i)
        {
            EXPECT_TRUE (memesBits (r.bandes[i], m.bandes[i]));
            EXPECT_TRUE (memesBits (r.largeurBandes[i], m.largeurBandes[i]));
        }
    }

    for (const auto e : { recitLecteur::Erreur::formatNonReconnu, recitLecteur::Erreur::lectureInterrompue,
                          recitLecteur::Erreur::tropCourt })
    {
        Lecteur l;
        const auto o = recit (recitLecteur::ligneErreur (e));
        EXPECT_EQ (l.ajouter (o.data(), o.size()), Lecteur::Etat::termine);
        EXPECT_EQ (l.erreur(), e);
        EXPECT_FALSE (l.mesures().has_value());
    }
}

TEST (RecitLecteur, ceQuiNEstPasUnRecitEstRefuse)
{
    const auto bon = recitLecteur::ligneMesures (mesuresPlausibles());
    const auto avec = [&] (auto&& changer)
    {
        auto m = mesuresPlausibles();
        changer (m);
        return recit (recitLecteur::ligneMesures (m));
    };

    auto majuscules = bon;
    std::transform (majuscules.begin(), majuscules.end(), majuscules.begin(), [] (char c) { return c == 'e' ? 'E' : c; });

    const std::pair<const char*, std::string> cas[] = {
        { "another version",     "VERNALUX-LECTEUR 2\n" + bon },
        { "no header",           bon },
        { "progress falls",      recitLecteur::ligneEntete() + recitLecteur::ligneProgression (0.5f) + recitLecteur::ligneProgression (0.25f) },
        { "progress past 1",     recitLecteur::ligneEntete() + recitLecteur::ligneProgression (1.5f) },
        { "progress NaN",        recitLecteur::ligneEntete() + recitLecteur::ligneProgression (std::nanf ("")) },
        { "bytes after the end", recit (bon) + "P 00000000\n" },
        { "a field short",       recit (bon.substr (0, bon.size() - 2) + "\n") },
        { "a field more",        recit (bon.substr (0, bon.size() - 1) + " 0000000000000000\n") },
        { "upper-case digits",   recit (majuscules) },
        { "a control byte",      recit ("M\t1" + bon.substr (3)) },
        { "an unknown error",    recit ("E autre\n") },
        { "an unknown line",     recit ("X 1\n") },
        { "not valid",           avec ([] (Mesures& m) { m.valide = false; }) },
        { "no bands",            avec ([] (Mesures& m) { m.bandesValides = false; }) },
        { "NaN loudness",        avec ([] (Mesures& m) { m.loudness = Mesures::nonNombre; }) },
        { "correlation of 2",    avec ([] (Mesures& m) { m.correlation = 2.0; }) },
        { "negative duration",   avec ([] (Mesures& m) { m.duree = -1.0; }) },
        { "a band of 1e300 dB",  avec ([] (Mesures& m) { m.bandes[3] = 1.0e300; }) },
        { "a line too long",     recitLecteur::ligneEntete() + std::string (recitLecteur::ligneMaxi + 1, 'P') },
    };

    for (const auto& [nom, octets] : cas)
        EXPECT_EQ (lire (octets), Lecteur::Etat::invalide) << nom;

    // Unended, a record is still going; past its bound it is refused.
    EXPECT_EQ (lire (recitLecteur::ligneEntete() + recitLecteur::ligneProgression (0.1f)), Lecteur::Etat::enCours);

    Lecteur l;
    const auto entete = recitLecteur::ligneEntete();
    l.ajouter (entete.data(), entete.size());
    const auto ligne = recitLecteur::ligneProgression (0.5f);
    std::size_t ecrit = entete.size();

    while (l.etat() == Lecteur::Etat::enCours && ecrit <= recitLecteur::recitMaxi + ligne.size())
    {
        l.ajouter (ligne.data(), ligne.size());
        ecrit += ligne.size();
    }

    EXPECT_EQ (l.etat(), Lecteur::Etat::invalide);
    EXPECT_GT (ecrit, recitLecteur::recitMaxi);
}
