// The test host: loads the built Vernalux.vst3 through the framework's VST3 hosting, prints what
// a host sees, plays audio through it and round-trips its state chunk into a second instance.

#include "HoteEssai.h"
#include "HoteFenetre.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <tlhelp32.h>
#else
 #include <unistd.h>
#endif

// The Windows tree has the reader program when it is built with it.
#if ! JUCE_WINDOWS
 #define VERNALUX_AVEC_LECTEUR 1
#endif

//==============================================================================
namespace
{
    struct Options
    {
        juce::String chemin;
        juce::Array<double> frequences { 44100.0, 48000.0, 96000.0 };
        juce::Array<int> blocs { 32, 512, 4096 };
        double secondes = 30.0;
        bool horsLigne = false;
    };

    juce::String nomDisposition (const juce::AudioProcessor::BusesLayout& d)
    {
        auto nom = [] (const juce::Array<juce::AudioChannelSet>& bus)
        {
            return bus.isEmpty() ? juce::String ("aucun") : bus[0].getDescription();
        };
        return nom (d.inputBuses) + " -> " + nom (d.outputBuses);
    }

    int verifier (bool condition, const juce::String& quoi, int& echecs)
    {
        std::cout << (condition ? "  ok     " : "  ECHEC  ") << quoi << std::endl;
        if (! condition)
            ++echecs;
        return echecs;
    }

    juce::MemoryBlock etatDe (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock bloc;
        instance.getStateInformation (bloc);
        return bloc;
    }

   #if VERNALUX_AVEC_LECTEUR
    /** The program of this process's children that runs from the module's bundle, if any. */
   #if JUCE_WINDOWS
    juce::File lecteurEnCours()
    {
        juce::File trouve;
        const auto instantane = ::CreateToolhelp32Snapshot (TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W e {};
        e.dwSize = sizeof (e);

        for (BOOL suite = ::Process32FirstW (instantane, &e); suite; suite = ::Process32NextW (instantane, &e))
        {
            if (e.th32ParentProcessID != ::GetCurrentProcessId() || juce::String (e.szExeFile) != "vernalux-lecteur.exe")
                continue;

            if (const auto p = ::OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID))
            {
                wchar_t chemin[4096];
                DWORD n = 4096;

                if (::QueryFullProcessImageNameW (p, 0, chemin, &n))
                    trouve = juce::File (juce::String (chemin, (size_t) n));

                ::CloseHandle (p);
            }
        }

        ::CloseHandle (instantane);
        return trouve;
    }
   #else
    juce::File lecteurEnCours()
    {
        for (const auto& d : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = d.getChildFile ("stat").loadFileAsString();
            const auto champs = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

            if (champs.size() > 1 && champs[1].getIntValue() == (int) ::getpid())
            {
                const auto programme = d.getChildFile ("exe").getLinkedTarget();

                if (programme.getFileName() == "vernalux-lecteur")
                    return programme;
            }
        }

        return {};
    }
   #endif

    /** A reference named by a restored state is read by the reader program that ships in the
        bundle, found from the module's own place in it: seen starting, then ending. */
    bool lectureParLeLecteur (juce::AudioPluginInstance& instance, const juce::File& paquet)
    {
        const auto wav = juce::File::createTempFile (".wav");
        {
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (wav.createOutputStream().release(), 48000.0, 2, 16, {}, 0));
            juce::AudioBuffer<float> b (2, 48000);
            juce::Random r (3);

            for (int s = 0; s < 60 && w != nullptr; ++s)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < b.getNumSamples(); ++i)
                        b.setSample (c, i, 0.3f * (2.0f * r.nextFloat() - 1.0f));

