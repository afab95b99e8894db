#include "MoteurMesure.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

namespace
{
    // Room for the resampled samples of one piece; `ajouter` cuts its input to fit.
    constexpr int capaciteSortie = 65536 + 64;

    // Input samples admitted at once, per channel.
    constexpr int tailleAdmis = 8192;

    /** The engine's one rule for its input (see borneEntree): the input copied into `admis`,
        a non-finite sample as 0, a finite one limited to the bound. */
    void admettre (const float* entree, float* admis, int n) noexcept
    {
        constexpr float b = MoteurMesure::borneEntree;

        for (int i = 0; i < n; ++i)
        {
            const float x = entree[i];
            admis[i] = std::isfinite (x) ? std::clamp (x, -b, b) : 0.0f;
        }
    }

    /** The same rule on the first one or two channels of interleaved frames. */
    void admettreEntrelace (const float* trames, int pas, float* gauche, float* droite, int n) noexcept
    {
        constexpr float b = MoteurMesure::borneEntree;

        for (int i = 0; i < n; ++i, trames += pas)
        {
            const float l = trames[0];
            gauche[i] = std::isfinite (l) ? std::clamp (l, -b, b) : 0.0f;

            if (droite != nullptr)
            {
                const float r = trames[1];
                droite[i] = std::isfinite (r) ? std::clamp (r, -b, b) : 0.0f;
            }
        }
    }

    /** The standard rate the engine measures at. Below 48 kHz the smallest of 12, 24 and 48 kHz
        at or above the input rate, so that no part of the input band is lost before weighting
        (32 kHz goes up to 48 kHz, not down to 24 kHz); from 48 kHz the nearest power-of-two
        multiple of 48 kHz on a log scale, at most 192 kHz. */
    double frequenceCible (double frequence) noexcept
    {
        if (frequence < 48000.0)
            return frequence <= 12000.0 ? 12000.0 : (frequence <= 24000.0 ? 24000.0 : 48000.0);

        const auto k = std::clamp (std::lround (std::log2 (frequence / 48000.0)), 0L, 2L);
        return 48000.0 * (double) (1L << k);
    }
}

MoteurMesure::MoteurMesure() = default;

void MoteurMesure::preparer (double frequence, int nombreCanaux) noexcept
{
    // Until every buffer matches the new sizes, feeding must do nothing.
    preparation.faite = false;

    try
    {
        preparerPour (frequence, nombreCanaux);
        preparation.faite = true;
    }
    catch (const std::bad_alloc&)
    {
        // Sizes are bounded, so only an exhausted memory gets here: the engine stays unprepared
        // (feeding is ignored, reads give empty records) rather than failing its thread.
    }

    reinitialiser();
}

void MoteurMesure::preparerPour (double frequence, int nombreCanaux)
{
    if (! (frequence > 0.0) || ! std::isfinite (frequence))
        frequence = 48000.0;

    frequence = std::clamp (frequence, 1.0, frequenceMaximale);

    preparation.frequenceEntree = frequence;
    preparation.canaux = nombreCanaux > 1 ? 2 : 1;
    preparation.reechantillonner = false;
    preparation.frequenceInterne = frequence;

    const double cible = frequenceCible (frequence);
    const double entier = std::round (frequence);

    // Only whole rates are resampled; a rate with a fraction, or one whose ratio to the target
    // needs more than 1024 phases or a decimation above 1024, is measured as it is.
    if (std::abs (frequence - cible) > 0.5 && std::abs (frequence - entier) < 1e-6)
    {
        const auto e = (std::int64_t) entier;
        const auto c = (std::int64_t) cible;
        const auto g = std::gcd (e, c);
        const auto L = c / g, M = e / g;

        if (L <= 1024 && M <= 1024)
        {
            for (auto& r : reechantillonneurs)
                r.concevoir ((int) L, (int) M);

            preparation.frequenceInterne = cible;
            preparation.reechantillonner = true;

            sortieGauche.reserve (capaciteSortie);
            sortieDroite.reserve (capaciteSortie);
            morceauEntree = (int) std::clamp<std::int64_t> ((capaciteSortie - 2) * M / L, 1, 65536);
        }
    }

    admisGauche.assign ((size_t) tailleAdmis, 0.0f);
    admisDroite.assign ((size_t) tailleAdmis, 0.0f);

    const double f = preparation.frequenceInterne;
    mesureLoudness.preparer (f, preparation.canaux);
    spectre.preparer (f);

    const auto n = (size_t) spectre.tailleFft();
    anneauMilieu.assign (n, 0.0f);
    anneauCote.assign (n, 0.0f);
    spectreMilieu.assign (n / 2, 0.0);
    spectreCote.assign (n / 2, 0.0);
    spectreMilieuDirect.assign (n / 2, 0.0);
    spectreCoteDirect.assign (n / 2, 0.0);
    anneauCretes.assign ((size_t) std::max (1, spectre.longueurAnneauCretes()), 0.0);
}

