#include "FilAnalyse.h"

#include "MoteurMesure.h"
#include "plateforme/Plateforme.h"

#include <algorithm>

namespace
{
    constexpr int tailleBloc = 8192;
    constexpr std::int64_t limitePassage = 960000;   // samples per pass before the marks come round again
    constexpr int attenteMaxiMs = 15;
}

//==============================================================================
FilAnalyse::FilAnalyse (const VueAnalyse& p)
    : juce::Thread ("KOLMERI analyse"), processeur (p)
{
}

void FilAnalyse::run()
{
    auto& file = processeur.file;
    MoteurMesure moteur;
    std::vector<float> gauche ((size_t) tailleBloc, 0.0f), droite ((size_t) tailleBloc, 0.0f);
    bool prepare = false;
    int derniereGeneration = -1;
    std::int64_t positionLecture = 0;   // in the queue's positions: taken from it, measured or not
    double dernierePublication = 0.0;
    bool dejaPublie = false;

    while (! threadShouldExit())
    {
        bool consomme = false;

        // Re-preparation: what was captured before the host's prepareToPlay is thrown away.
        if (const int generation = file.generation(); generation != derniereGeneration)
        {
            const auto preparationA = file.positionPreparation();

            while (positionLecture < preparationA)
            {
                const auto a = std::min ((std::int64_t) file.enAttente(), preparationA - positionLecture);

                if (a < 1)
                    break;

                positionLecture += file.lire (nullptr, nullptr, (int) a);
                consomme = true;
            }

            derniereGeneration = generation;

            if (const double frequence = file.frequence(); frequence > 0.0)
            {
                moteur.preparer (frequence, file.canaux());
                prepare = true;
            }

            file.effacerPerteJusquA (preparationA);

            publierAnalyse (moteur, prepare, positionLecture);
        }

        // Restart on the marked sample: the drain below never crosses a mark. The mark goes
        // only once the restarted meters are out, so a reader that sees it gone never reads
        // what came before it.
        if (const auto r = file.marqueRedemarrage(); r >= 0 && r <= positionLecture)
        {
            if (prepare)
                moteur.reinitialiser();

            file.effacerPerteJusquA (r);
            publierAnalyse (moteur, prepare, positionLecture);
            file.effacerRedemarrage (r);
        }

        if (prepare && ! threadShouldExit())
        {
            std::int64_t total = 0;

            for (;;)
            {
                // Count first, generation second: samples written after a new preparation can
                // only follow it, so none of these belongs to the next measurement.
                auto a = (std::int64_t) file.enAttente();

                if (file.generation() != derniereGeneration)
                    break;

                if (const auto r = file.marqueRedemarrage(); r >= 0)
                {
                    if (r <= positionLecture)
                        break;

                    a = std::min (a, r - positionLecture);
                }

                if (a < 1 || total > limitePassage)
                    break;

                const int n = file.lire (gauche.data(), droite.data(), (int) std::min (a, (std::int64_t) tailleBloc));
                positionLecture += n;
                moteur.ajouter (gauche.data(), droite.data(), n);
                total += n;
                consomme = true;

                if (threadShouldExit())
                    break;
            }
        }

        // Never prepared (no positive rate yet): the samples would be discarded at the first
        // preparation anyway; dropping them now keeps an offline render from waiting on full rings.
        if (! prepare && file.generation() == derniereGeneration)
            positionLecture += file.lire (nullptr, nullptr, file.enAttente());

        const double maintenant = plateforme::maintenantMs();

        if (! dejaPublie || maintenant - dernierePublication > processeur.periodePublicationMs.load())
        {
            publierAnalyse (moteur, prepare, positionLecture);
            dernierePublication = maintenant;
            dejaPublie = true;
        }

        // Also wait when samples wait but none could be taken (not prepared yet): no busy loop.
        if (! consomme || file.enAttente() == 0)
            wait (attenteMaxiMs);
    }
}

void FilAnalyse::publierAnalyse (const MoteurMesure& moteur, bool prepare, std::int64_t lus)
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

    instantane.enLecture = processeur.file.enLecture();
    instantane.pertes = processeur.file.premierePerte() >= 0;

    const juce::SpinLock::ScopedLockType verrou (processeur.verrouInstantane);
    processeur.instantane = instantane;
}
