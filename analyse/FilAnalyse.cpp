#include "FilAnalyse.h"

#include "MoteurMesure.h"
#include "Plateforme.h"

namespace
{
    constexpr int tailleBloc = 8192;
    constexpr juce::int64 limitePassage = 960000;   // samples per pass before the marks come round again
    constexpr int attenteMaxiMs = 15;

    /** A non-finite sample from upstream would poison the filters for the rest of the track. */
    void remplacerNonFinis (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    /** Clears a mark if it still holds the value read: a newer mark stored meanwhile survives. */
    void effacerSi (std::atomic<juce::int64>& marque, juce::int64 valeurLue) noexcept
    {
        marque.compare_exchange_strong (valeurLue, -1);
    }

    /** Copies n samples out of a ring at index i, in two pieces at the wrap. */
    void copierDepuisAnneau (const std::vector<float>& anneau, int i, float* destination, int n) noexcept
    {
        if (destination == nullptr)
            return;

        const int capacite = (int) anneau.size();
        const int premier = juce::jmin (n, capacite - i);
        std::copy (anneau.data() + i, anneau.data() + i + premier, destination);
        std::copy (anneau.data(), anneau.data() + (n - premier), destination + premier);
    }
}

//==============================================================================
int VueAnalyse::echantillonsEnAttente() const noexcept
{
    const int r = indexLecture.load (std::memory_order_relaxed);
    const int w = indexEcriture.load();
    return w - r + (w < r ? capaciteFifo : 0);
}

int VueAnalyse::lireFile (float* gauche, float* droite, int n) noexcept
{
    const int a = juce::jmin (n, echantillonsEnAttente());

    if (a <= 0)
        return 0;

    const int r = indexLecture.load (std::memory_order_relaxed);
    copierDepuisAnneau (fifoGauche, r, gauche, a);
    copierDepuisAnneau (fifoDroite, r, droite, a);
    const int suivant = r + a;
    indexLecture.exchange (suivant >= capaciteFifo ? suivant - capaciteFifo : suivant);
    return a;
}

//==============================================================================
FilAnalyse::FilAnalyse (const VueAnalyse& p)
    : juce::Thread ("KOLMERI analyse"), processeur (p)
{
}

void FilAnalyse::run()
{
    auto& p = processeur;
    MoteurMesure moteur;
    std::vector<float> gauche ((size_t) tailleBloc, 0.0f), droite ((size_t) tailleBloc, 0.0f);
    bool prepare = false;
    int derniereGeneration = -1;
    juce::int64 positionLecture = 0;   // totalEcrit units: taken from the rings, measured or not
    double dernierePublication = 0.0;
    bool dejaPublie = false;

    while (! threadShouldExit())
    {
        bool consomme = false;

        // Re-preparation: what was captured before the host's prepareToPlay is thrown away.
        if (const int generation = p.compteurPreparations.load(); generation != derniereGeneration)
        {
            const auto preparationA = p.preparationA.load();

            while (positionLecture < preparationA)
            {
                const auto a = juce::jmin ((juce::int64) p.echantillonsEnAttente(), preparationA - positionLecture);

                if (a < 1)
                    break;

                positionLecture += p.lireFile (nullptr, nullptr, (int) a);
                consomme = true;
            }

            derniereGeneration = generation;

            if (const double frequence = p.frequenceEchantillonnage.load(); frequence > 0.0)
            {
                moteur.preparer (frequence, p.nombreCanaux.load());
                prepare = true;
            }

            if (const auto d = p.debordementA.load(); d >= 0 && d <= preparationA)
                effacerSi (p.debordementA, d);

            publierAnalyse (moteur, prepare, positionLecture);
        }

        // Restart on the marked sample: the drain below never crosses a mark. The mark goes
        // only once the restarted meters are out, so a reader that sees it gone never reads
        // what came before it.
        if (const auto r = p.redemarrageA.load(); r >= 0 && r <= positionLecture)
        {
            if (prepare)
                moteur.reinitialiser();

            if (const auto d = p.debordementA.load(); d >= 0 && d <= r)
                effacerSi (p.debordementA, d);

            publierAnalyse (moteur, prepare, positionLecture);
            effacerSi (p.redemarrageA, r);
        }

        if (prepare && ! threadShouldExit())
        {
            juce::int64 total = 0;

            for (;;)
            {
                // Count first, generation second: samples written after a new preparation can
                // only follow it, so none of these belongs to the next measurement.
                auto a = (juce::int64) p.echantillonsEnAttente();

                if (p.compteurPreparations.load() != derniereGeneration)
                    break;

                if (const auto r = p.redemarrageA.load(); r >= 0)
                {
                    if (r <= positionLecture)
                        break;

                    a = juce::jmin (a, r - positionLecture);
                }

                if (a < 1 || total > limitePassage)
                    break;

                const int n = p.lireFile (gauche.data(), droite.data(), (int) juce::jmin (a, (juce::int64) tailleBloc));
                positionLecture += n;
                remplacerNonFinis (gauche.data(), n);
                remplacerNonFinis (droite.data(), n);
                moteur.ajouter (gauche.data(), droite.data(), n);
                total += n;
                consomme = true;

                if (threadShouldExit())
                    break;
            }
        }

        // Never prepared (no positive rate yet): the samples would be discarded at the first
        // preparation anyway; dropping them now keeps an offline render from waiting on full rings.
        if (! prepare && p.compteurPreparations.load() == derniereGeneration)
            positionLecture += p.lireFile (nullptr, nullptr, p.echantillonsEnAttente());

        const double maintenant = plateforme::maintenantMs();

        if (! dejaPublie || maintenant - dernierePublication > p.periodePublicationMs.load())
        {
            publierAnalyse (moteur, prepare, positionLecture);
            dernierePublication = maintenant;
            dejaPublie = true;
        }

        // Also wait when samples wait but none could be taken (not prepared yet): no busy loop.
        if (! consomme || p.echantillonsEnAttente() == 0)
            wait (attenteMaxiMs);
    }
}

void FilAnalyse::publierAnalyse (const MoteurMesure& moteur, bool prepare, juce::int64 lus)
{
    InstantaneAnalyse instantane;
    instantane.echantillonsLus = lus;

    if (prepare)
    {
        instantane.mesuresMorceau = moteur.lireMesures();
        instantane.mesuresDirect = moteur.lireMesuresDirect();
        instantane.secondesAnalysees = (double) moteur.echantillonsTraites() / moteur.frequenceInterne();
        instantane.frequenceEntree = moteur.frequenceEntree();
    }

    instantane.enLecture = processeur.enLecture.load();
    instantane.pertes = processeur.debordementA.load() >= 0;

    const juce::SpinLock::ScopedLockType verrou (processeur.verrouInstantane);
    processeur.instantane = instantane;
}