void MoteurMesure::reinitialiser() noexcept
{
    if (preparation.reechantillonner)
        for (auto& r : reechantillonneurs)
            r.vider();

    sortieGauche.clear();
    sortieDroite.clear();

    mesureLoudness.reinitialiser();
    traites = 0;

    for (auto& c : cretes)
        c.reinitialiser();

    creteMax = 0.0;
    std::fill (anneauCretes.begin(), anneauCretes.end(), 0.0);
    indexCretes = 0;
    creteSaut = 0.0;

    sommesMorceau.effacer();
    sommesDirect.effacer();
    sommesSaut.effacer();

    std::fill (anneauMilieu.begin(), anneauMilieu.end(), 0.0f);
    std::fill (anneauCote.begin(), anneauCote.end(), 0.0f);
    positionFft = 0;
    finSaut = spectre.tailleFft();

    for (auto* v : { &spectreMilieu, &spectreCote, &spectreMilieuDirect, &spectreCoteDirect })
        std::fill (v->begin(), v->end(), 0.0);

    tramesMorceau = 0;
    tramesDirect = 0;
}

//==============================================================================
void MoteurMesure::ajouter (const float* gauche, const float* droite, int n) noexcept
{
    if (n < 1 || gauche == nullptr || ! preparation.faite)
        return;

    if (! preparation.reechantillonner)
    {
        traiterBloc (gauche, droite, n);
        return;
    }

    const bool droiteAdmise = preparation.canaux == 2 && droite != nullptr;

    for (int fait = 0; fait < n;)
    {
        const int m = std::min ({ n - fait, morceauEntree, tailleAdmis });

        // Admitted before resampling: the resampler's own state must never see what the rule
        // turns away.
        admettre (gauche + fait, admisGauche.data(), m);

        if (droiteAdmise)
            admettre (droite + fait, admisDroite.data(), m);

        mesurerAdmis (admisGauche.data(), droiteAdmise ? admisDroite.data() : nullptr, m);
        fait += m;
    }
}

void MoteurMesure::ajouterEntrelace (const float* trames, int canauxSource, int n) noexcept
{
    if (n < 1 || canauxSource < 1 || trames == nullptr || ! preparation.faite)
        return;

    const bool droiteAdmise = preparation.canaux == 2 && canauxSource >= 2;
    const int morceau = preparation.reechantillonner ? std::min (morceauEntree, tailleAdmis) : tailleAdmis;

    for (int fait = 0; fait < n;)
    {
        const int m = std::min (n - fait, morceau);
        admettreEntrelace (trames + (std::int64_t) fait * canauxSource, canauxSource, admisGauche.data(),
                           droiteAdmise ? admisDroite.data() : nullptr, m);
        mesurerAdmis (admisGauche.data(), droiteAdmise ? admisDroite.data() : nullptr, m);
        fait += m;
    }
}

void MoteurMesure::mesurerAdmis (const float* gauche, const float* droite, int n) noexcept
{
    if (! preparation.reechantillonner)
    {
        mesurerBloc (gauche, droite, n);
        return;
    }

    SansDenormaux sansDenormaux;
    const bool deux = preparation.canaux == 2;

    sortieGauche.clear();
    reechantillonneurs[0].traiter (gauche, n, sortieGauche);

    if (deux)
    {
        // Without a right channel the left one goes through the right resampler too, so the
        // two stay in step if a later block brings a right channel.
        sortieDroite.clear();
        reechantillonneurs[1].traiter (droite != nullptr ? droite : gauche, n, sortieDroite);
    }

    // Resampled admitted samples stay within a small multiple of the bound: measured as they are.
    mesurerBloc (sortieGauche.data(), deux ? sortieDroite.data() : nullptr, (int) sortieGauche.size());
}