                w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
            }
        }

        juce::ValueTree arbre ("KOLMERI_JAUGERON");
        arbre.setProperty ("version", 1, nullptr);
        arbre.setProperty ("reference", wav.getFullPathName(), nullptr);
        const auto chunk = hote::etatHote (arbre);
        instance.setStateInformation (chunk.getData(), (int) chunk.getSize());

        const auto attendre = [] (auto&& condition)
        {
            const auto fin = juce::Time::getMillisecondCounterHiRes() + 20000.0;

            // Polled, not spun: each look lists the processes, and a small machine has other work.
            while (! condition())
            {
                if (juce::Time::getMillisecondCounterHiRes() > fin)
                    return false;

                juce::Thread::sleep (2);
            }

            return true;
        };

        juce::File vu;
        const bool lance = attendre ([&] { vu = lecteurEnCours(); return vu != juce::File(); });
        const bool fini = lance && attendre ([] { return lecteurEnCours() == juce::File(); });
        std::cout << "Lecteur      " << vu.getFullPathName() << (fini ? ", fini" : ", pas fini") << std::endl;
        wav.deleteFile();
        // The bundle, or on Windows the module's file inside it, beside the program.
        return lance && fini && vu.isAChildOf (paquet.isDirectory() ? paquet : paquet.getParentDirectory());
    }
   #endif

    /** Chunks a damaged project or another program could hand over, through the host's own door
        (the module's component state inside the host's wrapper): each is refused whole, and the
        instance keeps the state it had. */
    bool chunksHostilesRefuses (juce::AudioPluginInstance& instance, const juce::ValueTree& attendu)
    {
        const auto octetsDe = [] (const juce::ValueTree& arbre)
        {
            juce::MemoryBlock octets;
            juce::MemoryOutputStream flux (octets, false);
            arbre.writeToStream (flux);
            flux.flush();
            return octets;
        };
        const auto dansLeConteneur = [] (const juce::MemoryBlock& octets)
        {
            juce::XmlElement xml ("VST3PluginState");
            xml.createNewChildElement ("IComponent")->addTextElement (octets.toBase64Encoding());
            juce::MemoryBlock chunk;
            juce::AudioProcessor::copyXmlToBinary (xml, chunk);
            return chunk;
        };

        juce::MemoryBlock bruit (4096);
        juce::Random aleatoire (11);
        aleatoire.fillBitsRandomly (bruit.getData(), bruit.getSize());

        auto coupe = octetsDe (attendu);
        coupe.setSize (coupe.getSize() / 2);

        juce::ValueTree autreType ("AUTRE");
        autreType.setProperty ("modeVoix", true, nullptr);
        auto mauvaisGenre = attendu.createCopy();
        mauvaisGenre.setProperty ("cibleLufs", "fort", nullptr);
        mauvaisGenre.setProperty ("modeVoix", true, nullptr);

        bool intact = true;

        for (const auto& octets : { juce::MemoryBlock(), bruit, coupe, octetsDe (autreType), octetsDe (mauvaisGenre) })
        {
            const auto chunk = dansLeConteneur (octets);
            instance.setStateInformation (chunk.getData(), (int) chunk.getSize());
            intact = intact && hote::arbreEtat (etatDe (instance)).isEquivalentTo (attendu);
        }

        return intact;
    }

    int executer (const Options& options)
    {
        int echecs = 0;
        juce::String erreur;
        auto instance = hote::charger (options.chemin, 48000.0, 512, erreur);

        if (instance == nullptr)
        {
            std::cout << "Chargement impossible : " << erreur << std::endl;
            return 1;
        }

        const auto description = instance->getPluginDescription();
        std::cout << "Module       " << options.chemin << "\n"
                  << "Nom          " << description.name << "\n"
                  << "Fabricant    " << description.manufacturerName << "\n"
                  << "Categorie    " << description.category << "\n"
                  << "Version      " << description.version << "\n"
                  << "Parametres   ";

        for (auto* p : instance->getParameters())
            std::cout << "\"" << p->getName (64) << "\" ";

        std::cout << std::endl;

        verifier (description.name == "Vernalux", "nom Vernalux", echecs);
        verifier (description.manufacturerName == "Kolmeri", "fabricant Kolmeri", echecs);
        verifier (description.category.contains ("Analyzer"), "categorie Analyzer", echecs);
        verifier (description.version == "1.0.0", "version 1.0.0", echecs);
        verifier (instance->getParameters().size() == 1
                      && instance->getParameters()[0]->getName (64).containsIgnoreCase ("bypass"),
                  "seul le parametre de contournement", echecs);

        const auto programme = hote::nomDuProgramme (*instance);
        verifier (programme == juce::String::fromUTF8 ("Par d\xc3\xa9" "faut"), "le programme nomme : \"" + programme + "\"", echecs);

        using Jeu = juce::AudioChannelSet;
        const struct { juce::Array<Jeu> entrees, sorties; bool attendu; } dispositions[] = {
            { { Jeu::mono() }, { Jeu::mono() }, true },
            { { Jeu::stereo() }, { Jeu::stereo() }, true },
            { { Jeu::mono() }, { Jeu::stereo() }, false },
            { { Jeu::stereo() }, { Jeu::mono() }, false },
            { { Jeu::create5point1() }, { Jeu::create5point1() }, false },
        };
        // A disabled input bus is the host's right in VST3 (the wrapper accepts any activation);
        // the processor's own refusal of a layout without input is checked in-process.

        for (const auto& d : dispositions)
        {
            juce::AudioProcessor::BusesLayout disposition;
            disposition.inputBuses = d.entrees;
            disposition.outputBuses = d.sorties;
            const bool accepte = instance->checkBusesLayoutSupported (disposition);
            verifier (accepte == d.attendu,
                      nomDisposition (disposition) + (accepte ? " accepte" : " refuse"), echecs);
        }

        instance->setBusesLayout ({ { Jeu::stereo() }, { Jeu::stereo() } });

        for (double f : options.frequences)
            for (int b : options.blocs)
            {
                juce::String compteRendu;
                const bool identique = hote::jouerBruit (*instance, f, b, options.secondes, options.horsLigne, compteRendu);
                verifier (identique, compteRendu, echecs);
            }

        // State: a chunk with every setting away from its default survives two instances.
        juce::ValueTree arbre ("KOLMERI_JAUGERON");
        arbre.setProperty ("version", 1, nullptr);
        arbre.setProperty ("modeVoix", false, nullptr);
        arbre.setProperty ("vueDirect", true, nullptr);
        arbre.setProperty ("styleMix", 3, nullptr);
        arbre.setProperty ("cibleLufs", -14.0, nullptr);

        const auto chunk = hote::etatHote (arbre);
        instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
        const auto premier = etatDe (*instance);
        auto seconde = hote::charger (options.chemin, 48000.0, 512, erreur);

        if (seconde == nullptr)
            return verifier (false, "seconde instance : " + erreur, echecs);

        seconde->setStateInformation (premier.getData(), (int) premier.getSize());
        const auto relu = hote::arbreEtat (etatDe (*seconde));
        std::cout << "Etat         " << relu.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                  << std::endl;
        verifier (relu.isEquivalentTo (arbre), "etat reproduit par une seconde instance", echecs);
        verifier (chunksHostilesRefuses (*instance, arbre), "chunks hostiles refuses, etat inchange", echecs);

       #if VERNALUX_AVEC_LECTEUR
        verifier (lectureParLeLecteur (*seconde, juce::File (options.chemin)), "reference lue par le lecteur du paquet", echecs);
       #endif

        std::cout << (echecs == 0 ? "Tout est bon." : juce::String (echecs) + " echec(s).") << std::endl;
        return echecs == 0 ? 0 : 1;
    }

    juce::Array<double> lireListeReels (const juce::String& texte)
    {
        juce::Array<double> valeurs;
        for (auto& s : juce::StringArray::fromTokens (texte, ",", ""))
            valeurs.add (s.getDoubleValue());
        return valeurs;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI initialisation;

    if (const juce::StringArray arguments (argv + 1, argc - 1); hote::modeFenetre (arguments))
        return hote::executerFenetre (arguments);

    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        const juce::String suivant = i + 1 < argc ? juce::String (argv[i + 1]) : juce::String();

        if (a == "--frequences")      { options.frequences = lireListeReels (suivant); ++i; }
        else if (a == "--blocs")      { options.blocs.clear(); for (double v : lireListeReels (suivant)) options.blocs.add ((int) v); ++i; }
        else if (a == "--secondes")   { options.secondes = suivant.getDoubleValue(); ++i; }
        else if (a == "--hors-ligne") { options.horsLigne = true; }
        else if (a.startsWith ("--")) { std::cout << "Option inconnue : " << a << std::endl; return 2; }
        else                          { options.chemin = a; }
    }

    if (options.chemin.isEmpty())
    {
        std::cout << "Usage : VernaluxHote <Vernalux.vst3> [--frequences 44100,48000] [--blocs 32,512] "
                     "[--secondes 30] [--hors-ligne]" << std::endl;
        return 2;
    }

    return executer (options);
}
