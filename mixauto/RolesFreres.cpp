/*
 * Decides, for each listed plug-in on an ordinary track, which values it is sent, whether it is
 * asked to listen and what it must wait for. planifierRoles goes through the list twice: the first
 * pass notes which denoiser cleans each voice track, the second builds one instruction at a time
 * with choisirReglages and links gates to that denoiser. Nothing is sent from here and no state
 * outlives a call. Results follow the order of the input list, and plug-ins with nothing to do are
 * left out.
 */
#include "RolesFreres.h"

#include "mixauto/Vocabulaire.h"

#include <map>
#include <utility>

namespace
{
    float parIntensite (int intensite, float leger, float normal, float fort) noexcept
    {
        // A value that is neither Leger nor Fort counts as normal.
        return intensite == Intensite::Leger ? leger : (intensite == Intensite::Fort ? fort : normal);
    }

    /** Resonance count and lowest treated frequency (Hz) by family. */
    std::pair<float, float> resonancesPour (int famille) noexcept
    {
        switch (famille)
        {
            case Famille::Kick:
            case Famille::Basse:            return { 30.0f, 150.0f };
            case Famille::CaisseClaire:     return { 40.0f, 150.0f };
            case Famille::Charleston:       return { 40.0f, 2000.0f };
            case Famille::Sub:              return { 25.0f, 150.0f };
            case Famille::Voix:             return { 60.0f, 100.0f };
            case Famille::Choeurs:          return { 55.0f, 150.0f };
            case Famille::InstrumentSolo:   return { 50.0f, 150.0f };
            case Famille::Effets:           return { 35.0f, 200.0f };
            default:                        return { 45.0f, 150.0f };
        }
    }

    /** Named, and neither the output nor a bus. */
    bool surUnePiste (const std::string& piste)
    {
        // An empty track name is refused too, because tracks are matched by name further on.
        return ! piste.empty() && ! estSortie (piste) && ! estBus (piste);
    }

    /** The settings and the listen of one role plug-in, by its track's family and the intensity. */
    void choisirReglages (const FrereRole& f, int intensite, ConsigneRole& c)
    {
        const auto& plugin = f.membre.plugin;
        const int famille = f.famille;
        const bool voix = Famille::estVoix (famille);
        // Scales the Frappel amounts below: a kick's attack of 30 becomes 15, 30 or 45 from light
        // to strong, and its sustain -7.5, -15 or -22.5.
        const float u = parIntensite (intensite, 0.5f, 1.0f, 1.5f);
        bool dejaRegle = false;

        if (plugin == "Portane")
        {
            // The check reads the published values through f.lire. When they are no longer the
            // defaults, reglages stays empty and the remark at the end takes its place.
            dejaRegle = ! portaneParDefaut (f.lire);

            if (! dejaRegle)
            {
                c.reglages = { { "mix", 0.0f } };

                // The voice test comes first, then the family, then the track name for toms. If
                // none fits, instrument stays empty, and planifierRoles then gives the gate no
                // denoiser to wait for.
                if (voix)
                    c.instrument = "voix";
                else if (famille == Famille::CaisseClaire)
                    c.instrument = "caisse";
                else if (sontDesToms (f.membre.piste))
                    c.instrument = "tom";
            }
        }
        else if (plugin == "Souflan")
        {
            dejaRegle = ! souflanParDefaut (f.lire);

            if (! dejaRegle)
                c.reglages = { { "reduction", 0.0f }, { "ronflement", 0.0f } };
        }
        else if (plugin == "Multrel")
        {
            dejaRegle = ! multrelParDefaut (f.lire);

            if (! dejaRegle)
                c.reglages = { { "mix", 0.0f } };
        }
        else if (plugin == "Crestol")
        {
            // No test for user settings here, unlike the three plug-ins above: these values are
            // planned whatever the plug-in holds.
            c.reglages = { { "entree", 0.0f }, { "plafond", 0.0f }, { "delta", 0.0f } };
        }
        else if (plugin == "Collane")
        {
            c.reglages = { { "mix", 0.0f } };
        }
        else if (plugin == "Lumivo")
        {
            if (voix)
            {
                // Ratio 3 is tied to evaluerLumivo, whose slope of 0.6667 is written for it;
                // another ratio here would make its threshold steps wrong. The -24 threshold
                // equals seuilLumivoDefaut, the starting point of that adjustment.
                c.reglages = { { "mode", 1.0f }, { "compression", 1.0f }, { "ratio", 3.0f }, { "attaque", 10.0f }, { "relache", 0.4f },
                               { "seuil", -24.0f }, { "gain", 0.0f }, { "filtre", 80.0f }, { "externe", 0.0f }, { "mix", 100.0f } };
                c.voixLumivo = true;
            }
            else
            {
                c.reglages = { { "mix", 0.0f } };
            }
        }
        else if (plugin == "Sifflan")
        {
            if (voix)
            {
                // The -20 threshold equals seuilSifflanDefaut. Intensity acts here on the range
                // (5, 8 or 10), and again later on the reduction that evaluerSifflan aims at.
                c.reglages = { { "seuil", -20.0f }, { "frequence", 6000.0f }, { "plage", parIntensite (intensite, 5.0f, 8.0f, 10.0f) },
                               { "mode", 0.0f }, { "ecoute", 0.0f }, { "sortie", 0.0f }, { "mix", 100.0f } };
                c.voixSifflan = true;
            }
            else
            {
                // Off a voice, voixSifflan stays false, so the plug-in is not marked for the voice
                // lists.
                c.reglages = { { "plage", 0.0f }, { "ecoute", 0.0f } };
            }
        }
        else if (plugin == "Frappel")
        {
            // The first three branches send mix at 100 and clip at 0; the last one only brings
            // attack, sustain and output to 0, leaving the other parameters as they are.
            if (famille == Famille::Kick)
                c.reglages = { { "attaque", 30.0f * u }, { "sustain", -15.0f * u }, { "vitesse", 60.0f }, { "focus", 1.0f },
                               { "sortie", 0.0f }, { "mix", 100.0f }, { "clip", 0.0f } };
            else if (famille == Famille::CaisseClaire)
                c.reglages = { { "attaque", 25.0f * u }, { "sustain", -10.0f * u }, { "vitesse", 70.0f }, { "focus", 0.0f },
                               { "sortie", 0.0f }, { "mix", 100.0f }, { "clip", 0.0f } };
            else if (famille == Famille::BatterieComplete)
                c.reglages = { { "attaque", 15.0f * u }, { "sustain", 0.0f }, { "vitesse", 60.0f }, { "focus", 0.0f },
                               { "sortie", 0.0f }, { "mix", 100.0f }, { "clip", 0.0f } };
            else
                c.reglages = { { "attaque", 0.0f }, { "sustain", 0.0f }, { "sortie", 0.0f } };
        }
        else if (plugin == "Grassel")
        {
            // Only harmoniques follows the intensity, from -8 to 0; the drive stays at 45. Other
            // families get -30 there and keep their own drive and tone.
            if (famille == Famille::Basse || famille == Famille::Sub)
                c.reglages = { { "drive", 45.0f }, { "frequence", 110.0f }, { "harmoniques", parIntensite (intensite, -8.0f, -4.0f, 0.0f) },
                               { "caractere", 30.0f }, { "sub", 0.0f }, { "ton", 4000.0f }, { "sortie", 0.0f }, { "mix", 100.0f } };
            else
                c.reglages = { { "harmoniques", -30.0f }, { "sub", 0.0f }, { "sortie", 0.0f } };
        }
        else if (plugin == "Largeon")
        {
            // The low end stays in the centre on the low tracks.
            const bool grave = famille == Famille::Kick || famille == Famille::Basse || famille == Famille::Sub;
            c.reglages = { { "coupe1", 120.0f }, { "elargir1", 0.0f }, { "mono1", grave ? 100.0f : 0.0f }, { "elargir2", 0.0f },
                           { "mono2", 0.0f }, { "elargir3", 0.0f }, { "mono3", 0.0f }, { "elargir4", 0.0f }, { "mono4", 0.0f } };
        }

        // dejaRegle is set only in branches that then leave reglages empty, so an instruction
        // never carries both settings and this remark.
        if (dejaRegle)
            c.remarque = plugin + " sur « " + f.membre.piste + " » : déjà réglé par toi, pas touché.";
    }
}