void MoteurMesure::traiterBloc (const float* gauche, const float* droite, int n) noexcept
{
    if (n < 1 || gauche == nullptr || ! preparation.faite)
        return;

    const bool droiteAdmise = preparation.canaux == 2 && droite != nullptr;

    // In pieces: the results depend on the order of the samples only, not on where they are cut.
    for (int fait = 0; fait < n;)
    {
        const int m = std::min (n - fait, tailleAdmis);
        admettre (gauche + fait, admisGauche.data(), m);

        if (droiteAdmise)
            admettre (droite + fait, admisDroite.data(), m);

        mesurerBloc (admisGauche.data(), droiteAdmise ? admisDroite.data() : nullptr, m);
        fait += m;
    }
}

void MoteurMesure::mesurerBloc (const float* gauche, const float* droite, int n) noexcept
{
    if (n < 1)
        return;

    SansDenormaux sansDenormaux;

    const bool deux = preparation.canaux == 2;
    const float* d = (deux && droite != nullptr) ? droite : gauche;

    // Per sample the work runs in this order: stereo sums, K-weighting, true peak, mid and side
    // rings, the sample count, the momentary then short-term block ending there, and the FFT hop
    // ending there. The loudness blocks read only the K-weighting state and the hop step only
    // the sums, peaks and rings, so each stage may take a whole stretch between two hop ends at
    // once: the results are those of the sample-by-sample order.
    mesureLoudness.traiter (gauche, d, n);

    for (int fait = 0; fait < n;)
    {
        const int m = (int) std::min<std::int64_t> (n - fait, finSaut - traites);
        const float* g = gauche + fait;
        const float* r = d + fait;

        sommesSaut.ajouterBloc (g, r, m);

        float crete = cretes[0].traiterBloc (g, m);

        if (deux)
            crete = std::max (crete, cretes[1].traiterBloc (r, m));

        creteMax = std::max (creteMax, (double) crete);
        creteSaut = std::max (creteSaut, (double) crete);

        ecrireAnneaux (g, r, m);

        traites += m;
        fait += m;

        if (traites == finSaut)
        {
            etapeSaut();
            finSaut += spectre.sautFft();
        }
    }
}

void MoteurMesure::ecrireAnneaux (const float* gauche, const float* droite, int n) noexcept
{
    const int taille = (int) anneauMilieu.size();

    for (int fait = 0; fait < n;)
    {
        const int m = std::min (n - fait, taille - positionFft);
        float* milieu = anneauMilieu.data() + positionFft;
        float* cote = anneauCote.data() + positionFft;
        const float* g = gauche + fait;
        const float* d = droite + fait;

        for (int i = 0; i < m; ++i)
        {
            const double l = g[i], r = d[i];
            milieu[i] = (float) ((l + r) * 0.5);
            cote[i] = (float) ((l - r) * 0.5);
        }

        positionFft = positionFft + m < taille ? positionFft + m : 0;
        fait += m;
    }
}

namespace
{
    bool toutNul (const std::vector<float>& v) noexcept
    {
        return std::all_of (v.begin(), v.end(), [] (float x) { return x == 0.0f; });
    }
}

void MoteurMesure::decroitre (std::vector<double>& decroissant) const noexcept
{
    const double d = spectre.decroissance();

    for (auto& v : decroissant)
        v *= d;
}

void MoteurMesure::etapeSaut() noexcept
{
    double* milieuDirect = vueDirecte ? spectreMilieuDirect.data() : nullptr;
    double* coteDirect = vueDirecte ? spectreCoteDirect.data() : nullptr;

    if (preparation.canaux != 2)
    {
        spectre.trameSpectre (anneauMilieu.data(), positionFft, spectreMilieu.data(), milieuDirect);
    }
    else
    {
        // A real transform per signal, half a complex one each. A signal that is exactly zero
        // (mid of opposite channels, side of identical ones) costs nothing but the decay of its
        // live spectrum.
        if (toutNul (anneauMilieu))
        {
            if (vueDirecte)
                decroitre (spectreMilieuDirect);
        }
        else
        {
            spectre.trameSpectre (anneauMilieu.data(), positionFft, spectreMilieu.data(), milieuDirect);
        }

        if (toutNul (anneauCote))
        {
            if (vueDirecte)
                decroitre (spectreCoteDirect);
        }
        else
        {
            spectre.trameSpectre (anneauCote.data(), positionFft, spectreCote.data(), coteDirect);
        }
    }

    ++tramesMorceau;
    ++tramesDirect;

    sommesMorceau.decroitreEtAjouter (1.0, sommesSaut);

    if (vueDirecte)
        sommesDirect.decroitreEtAjouter (spectre.decroissance(), sommesSaut);

    sommesSaut.effacer();

    anneauCretes[(size_t) indexCretes] = creteSaut;
    creteSaut = 0.0;
    indexCretes = indexCretes + 1 < (int) anneauCretes.size() ? indexCretes + 1 : 0;
}

