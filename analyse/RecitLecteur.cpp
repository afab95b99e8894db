#include "RecitLecteur.h"

#include <array>
#include <bit>
#include <cmath>

namespace recitLecteur
{
    namespace
    {
        constexpr const char* entete = "VERNALUX-LECTEUR ";
        constexpr std::size_t doublesParMesures = 24;

        // Mesures' doubles, in the record's order.
        template <typename M, typename F>
        void pourChaqueDouble (M& m, F&& f)
        {
            f (m.duree); f (m.loudness); f (m.courtTerme); f (m.momentane); f (m.crete);
            f (m.facteurCrete); f (m.lra); f (m.largeur); f (m.correlation);

            for (auto& b : m.bandes)
                f (b);

            f (m.basseLargeur); f (m.basMedium); f (m.presence);

            for (auto& b : m.largeurBandes)
                f (b);
        }

        void ajouterHexa (std::string& s, std::uint64_t bits, int chiffres)
        {
            static constexpr char hexa[] = "0123456789abcdef";

            for (int i = chiffres - 1; i >= 0; --i)
                s += hexa[(bits >> (4 * i)) & 0xf];
        }

        /** Exactly `chiffres` lower-case hexadecimal digits at p, moved past them. */
        std::optional<std::uint64_t> lireHexa (const char*& p, const char* fin, int chiffres)
        {
            if (fin - p < chiffres)
                return {};

            std::uint64_t v = 0;

            for (int i = 0; i < chiffres; ++i, ++p)
            {
                const char c = *p;
                const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;

                if (d < 0)
                    return {};

                v = (v << 4) | (std::uint64_t) d;
            }

            return v;
        }

        bool lireEspace (const char*& p, const char* fin)
        {
            if (p == fin || *p != ' ')
                return false;

            ++p;
            return true;
        }

        std::optional<bool> lireBooleen (const char*& p, const char* fin)
        {
            if (p == fin || (*p != '0' && *p != '1'))
                return {};

            return *p++ == '1';
        }

        constexpr double decibelsMaxi = 10000.0;

        bool decibelsPlausibles (double x) noexcept      { return std::isinf (x) || std::abs (x) <= decibelsMaxi; }
        bool indefiniOuDecibels (double x) noexcept      { return std::isnan (x) || decibelsPlausibles (x); }

        const char* nomErreur (Erreur e)
        {
            switch (e)
            {
                case Erreur::formatNonReconnu:   return "format";
                case Erreur::lectureInterrompue: return "interrompue";
                case Erreur::tropCourt:          return "court";
            }

            return "interrompue";
        }
    }

    //==============================================================================
    std::string ligneEntete()
    {
        return entete + std::to_string (version) + "\n";
    }

    std::string ligneProgression (float progression)
    {
        std::string s ("P ");
        ajouterHexa (s, std::bit_cast<std::uint32_t> (progression), 8);
        return s + "\n";
    }

    std::string ligneMesures (const Mesures& m)
    {
        std::string s ("M");

        for (const bool b : { m.valide, m.stereo, m.bandesValides, m.controlesValides })
            s += b ? " 1" : " 0";

        pourChaqueDouble (m, [&s] (double x)
        {
            s += ' ';
            ajouterHexa (s, std::bit_cast<std::uint64_t> (x), 16);
        });

        return s + "\n";
    }

    std::string ligneErreur (Erreur e)
    {
        return std::string ("E ") + nomErreur (e) + "\n";
    }

    bool mesuresPlausibles (const Mesures& m) noexcept
    {
        bool ok = std::isfinite (m.duree) && m.duree >= 0.0 && m.duree <= 1.0e6
               && std::isfinite (m.correlation) && std::abs (m.correlation) <= 1.0 + 1.0e-9
               && indefiniOuDecibels (m.facteurCrete) && indefiniOuDecibels (m.lra);

        for (const double x : { m.loudness, m.courtTerme, m.momentane, m.crete, m.largeur,
                                m.basseLargeur, m.basMedium, m.presence })
            ok = ok && decibelsPlausibles (x);

        for (const auto& bandes : { m.bandes, m.largeurBandes })
            for (const double x : bandes)
                ok = ok && decibelsPlausibles (x);

        return ok;
    }

    //==============================================================================
    Lecteur::Etat Lecteur::ajouter (const char* octets, std::size_t n)
    {
        for (std::size_t i = 0; i < n && etatCourant != Etat::invalide; ++i)
        {
            const char c = octets[i];

            if (etatCourant == Etat::termine || ++total > recitMaxi)
                etatCourant = Etat::invalide;
            else if (c == '\n')
            {
                if (! lireLigne (ligneCourante))
                    etatCourant = Etat::invalide;

                ++lignesLues;
                ligneCourante.clear();
            }
            else if (c < 0x20 || c > 0x7e || ligneCourante.size() >= ligneMaxi)
                etatCourant = Etat::invalide;
            else
                ligneCourante += c;
        }

        return etatCourant;
    }

    bool Lecteur::lireLigne (const std::string& ligne)
    {
        if (! entete)
        {
            entete = ligne == ligneEntete().substr (0, ligneEntete().size() - 1);
            return entete;
        }

        const char* p = ligne.data();
        const char* const fin = p + ligne.size();

        if (ligne.size() < 2 || ligne[1] != ' ')
            return false;

        const char genre = ligne[0];
        p += 2;

        if (genre == 'P')
        {
            const auto bits = lireHexa (p, fin, 8);

            if (! bits || p != fin)
                return false;

            const auto x = std::bit_cast<float> ((std::uint32_t) *bits);

            if (! (x >= derniereProgression && x <= 1.0f))
                return false;

            derniereProgression = x;
            progresse = true;
            return true;
        }

        if (genre == 'M')
        {
            Mesures m;
            --p;

            for (bool* b : { &m.valide, &m.stereo, &m.bandesValides, &m.controlesValides })
            {
                const auto v = lireEspace (p, fin) ? lireBooleen (p, fin) : std::nullopt;

                if (! v)
                    return false;

                *b = *v;
            }

            bool ok = true;

            pourChaqueDouble (m, [&] (double& x)
            {
                const auto bits = ok && lireEspace (p, fin) ? lireHexa (p, fin, 16) : std::nullopt;
                ok = bits.has_value();

                if (ok)
                    x = std::bit_cast<double> (*bits);
            });

            if (! ok || p != fin || ! m.valide || ! m.bandesValides || ! mesuresPlausibles (m))
                return false;

            resultat = m;
            etatCourant = Etat::termine;
            return true;
        }

        if (genre == 'E')
        {
            for (const auto e : { Erreur::formatNonReconnu, Erreur::lectureInterrompue, Erreur::tropCourt })
            {
                if (ligne.compare (2, std::string::npos, nomErreur (e)) == 0)
                {
                    erreurLue = e;
                    etatCourant = Etat::termine;
                    return true;
                }
            }
        }

        return false;
    }
}
