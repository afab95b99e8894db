// Loading the built module as a DAW does, and playing audio through it: shared by the test hosts.

#include "HoteEssai.h"

namespace hote
{
    std::unique_ptr<juce::AudioPluginInstance> charger (const juce::String& chemin, double frequence, int bloc,
                                                        juce::String& erreur)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, chemin);

        if (types.isEmpty())
        {
            erreur = "aucun plug-in dans " + chemin;
            return nullptr;
        }

        return format.createInstanceFromDescription (*types[0], frequence, bloc, erreur);
    }

    juce::ValueTree arbreEtat (const juce::MemoryBlock& etat)
    {
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (etat.getData(), (int) etat.getSize()))
            if (auto* composant = xml->getChildByName ("IComponent"))
            {
                juce::MemoryBlock octets;

                if (octets.fromBase64Encoding (composant->getAllSubText()))
                    return juce::ValueTree::readFromData (octets.getData(), octets.getSize());
            }

        return {};
    }

    juce::MemoryBlock etatHote (const juce::ValueTree& arbre)
    {
        juce::MemoryBlock octets;
        {
            juce::MemoryOutputStream flux (octets, false);
            arbre.writeToStream (flux);
        }

        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (octets.toBase64Encoding());
        juce::MemoryBlock resultat;
        juce::AudioProcessor::copyXmlToBinary (xml, resultat);
        return resultat;
    }

    bool jouerBruit (juce::AudioPluginInstance& instance, double frequence, int bloc, double secondes, bool horsLigne,
                     juce::String& compteRendu)
    {
        const int canaux = instance.getTotalNumInputChannels();
        instance.setNonRealtime (horsLigne);
        instance.setRateAndBufferSizeDetails (frequence, bloc);
        instance.prepareToPlay (frequence, bloc);

        TeteLecture tete;
        tete.joue = true;
        tete.frequence = frequence;
        instance.setPlayHead (&tete);

        juce::Random aleatoire (1234);
        juce::AudioBuffer<float> buffer (canaux, bloc), entree (canaux, bloc);
        juce::MidiBuffer midi;
        const auto total = (juce::int64) (secondes * frequence);
        juce::int64 differents = 0;

        for (juce::int64 fait = 0; fait < total; fait += bloc)
        {
            const int n = (int) juce::jmin ((juce::int64) bloc, total - fait);
            buffer.setSize (canaux, n, false, false, true);

            for (int c = 0; c < canaux; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, aleatoire.nextFloat() * 1.6f - 0.8f);

            entree.makeCopyOf (buffer, true);
            instance.processBlock (buffer, midi);
            tete.position += n;

            for (int c = 0; c < canaux; ++c)
                if (std::memcmp (buffer.getReadPointer (c), entree.getReadPointer (c), sizeof (float) * (size_t) n) != 0)
                    ++differents;
        }

        instance.releaseResources();
        instance.setPlayHead (nullptr);
        compteRendu = juce::String (secondes, 0) + " s a " + juce::String (frequence, 0) + " Hz, blocs de "
                    + juce::String (bloc) + (horsLigne ? ", hors ligne" : ", temps reel") + " : "
                    + (differents == 0 ? "sortie identique a l'entree" : juce::String (differents) + " blocs modifies");
        return differents == 0;
    }
}

//==============================================================================
// After the framework's code: the system's header defines macros that clash with its names.
#if JUCE_WINDOWS
 #include <windows.h>
#endif

void hote::traiterMessages()
{
   #if JUCE_WINDOWS
    MSG message;

    while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }
   #endif
}
