/*
 * Turns what the plug-ins heard into proposals and checks the lines, notes and counters that come
 * out. proposerJustels takes its whole list at once, because one key is derived from the voices
 * together, while proposerSouflan and proposerPortane take one listen per call. Results pile up in
 * the ResultatEcoutesVoix handed in, so a test that wants separate counts starts a new one. Many
 * notes are compared word for word, so new wording breaks these tests even when the settings stay
 * right.
 */
#include <gtest/gtest.h>

#include "mixauto/EcoutesVoix.h"
#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
    /** Singing shaped like a key profile from its tonic, in tune. */
    HistogrammeVoix chant (const ProfilTonal& profil, int tonique, double secondes)
    {
        HistogrammeVoix h;

        // Ten bins make a semitone, and each note is written on a multiple of ten. The modulo
        // applies before the multiplication, so the profile wraps round the octave: with tonic 9,
        // degree 3 gives 12 % 12 * 10, bin 0.
        for (int k = 0; k < 12; ++k)
            h.valeurs[(size_t) ((tonique + k) % 12 * 10)] = profil[(size_t) k];

        h.valeurs[HistogrammeVoix::indexCosinus] = 1.0;
        h.valeurs[HistogrammeVoix::indexSecondes] = secondes;
        return h;
    }

    JustelEntendu justel (int membre, const char* nom, int famille, const HistogrammeVoix& h, bool aRendu = true)
    {
        JustelEntendu j;
        j.membre = membre;
        j.nom = nom;
        j.famille = famille;
        j.aRendu = aRendu;
        j.histogramme = h;
        return j;
    }

    float reglage (const LigneProposition& l, const std::string& id)
    {
        for (const auto& r : l.reglages)
            if (r.parametre == id)
                return r.valeur;

        // NaN equals no number, so an EXPECT_EQ on a missing setting fails, and isnan can prove
        // that a setting was left out.
        return NAN;
    }

    bool contient (const std::string& texte, const std::string& morceau)   { return texte.find (morceau) != std::string::npos; }
}

// Only voices that rendered are pooled: 4.0 s plus 2.3 s gives the 6,3 s in the note. The bus and
// the bass carry the same 4 s histogram, so counting either would show as a wrong duration.
TEST (EcoutesVoix, uneTonalitePourToutesLesVoix)
{
    const auto la = chant (profilMineur, 9, 4.0);

    const std::vector<JustelEntendu> justels { justel (3, "Lead", Famille::Voix, la),
                                               justel (4, "Bus voix", Famille::BusSortie, la),
                                               justel (5, "Basse", Famille::Basse, la),
                                               justel (6, "Choeurs", Famille::Choeurs, chant (profilMineur, 9, 2.3)),
                                               justel (8, "Double", Famille::Voix, {}, false) };
    ResultatEcoutesVoix r;
    proposerJustels (justels, Intensite::Normal, r);

    ASSERT_EQ (r.notes.size(), 3u);
    EXPECT_EQ (r.notes[0], "Justel sur « Basse » : pas reconnue comme une voix (si c'en est une, choisis Lead Vocal ou Backing Vocals dans son Tranchel) — pas touché.");
    EXPECT_EQ (r.notes[1], "Justel sur « Double » n'a rien rendu de son écoute (mets-le à jour, ou sa piste ne joue pas sur ce passage) : il reçoit la tonalité trouvée sur tes autres voix, s'il y en a.");
    // Matched in two pieces so that the exact confidence percentage between them is not tied down.
    EXPECT_TRUE (contient (r.notes[2], "Justel : tonalité de tes voix A Minor (confiance "));
    EXPECT_TRUE (contient (r.notes[2], " %, 2 voix écoutées ensemble, 6,3 s de chant)."));
    EXPECT_EQ (r.tonalite, "A Minor");

    // The voice that rendered nothing still gets the key; the bus and the bass get no line.
    ASSERT_EQ (r.lignes.size(), 3u);
    EXPECT_EQ (r.nbJustel, 3);
    // One bit per pitch class, bit 0 being C: 1 + 4 + 16 + 32 + 128 + 512 + 2048 = 2741, which is
    // C D E F G A B, the notes of A minor.
    const int masqueLaMineur = 2741;

    for (const auto& l : r.lignes)
    {
        EXPECT_EQ (l.piste, -1);
        EXPECT_EQ (l.plugin, "Justel");
        EXPECT_EQ (l.raison, "Key A · Scale Minor · Retune Speed 50 ms · Humanize 30 %");
        EXPECT_EQ (reglage (l, "tonique"), 9.0f);
        EXPECT_EQ (reglage (l, "gamme"), 2.0f);

        for (int p = 0; p < 12; ++p)
            EXPECT_EQ (reglage (l, std::string ("n").append (std::to_string (p))), (masqueLaMineur >> p) & 1 ? 1.0f : 0.0f) << p;

        // Order matters too: key and scale, twelve notes at indexes 2 to 13, then the speed at 14
        // and Humanize.
        ASSERT_EQ (l.reglages.size(), 16u);
        EXPECT_EQ (l.reglages[2].parametre, "n0");
        EXPECT_EQ (l.reglages[14].parametre, "vitesse");
    }

    EXPECT_EQ (r.lignes[0].membre, 3);
    EXPECT_EQ (r.lignes[1].membre, 6);
    EXPECT_EQ (r.lignes[2].membre, 8);
}

