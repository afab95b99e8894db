#pragma once

// Where the editor's tests write their pictures, as PNG files to look at (never compared with
// stored images).

#include <juce_graphics/juce_graphics.h>

/** Where a test writes its pictures: VERNALUX_IMAGES (relative to the working directory), else
    the test's own folder in the working directory (the working directory itself when empty). */
struct DossierImages
{
    /** The folder, created if missing. */
    juce::File dossier() const
    {
        const auto env = juce::SystemStats::getEnvironmentVariable ("VERNALUX_IMAGES", {});
        auto d = juce::File::getCurrentWorkingDirectory().getChildFile (env.isNotEmpty() ? env : juce::String (parDefaut));
        d.createDirectory();
        return d;
    }

    /** Writes the picture as nom.png, replacing an older one; false when it cannot. */
    bool ecrire (const juce::Image& image, const juce::String& nom) const
    {
        const auto fichier = dossier().getChildFile (nom + ".png");
        fichier.deleteFile();
        juce::FileOutputStream flux (fichier);
        juce::PNGImageFormat png;
        return flux.openedOk() && png.writeImageToStream (image, flux);
    }

    const char* parDefaut;
};
