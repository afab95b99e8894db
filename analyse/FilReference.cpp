#include "FilReference.h"

#include <mutex>

#include "RecitLecteur.h"
#include "plateforme/Plateforme.h"

namespace
{
    using recitLecteur::Erreur;

    FilReference::Resultat echec (Erreur erreur)
    {
        FilReference::Resultat r;
        r.message = erreur == Erreur::tropCourt         ? ReglesLecture::texteTropCourt()
                  : erreur == Erreur::formatNonReconnu  ? ReglesLecture::texteFormatNonReconnu()
                                                        : ReglesLecture::texteLectureInterrompue();
        return r;
    }

    FilReference::Resultat abandon()
    {
        FilReference::Resultat r;
        r.abandonne = true;
        return r;
    }

    /** The reader program, beside the module in its bundle. VERNALUX_ESSAI_LECTEUR=absent makes
        it missing, for the tests. */
    juce::File programmeLecteur()
    {
        const bool absent = plateforme::variableEnvironnement ("VERNALUX_ESSAI_LECTEUR") == "absent";
       #if JUCE_WINDOWS
        return plateforme::dossierDuBinaire().getChildFile (absent ? "vernalux-lecteur-absent.exe" : "vernalux-lecteur.exe");
       #else
        return plateforme::dossierDuBinaire().getChildFile (absent ? "vernalux-lecteur-absent" : "vernalux-lecteur");
       #endif
    }

    void effacerTermines (std::vector<std::unique_ptr<FilReference>>& fils)
    {
        fils.erase (std::remove_if (fils.begin(), fils.end(), [] (const auto& f) { return ! f->isThreadRunning(); }),
                    fils.end());
    }

    /** Workers that outlived their processor, cut off from it: deleted once they have ended.
        Never destroyed itself, so that no exit waits for one that never ends. */
    struct Orphelins
    {
        std::mutex verrou;
        std::vector<std::unique_ptr<FilReference>> fils;
    };

    Orphelins& orphelins()
    {
        static auto* o = new Orphelins();
        return *o;
    }

    void adopter (std::vector<std::unique_ptr<FilReference>> fils)
    {
        auto& o = orphelins();
        const std::lock_guard<std::mutex> l (o.verrou);
        effacerTermines (o.fils);

        for (auto& f : fils)
            o.fils.push_back (std::move (f));
    }
}

//==============================================================================
void joindreFilsTermines (VueFilsReference p)
{
    effacerTermines (p.filsReferenceArretes);
    adopter ({});
}

void mettreDeCoteFilReference (VueFilsReference p)
{
    if (p.filReference == nullptr)
        return;

    p.filReference->signalThreadShouldExit();
    p.filsReferenceArretes.push_back (std::move (p.filReference));
}

//==============================================================================
FilReference::FilReference (std::shared_ptr<AttacheReference> a, const juce::File& f)
    : juce::Thread ("KOLMERI reference"), attache (std::move (a)), fichier (f)
{
}

FilReference::~FilReference()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