TEST (EcoutesVoix, chantInsuffisantOuIncertain)
{
    {
        ResultatEcoutesVoix r;
        // Durations are added before the minimum is tested: 1.0 + 0.4 = 1.4 s is still too little,
        // so neither voice gets a line.
        proposerJustels ({ justel (2, "Lead", Famille::Voix, chant (profilMajeur, 0, 1.0)),
                           justel (3, "Ad-lib", Famille::Voix, chant (profilMajeur, 0, 0.4)) }, Intensite::Normal, r);
        ASSERT_EQ (r.notes.size(), 1u);
        EXPECT_EQ (r.notes[0], "Justel : pas assez de chant entendu (1,4 s) pour trouver la tonalité de tes voix — pas touché. Mets le cycle sur un passage chanté.");
        EXPECT_TRUE (r.lignes.empty());
        EXPECT_TRUE (r.tonalite.empty());
    }
    {
        // An unreadable histogram is no singing: counted nowhere, and without a note of its own.
        ResultatEcoutesVoix r;
        // The second voice did render, but its histogram is empty. It adds nothing to the 3,0 s or
        // to the count of voices, yet it still receives the key.
        proposerJustels ({ justel (2, "Lead", Famille::Voix, chant (profilMajeur, 0, 3.0)),
                           justel (3, "Ad-lib", Famille::Voix, {}) }, Intensite::Fort, r);
        ASSERT_EQ (r.notes.size(), 1u);
        EXPECT_TRUE (contient (r.notes[0], " %, 1 voix, 3,0 s de chant)."));
        EXPECT_EQ (r.tonalite, "C Major");
        ASSERT_EQ (r.lignes.size(), 2u);
        EXPECT_EQ (r.lignes[1].raison, "Key C · Scale Major · Retune Speed 40 ms · Humanize 20 %");
    }
    {
        // Every pitch class as often: confidence 0, Chromatic, slower correction.
        HistogrammeVoix plat;
        // Equal weight on all twelve notes favours no tonic, so the C Major in the note is just
        // how the tie falls.
        for (int b = 0; b < 120; b += 10)
            plat.valeurs[(size_t) b] = 2.0;
        // Index 122 lies past the 120 pitch bins. Without singing time the outcome would be the
        // note about too little singing, not a verdict on the key.
        plat.valeurs[122] = 5.0;

        ResultatEcoutesVoix r;
        proposerJustels ({ justel (2, "Lead", Famille::Voix, plat) }, Intensite::Leger, r);
        ASSERT_EQ (r.notes.size(), 1u);
        EXPECT_EQ (r.notes[0], "Justel : tonalité incertaine (confiance 0 %, peut-être C Major) — Chromatic et une correction plus lente, pour ne pas tirer tes voix vers de mauvaises notes.");
        // The note may suggest C Major, but tonalite stays empty so that the guess does not pass
        // for a found key.
        EXPECT_TRUE (r.tonalite.empty());
        ASSERT_EQ (r.lignes.size(), 1u);
        EXPECT_EQ (r.lignes[0].raison, "Scale Chromatic · Retune Speed 120 ms · Humanize 50 %");
        EXPECT_EQ (reglage (r.lignes[0], "gamme"), 0.0f);

        for (int p = 0; p < 12; ++p)
            EXPECT_EQ (reglage (r.lignes[0], std::string ("n").append (std::to_string (p))), 1.0f);
    }
    {
        // No voice at all: no note about the key.
        ResultatEcoutesVoix r;
        proposerJustels ({ justel (2, "Sub", Famille::Sub, chant (profilMajeur, 0, 3.0)) }, Intensite::Normal, r);
        EXPECT_EQ (r.notes.size(), 1u);
        EXPECT_TRUE (r.lignes.empty());
    }
}