//==============================================================================
MoteurMesure::ResultatPortes MoteurMesure::loudnessAvecPortes (const std::vector<double>& energies, double decalage)
{
    ResultatPortes resultat;
    std::vector<int> absolus;
    absolus.reserve (energies.size());
    double somme = 0.0;

    for (size_t j = 0; j < energies.size(); ++j)
    {
        if (loudnessDeBloc (energies[j]) > seuilAbsolu)
        {
            absolus.push_back ((int) j);
            somme += energies[j];
        }
    }

    if (absolus.empty())
        return resultat;

    const double loudnessAbsolue = loudnessDeBloc (somme / (double) absolus.size());
    const double seuil = loudnessAbsolue + decalage;

    std::vector<int> relatifs;
    relatifs.reserve (absolus.size());
    somme = 0.0;

    for (int j : absolus)
    {
        if (loudnessDeBloc (energies[(size_t) j]) > seuil)
        {
            relatifs.push_back (j);
            somme += energies[(size_t) j];
        }
    }

    if (relatifs.empty())
    {
        resultat.loudness = loudnessAbsolue;
        resultat.indices = std::move (absolus);
    }
    else
    {
        resultat.loudness = loudnessDeBloc (somme / (double) relatifs.size());
        resultat.indices = std::move (relatifs);
    }

    return resultat;
}

double MoteurMesure::percentile (std::vector<double> valeurs, double p)
{
    if (valeurs.empty())
        return Mesures::nonNombre;

    std::sort (valeurs.begin(), valeurs.end());
    const double x = p * (double) (valeurs.size() - 1);
    const double bas = std::floor (x), haut = std::ceil (x);
    const double vb = valeurs[(size_t) bas];

    if (bas == haut)
        return vb;

    return vb + (valeurs[(size_t) haut] - vb) * (x - bas);
}

double MoteurMesure::plageLoudness (const std::vector<double>& courtTerme)
{
    const auto gardes = loudnessAvecPortes (courtTerme, normesLoudness::porteRelativePlage).indices;

    if ((std::int64_t) gardes.size() < blocsMinimumPlage)
        return Mesures::nonNombre;

    std::vector<double> valeurs;
    valeurs.reserve (gardes.size());

    for (int j : gardes)
        valeurs.push_back (loudnessDeBloc (courtTerme[(size_t) j]));

    return percentile (valeurs, normesLoudness::percentileHautPlage) - percentile (valeurs, normesLoudness::percentileBasPlage);
}

//==============================================================================
MoteurMesure::PortesOrdonnees MoteurMesure::loudnessAvecPortes (const EnergiesOrdonnees& energies, double decalage) noexcept
{
    // Each gate keeps the blocks whose loudness is strictly above a level: a suffix of the sorted
    // energies, whose start is found with the very comparison the block-by-block gates make.
    PortesOrdonnees resultat;
    const auto n = energies.taille();
    const auto absolu = energies.premierGarde ([] (double e) { return loudnessDeBloc (e) > seuilAbsolu; });
    resultat.premier = n;

    if (absolu == n)
        return resultat;

    const double loudnessAbsolue = loudnessDeBloc (energies.sommeDepuis (absolu) / (double) (n - absolu));
    const double seuil = loudnessAbsolue + decalage;
    const auto relatif = std::max (absolu, energies.premierGarde ([seuil] (double e) { return loudnessDeBloc (e) > seuil; }));

    if (relatif == n)
    {
        resultat.loudness = loudnessAbsolue;
        resultat.premier = absolu;
    }
    else
    {
        resultat.loudness = loudnessDeBloc (energies.sommeDepuis (relatif) / (double) (n - relatif));
        resultat.premier = relatif;
    }

    resultat.nombre = n - resultat.premier;
    return resultat;
}

