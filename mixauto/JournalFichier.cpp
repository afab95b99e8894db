#include "JournalFichier.h"

#include "plateforme/Plateforme.h"
#include "mixauto/Journal.h"
#include "reseau/Lien.h"

#include <cmath>
#include <string>

using kolmeri::reseau::objetVar;

namespace
{
    juce::var nombreOuNul (double x)   { return std::isfinite (x) ? juce::var (x) : juce::var(); }
}

juce::var objetEq (const EqPiste& eq)
{
    return objetVar ({ { "coupeBas", (double) eq.coupeBas }, { "boue", (double) eq.boue },
                       { "presence", (double) eq.presence }, { "air", (double) eq.air } });
}

juce::var objetMesures (const Mesures& m)
{
    juce::Array<juce::var> bandes;

    for (const double b : m.bandes)
        bandes.add (nombreOuNul (b));

    return objetVar ({ { "valide", m.valide }, { "lufs", nombreOuNul (m.loudness) }, { "crete", nombreOuNul (m.crete) },
                       { "bandes", bandes }, { "secondes", nombreOuNul (m.duree) } });
}

juce::File cheminJournal()
{
    const auto choisi = plateforme::variableEnvironnement (variableJournal);

    if (choisi.trim().isNotEmpty())
        return juce::File::isAbsolutePath (choisi) ? juce::File (choisi)
                                                   : juce::File::getCurrentWorkingDirectory().getChildFile (choisi);

    const auto dossier = plateforme::dossierDonneesUtilisateur();

    // Without that folder a relative path would land wherever the host happens to run.
    if (dossier == juce::File())
        return {};

    return dossier.getChildFile (cheminRelatifJournal);
}

bool ecrireFichierJournal (const juce::var& journal, const juce::File& fichier)
{
    // A folder under that name is not ours to replace.
    if (! journal.isObject() || fichier == juce::File() || fichier.isDirectory())
        return false;

    if (! fichier.getParentDirectory().createDirectory().wasOk())
        return false;

    const auto texte = finsDeLigneCrLf (juce::JSON::toString (journal, false).toStdString());

    // Removes whatever temporary file is left when it goes out of scope.
    juce::TemporaryFile temporaire (fichier, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream flux (temporaire.getFile(), 16384);

        if (! flux.openedOk())
            return false;

        const bool ecrit = flux.write (texte.data(), texte.size());
        flux.flush();

        if (! ecrit || flux.getStatus().failed())
            return false;
    }

    // A short write (a full disk, a file-size limit) sets no error on the stream: only the size
    // on disk tells that every byte is there.
    if (temporaire.getFile().getSize() != (juce::int64) texte.size())
        return false;

    return temporaire.overwriteTargetFileWithTemporary();
}