// A setting the user has changed is left out of the line. Key and scale share one flag, which also
// covers the twelve notes. With all three flags raised there is a note but no line, and nbJustel
// does not count the entry.
TEST (EcoutesVoix, reglagesDeLUtilisateurGardes)
{
    auto vitesse = justel (2, "Lead", Famille::Voix, chant (profilMajeur, 2, 5.0));
    vitesse.vitesseChangee = true;
    auto gamme = justel (3, "Lead 2", Famille::Voix, chant (profilMajeur, 2, 5.0));
    gamme.gammeChangee = true;
    gamme.humanizeChange = true;
    auto tout = justel (4, "Lead 3", Famille::Voix, chant (profilMajeur, 2, 5.0));
    tout.gammeChangee = tout.vitesseChangee = tout.humanizeChange = true;

    ResultatEcoutesVoix r;
    proposerJustels ({ vitesse, gamme, tout }, Intensite::Normal, r);

    ASSERT_EQ (r.lignes.size(), 2u);
    EXPECT_EQ (r.nbJustel, 2);
    EXPECT_EQ (r.lignes[0].raison, "Key D · Scale Major · ton Retune Speed gardé · Humanize 30 %");
    EXPECT_TRUE (std::isnan (reglage (r.lignes[0], "vitesse")));
    EXPECT_EQ (reglage (r.lignes[0], "n1"), 1.0f);         // D major: C# on, C off
    EXPECT_EQ (reglage (r.lignes[0], "n0"), 0.0f);
    EXPECT_EQ (r.lignes[1].raison, "ta Key / Scale gardée · Retune Speed 50 ms · ton Humanize gardé");
    // Of the sixteen settings, the key flag removes fourteen and the Humanize flag one, which
    // leaves the speed.
    ASSERT_EQ (r.lignes[1].reglages.size(), 1u);
    EXPECT_EQ (r.lignes[1].reglages[0].parametre, "vitesse");
    EXPECT_EQ (r.notes.back(), "Justel sur « Lead 3 » : déjà réglé par toi (Key, Scale, Retune Speed, Humanize), pas touché.");
}

// A listen can end in four ways: with settings, with nothing to change, without an answer, or with
// an error text. The first gives a line, the second passes in silence, and the last two leave a
// note.
TEST (EcoutesVoix, debruiteurEtPorte)
{
    EcouteFrere rendu { 5, "Lead", true, false, "", { { "reduction", 6.0f }, { "hum", 1.0f } }, "Reduction 6 dB, Hum 50 Hz" };
    EcouteFrere vide { 6, "Lead 2", true, false, "", {}, "rien" };
    EcouteFrere absent { 7, "Lead 3", false, false, "", {}, "" };
    EcouteFrere erreur { 8, "Lead 4", true, true, "pas de bruit de fond", {}, "" };

    ResultatEcoutesVoix r;

    for (const auto& e : { rendu, vide, absent, erreur })
        proposerSouflan (e, r);

    ASSERT_EQ (r.lignes.size(), 1u);
    EXPECT_EQ (r.nbSouflan, 1);
    EXPECT_EQ (r.lignes[0].plugin, "Souflan");
    EXPECT_EQ (r.lignes[0].membre, 5);
    EXPECT_EQ (r.lignes[0].piste, -1);
    EXPECT_EQ (r.lignes[0].raison, "Reduction 6 dB, Hum 50 Hz (réglé dès l'écoute, avant Portane)");
    ASSERT_EQ (r.lignes[0].reglages.size(), 2u);
    EXPECT_EQ (r.lignes[0].reglages[1].parametre, "hum");
    ASSERT_EQ (r.notes.size(), 2u);
    EXPECT_EQ (r.notes[0], "Souflan sur « Lead 3 » n'a rien rendu (mets-le à jour, ou sa piste ne joue pas sur ce passage) — laissé au neutre (Reduction 0, Hum Off).");
    EXPECT_EQ (r.notes[1], "Souflan sur « Lead 4 » : pas de bruit de fond — laissé au neutre (Reduction 0, Hum Off).");

    ResultatEcoutesVoix p;
    rendu.nom = "Toms";
    // The first flag marks toms; the second adds the words about measuring after the denoiser to
    // the reason or to the error note.
    proposerPortane (rendu, Famille::Autre, true, false, p);           // toms: gated whatever the family
    rendu.nom = "Caisse";
    proposerPortane (rendu, Famille::CaisseClaire, false, true, p);
    rendu.nom = "Nappe";
    // This listen does hold settings, but the family is refused, so a note replaces the line.
    proposerPortane (rendu, Famille::Accords, false, false, p);
    proposerPortane (absent, Famille::Voix, false, false, p);
    proposerPortane (erreur, Famille::Choeurs, false, true, p);
    proposerPortane (vide, Famille::Voix, false, false, p);

    // Six calls give two lines and three notes; the voice with an empty listen adds neither.
    ASSERT_EQ (p.lignes.size(), 2u);
    EXPECT_EQ (p.nbPortane, 2);
    EXPECT_EQ (p.lignes[0].plugin, "Portane");
    EXPECT_EQ (p.lignes[0].raison, "Reduction 6 dB, Hum 50 Hz");
    EXPECT_EQ (p.lignes[1].raison, "Reduction 6 dB, Hum 50 Hz (mesuré après le débruiteur)");
    ASSERT_EQ (p.notes.size(), 3u);
    EXPECT_EQ (p.notes[0], "Portane sur « Nappe » : ni une voix, ni une caisse claire, ni des toms — laissé au neutre (Mix 0 %).");
    EXPECT_EQ (p.notes[1], "Portane sur « Lead 3 » n'a rien rendu (mets-le à jour, ou sa piste ne joue pas sur ce passage) — laissé au neutre.");
    EXPECT_EQ (p.notes[2], "Portane sur « Lead 4 » : pas de bruit de fond (mesuré après le débruiteur) — laissé au neutre (Mix 0 %).");
}