double MoteurMesure::percentile (const EnergiesOrdonnees& energies, std::int64_t premier, double p) noexcept
{
    // The values are already in order: the ranks the sorted copy would be read at.
    const auto n = energies.taille() - premier;

    if (n <= 0)
        return Mesures::nonNombre;

    const double x = p * (double) (n - 1);
    const double bas = std::floor (x), haut = std::ceil (x);
    const double vb = loudnessDeBloc (energies.aRang (premier + (std::int64_t) bas));

    if (bas == haut)
        return vb;

    return vb + (loudnessDeBloc (energies.aRang (premier + (std::int64_t) haut)) - vb) * (x - bas);
}

double MoteurMesure::plageLoudness (const EnergiesOrdonnees& courtTerme) noexcept
{
    const auto portes = loudnessAvecPortes (courtTerme, normesLoudness::porteRelativePlage);

    if (portes.nombre < blocsMinimumPlage)
        return Mesures::nonNombre;

    return percentile (courtTerme, portes.premier, normesLoudness::percentileHautPlage)
         - percentile (courtTerme, portes.premier, normesLoudness::percentileBasPlage);
}

//==============================================================================
void MoteurMesure::lireSpectres (Mesures& mesures, const std::vector<double>& milieu, const std::vector<double>& cote,
                                 double diviseur) const noexcept
{
    calculerBandes (mesures, milieu.data(), cote.data(), spectre.tailleFft(), preparation.frequenceInterne,
                    preparation.canaux == 2, diviseur);
}

Mesures MoteurMesure::lireMesures() const
{
    Mesures m;
    m.duree = (double) traites / preparation.frequenceInterne;

    SommesStereo sommes = sommesMorceau;
    sommes.decroitreEtAjouter (1.0, sommesSaut);
    lireSommesStereo (m, sommes, preparation.canaux == 2, false);

    const auto& blocs = mesureLoudness;
    m.loudness = loudnessAvecPortes (blocs.momentanees(), normesLoudness::porteRelativeIntegree).loudness;
    m.lra = plageLoudness (blocs.courtTerme());

    if (blocs.nombreCourtTerme() > 0)
        m.courtTerme = loudnessDeBloc (blocs.derniereCourtTerme());

    if (blocs.nombreMomentanees() > 0)
        m.momentane = loudnessDeBloc (blocs.derniereMomentanee());

    m.crete = amplitudeEnDb (creteMax);
    m.facteurCrete = m.crete - m.loudness;

    if (tramesMorceau > 0)
        lireSpectres (m, spectreMilieu, spectreCote, (double) tramesMorceau);

    m.valide = blocs.nombreMomentanees() > 0 && std::isfinite (m.loudness);
    return m;
}

Mesures MoteurMesure::lireMesuresDirect() const
{
    Mesures m;
    m.duree = (double) traites / preparation.frequenceInterne;

    const auto& blocs = mesureLoudness;

    // A live block at or below the absolute gate has no loudness, as the whole run's gating
    // would have it; the -200 dB floor of an empty block is not a level to show.
    if (blocs.nombreCourtTerme() > 0)
        m.courtTerme = loudnessAuDessusDuSeuil (blocs.derniereCourtTerme());

    if (blocs.nombreMomentanees() > 0)
        m.momentane = loudnessAuDessusDuSeuil (blocs.derniereMomentanee());

    m.loudness = std::isfinite (m.courtTerme) ? m.courtTerme : m.momentane;
    m.valide = vueDirecte && blocs.nombreMomentanees() > 0 && std::isfinite (m.loudness);

    // Nothing heard in the last seconds: the record stays as it is before any audio, rather than
    // showing the peak, width, correlation and bands that the decaying sums keep of the past.
    if (! m.valide)
        return m;

    lireSommesStereo (m, sommesDirect, preparation.canaux == 2, true);

    double crete = creteSaut;

    for (double c : anneauCretes)
        crete = std::max (crete, c);

    // Only zeros in the window: no peak, not the -400 dB floor.
    m.crete = crete > 0.0 ? amplitudeEnDb (crete) : Mesures::moinsInfini;
    m.facteurCrete = std::isfinite (m.crete) ? m.crete - m.loudness : Mesures::nonNombre;

    if (tramesDirect > 0)
        lireSpectres (m, spectreMilieuDirect, spectreCoteDirect, 1.0);

    return m;
}