FilReference::Resultat FilReference::mesurerFichier (const juce::File& f, const std::function<bool (float)>& continuer)
{
    plateforme::ProcessusEnfant lecteur;

    const juce::String parent (plateforme::numeroDeProcessus());

    if (! lecteur.lancer (programmeLecteur(), { f.getFullPathName(), parent }))
        return continuer (0.0f) ? echec (Erreur::lectureInterrompue) : abandon();

    recitLecteur::Lecteur recit;
    char octets[4096];
    const auto debut = plateforme::maintenantMs();
    auto derniereLigne = debut;
    std::size_t lignes = 0;

    // Until the record ends: each wait short enough that a clear is answered at once, whatever
    // the program does meanwhile (its destructor kills it on every early return).
    while (recit.etat() == recitLecteur::Lecteur::Etat::enCours)
    {
        if (! continuer (recit.progression()))
            return abandon();

        const int n = lecteur.lire (octets, (int) sizeof (octets), attenteLectureMs);
        const auto maintenant = plateforme::maintenantMs();

        if (n == 0)
            break;

        if (n > 0 && recit.ajouter (octets, (std::size_t) n) == recitLecteur::Lecteur::Etat::invalide)
            return echec (Erreur::lectureInterrompue);

        if (recit.lignes() != lignes)
        {
            lignes = recit.lignes();
            derniereLigne = maintenant;
        }

        // Opening is where a hostile file costs most: one that takes longer than any real file
        // is not one we can read.
        if (! recit.aProgresse() && maintenant - debut > delaiOuvertureMs)
            return echec (Erreur::formatNonReconnu);

        if (recit.aProgresse() && maintenant - derniereLigne > delaiBlocMs)
            return echec (Erreur::lectureInterrompue);
    }

    // Killed past its memory limit: a file too big to read, as when its own allocation fails.
    if (lecteur.memoireDepassee())
        return echec (Erreur::lectureInterrompue);

    const bool termine = recit.etat() == recitLecteur::Lecteur::Etat::termine;

    // A record is taken only from a program that then ended well: one that died on the way has
    // said nothing we can trust.
    if (! lecteur.attendreFinNormale (delaiFinMs) || ! termine)
        return echec (recit.aProgresse() ? Erreur::lectureInterrompue : Erreur::formatNonReconnu);

    if (const auto erreur = recit.erreur())
        return echec (*erreur);

    FilReference::Resultat r;
    r.mesures = *recit.mesures();
    return r;
}

void FilReference::run()
{
    const auto resultat = mesurerFichier (fichier, [this] (float x) { return publierProgression (x); });

    if (! resultat.abandonne)
        publierReference (resultat.mesures, resultat.message);
}

bool FilReference::estChargementCourant (const VueReference& p) const
{
    const auto& e = p.etatReference;
    return ! threadShouldExit() && e.etat == InfoReference::chargement && e.fichier == fichier;
}

bool FilReference::publierProgression (float progression)
{
    const juce::ScopedLock lien (attache->verrou);

    if (! attache->processeur.has_value())
        return false;

    auto& p = *attache->processeur;
    const juce::ScopedLock verrou (p.verrouReference);

    if (! estChargementCourant (p))
        return false;

    p.etatReference.progression = progression;
    return true;
}

void FilReference::publierReference (const Mesures& mesures, const juce::String& message)
{
    const juce::ScopedLock lien (attache->verrou);

    if (! attache->processeur.has_value())
        return;

    auto& p = *attache->processeur;
    const juce::ScopedLock verrou (p.verrouReference);

    if (! estChargementCourant (p))
        return;

    auto& e = p.etatReference;
    e.mesures = mesures;
    e.message = message;
    e.progression = 1.0f;
    e.etat = message.isNotEmpty() ? InfoReference::erreur : InfoReference::prete;
}

void FilReference::arreterTous (VueFilsReference p)
{
    std::vector<std::unique_ptr<FilReference>> fils;

    {
        const juce::ScopedLock verrouFil (p.verrouFilReference);
        mettreDeCoteFilReference (p);
        fils.swap (p.filsReferenceArretes);

        for (auto& f : fils)
            f->signalThreadShouldExit();

        // From here on no worker reads the processor: one in the middle of a publication has
        // finished it, the others will find the link cut.
        if (p.attacheReference != nullptr)
        {
            const juce::ScopedLock lien (p.attacheReference->verrou);
            p.attacheReference->processeur.reset();
        }
    }

    // Normally a block's time; a worker stuck in a read beyond the bound is left to end on its
    // own rather than killed, which would leave its locks and the host in pieces.
    const auto fin = juce::Time::getMillisecondCounterHiRes() + attenteArretMs;

    for (auto& f : fils)
        f->waitForThreadToExit (juce::jmax (0, (int) (fin - juce::Time::getMillisecondCounterHiRes())));

    effacerTermines (fils);
    adopter (std::move (fils));
}
