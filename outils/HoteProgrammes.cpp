// The module's program list read through its VST3 interfaces, as a host's preset menu reads it:
// the framework's hosting shows no program list of a single program.

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include "HoteEssai.h"

juce::String hote::nomDuProgramme (juce::AudioPluginInstance& instance)
{
    using namespace Steinberg;

    struct Visiteur final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override   { composant = client.getIComponentPtr(); }
        Vst::IComponent* composant = nullptr;
    } visiteur;

    instance.getExtensions (visiteur);
    auto* composant = visiteur.composant;

    if (composant == nullptr)
        return "(pas de composant VST3)";

    Vst::IUnitInfo* unites = nullptr;

    if (composant->queryInterface (Vst::IUnitInfo::iid, (void**) &unites) != kResultOk || unites == nullptr)
        return "(pas d'IUnitInfo)";

    juce::String nom ("(pas de liste de programmes)");
    Vst::ProgramListInfo liste {};

    if (unites->getProgramListCount() > 0 && unites->getProgramListInfo (0, liste) == kResultOk && liste.programCount > 0)
    {
        Vst::String128 texte {};

        if (unites->getProgramName (liste.id, 0, texte) == kResultOk)
            nom = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (texte)));
    }

    unites->release();
    return nom;
}