//==============================================================================
std::vector<ConsigneRole> planifierRoles (const std::vector<FrereRole>& freres, int intensite)
{
    // The denoiser that cleans each voice track; on a track with two, the later one.
    std::map<std::string, int> souflanParPiste;

    // A separate pass is needed because a gate may be listed before its track's denoiser. One that
    // the user has already set is not noted, so no gate waits for it.
    for (const auto& f : freres)
        if (f.membre.plugin == "Souflan" && f.membre.role == "plugin" && surUnePiste (f.membre.piste) && Famille::estVoix (f.famille)
            && souflanParDefaut (f.lire))
            souflanParPiste[f.membre.piste] = f.membre.numero;

    std::vector<ConsigneRole> consignes;

    for (const auto& f : freres)
    {
        const auto& m = f.membre;

        // Members that fail this test get no instruction and no remark, and those of the master
        // are left out wherever they sit.
        if (m.role != "plugin" || f.duMaster || m.plugin == "Tambrel" || m.plugin == "Formane" || m.plugin == "Chaudel"
            || ! surUnePiste (m.piste) || f.famille == Famille::BusSortie)
            continue;

        ConsigneRole c;
        c.numero = m.numero;

        if (m.plugin == "Justel")
        {
            // The pitch corrector only listens, on a voice; the user's own settings do not stop that.
            if (! Famille::estVoix (f.famille))
                continue;

            // Skips choisirReglages: the instruction has no settings, so the listen doesn't depend
            // on any being sent.
            c.ecouteVoix = true;
            consignes.push_back (std::move (c));
            continue;
        }

        choisirReglages (f, intensite, c);

        const auto souflan = souflanParPiste.find (m.piste);

        // On a voice with a denoiser, the gate listens to the cleaned track.
        if (! c.instrument.empty() && souflan != souflanParPiste.end())
            c.souflanAttendu = souflan->second;

        // With denoisers 4 and 7 on one voice track the map holds 7: both can be set, but only 7
        // is asked to listen. The last test leaves out a denoiser with nothing to send.
        c.ecouteVoix = m.plugin == "Souflan" && souflan != souflanParPiste.end() && souflan->second == m.numero && ! c.reglages.empty();

        // Drops what choisirReglages left blank, such as a plug-in name it has no branch for.
        if (! c.reglages.empty() || ! c.remarque.empty())
            consignes.push_back (std::move (c));
    }

    return consignes;
}

std::vector<Reglage> reglagesResonel (int famille)
{
    // Must come before the table lookup, whose default would otherwise give the output 45
    // resonances from 150 Hz.
    if (famille == Famille::BusSortie)
        return {};

    const auto [resonances, bas] = resonancesPour (famille);

    // A kick, for instance, gets mode 1, 30 resonances, 150 Hz to 20000 Hz and retrait 0; a voice
    // gets mode 0 with 60 resonances from 100 Hz.
    return { { "mode", Famille::estVoix (famille) ? 0.0f : 1.0f }, { "resonances", resonances }, { "bas", bas },
             { "haut", 20000.0f }, { "retrait", 0.0f } };
}
