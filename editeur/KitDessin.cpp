#include "KitDessin.h"

#include "../analyse/Mesures.h"

#include <cmath>
#include <vector>

namespace
{
    // A private-use code point that no typeface maps: what it draws is the missing-glyph shape.
    constexpr juce::juce_wchar horsPolice = 0x10fffd;

    /** Plain equivalents, tried in order, for a character that no typeface at hand draws. */
    struct Equivalent
    {
        juce::juce_wchar caractere;
        const char* textes[2];
    };

    const Equivalent equivalents[] = {
        { 0xff0b, { "+", nullptr } },                   // full-width plus
        { 0x2715, { "×", "x" } },                       // multiplication x
        { 0x21ba, { "⟲", "" } },                        // anticlockwise arrow
        { 0x2190, { "<-", nullptr } },
        { 0x2192, { "->", nullptr } },
        { 0x26a0, { "!", nullptr } },                   // warning sign
        { 0x2026, { "...", nullptr } },
        { 0x00b7, { ".", nullptr } },
        { 0x00ab, { "<<", nullptr } },
        { 0x00bb, { ">>", nullptr } },
        { 0x2212, { "-", nullptr } },                   // minus sign
        { 0x2013, { "-", nullptr } },
        { 0x2014, { "-", nullptr } },
        { 0x2248, { "~", nullptr } },
        { 0x2264, { "<=", nullptr } },
        { 0x00d7, { "x", nullptr } },
        { 0x00b1, { "+/-", nullptr } },
    };

    struct Glyphe
    {
        juce::Path contour;         // on the typeface's scale (height 1)
        float avance = 0.0f;
        bool lu = false;
    };

    Glyphe lireGlyphe (juce::Typeface& t, juce::juce_wchar c)
    {
        juce::Array<int> numeros;
        juce::Array<float> positions;
        t.getGlyphPositions (juce::String::charToString (c), numeros, positions);

        Glyphe g;

        if (numeros.isEmpty() || positions.size() < 2)
            return g;

        t.getOutlineForGlyph (numeros.getFirst(), g.contour);
        g.avance = positions[1];
        g.lu = true;
        return g;
    }

    /** Whether t draws c with a shape of its own, not its missing-glyph box. */
    bool dessineLeCaractere (juce::Typeface& t, juce::juce_wchar c)
    {
        if (juce::CharacterFunctions::isWhitespace (c))
            return true;

        const auto g = lireGlyphe (t, c);

        if (! g.lu || g.contour.isEmpty())
            return false;

        const auto manquant = lireGlyphe (t, horsPolice);
        return ! (manquant.lu && manquant.contour == g.contour);
    }

    //==============================================================================
    /** The default typeface, with what it lacks taken from another typeface at hand or drawn as
        its plain equivalent: the framework has no glyph fallback of its own, and a missing glyph
        would show as an empty box. The glyphs are copied once, on first use. */
    class PoliceSecourue final : public juce::CustomTypeface
    {
    public:
        PoliceSecourue (juce::Typeface::Ptr principaleVoulue, juce::Array<juce::Typeface::Ptr> secoursVoulus)
            : principale (std::move (principaleVoulue)), secours (std::move (secoursVoulus))
        {
            setCharacteristics (principale->getName(), principale->getStyle(), principale->getAscent(), L' ');
        }

        // A text is laid out once its glyphs are all copied: copying a glyph adds its kerning with
        // the glyphs copied before it, so the first layout of a new pair would otherwise lack it,
        // and the same text would be set differently depending on what was drawn before.
        float getStringWidth (const juce::String& texte) override
        {
            CustomTypeface::getStringWidth (texte);
            return CustomTypeface::getStringWidth (texte);
        }

        void getGlyphPositions (const juce::String& texte, juce::Array<int>& glyphes, juce::Array<float>& positions) override
        {
            CustomTypeface::getStringWidth (texte);
            CustomTypeface::getGlyphPositions (texte, glyphes, positions);
        }

    protected:
        bool loadGlyphIfPossible (juce::juce_wchar c) override
        {
            if (dessineLeCaractere (*principale, c))
            {
                const auto g = lireGlyphe (*principale, c);
                addGlyph (c, g.contour, g.avance);
                crenage (c, g.avance);
                return true;
            }

            for (auto& t : secours)
            {
                if (dessineLeCaractere (*t, c))
                {
                    const auto g = lireGlyphe (*t, c);
                    addGlyph (c, g.contour, g.avance);
                    return true;
                }
            }

            for (const auto& e : equivalents)
                if (e.caractere == c)
                    for (const auto* texte : e.textes)
                        if (texte != nullptr && ajouterEquivalent (c, juce::String::fromUTF8 (texte)))
                            return true;

            // Nothing better: the typeface's own shape. Always a glyph, so that the framework's
            // fallback, which reads glyph numbers of another typeface, is never asked.
            const auto g = lireGlyphe (*principale, c);
            addGlyph (c, g.contour, g.avance);
            return true;
        }

    private:
        /** The equivalent's glyphs side by side, as the default typeface sets them. */
        bool ajouterEquivalent (juce::juce_wchar c, const juce::String& texte)
        {
            for (auto p = texte.getCharPointer(); ! p.isEmpty();)
                if (! dessineLeCaractere (*principale, p.getAndAdvance()))
                    return false;

            juce::Array<int> numeros;
            juce::Array<float> positions;
            principale->getGlyphPositions (texte, numeros, positions);
            juce::Path contour;

            for (int i = 0; i < numeros.size(); ++i)
            {
                juce::Path morceau;
                principale->getOutlineForGlyph (numeros[i], morceau);
                contour.addPath (morceau, juce::AffineTransform::translation (positions[i], 0.0f));
            }

            addGlyph (c, contour, positions.isEmpty() ? 0.0f : positions.getLast());
            return true;
        }

        /** The default typeface's kerning between c and the glyphs already copied from it. */
        void crenage (juce::juce_wchar c, float avance)
        {
            for (const auto autre : copies)
            {
                juce::Array<int> numeros;
                juce::Array<float> positions;

                principale->getGlyphPositions (juce::String::charToString (c) + juce::String::charToString (autre), numeros, positions);

                if (positions.size() >= 3 && positions[1] != avance)
                    addKerningPair (c, autre, positions[1] - avance);

                numeros.clearQuick();
                positions.clearQuick();
                principale->getGlyphPositions (juce::String::charToString (autre) + juce::String::charToString (c), numeros, positions);
                const float avanceAutre = lireGlyphe (*principale, autre).avance;

                if (positions.size() >= 3 && positions[1] != avanceAutre)
                    addKerningPair (autre, c, positions[1] - avanceAutre);
            }

            copies.push_back (c);
        }

        juce::Typeface::Ptr principale;
        juce::Array<juce::Typeface::Ptr> secours;
        std::vector<juce::juce_wchar> copies;      // taken from principale, for the kerning
    };

    /** The four typefaces of the window (default and monospaced, plain and bold), made on first
        use and let go when the framework shuts down. Message thread only. */
    class PolicesSecourues final : public juce::DeletedAtShutdown
    {
    public:
        PolicesSecourues() = default;
        ~PolicesSecourues() override   { clearSingletonInstance(); }

        juce::Typeface::Ptr pour (bool mono, bool gras)
        {
            auto& t = faces[mono ? 1 : 0][gras ? 1 : 0];

            if (t == nullptr)
            {
                const int style = gras ? juce::Font::bold : juce::Font::plain;
                const auto nom = mono ? juce::Font::getDefaultMonospacedFontName() : juce::Font::getDefaultSansSerifFontName();
                const auto principale = juce::Font (nom, 12.0f, style).getTypefacePtr();

                // Typefaces that hold the typographic signs, where the system has them.
                const char* const candidats[] = { "DejaVu Sans", "DejaVu Sans Mono", "Segoe UI Symbol", "Segoe UI" };
                const auto installees = juce::Font::findAllTypefaceNames();
                juce::Array<juce::Typeface::Ptr> secours;

                for (const auto* candidat : candidats)
                    if (installees.contains (candidat) && principale->getName() != candidat)
                        secours.add (juce::Font (candidat, 12.0f, style).getTypefacePtr());

                t = new PoliceSecourue (principale, secours);
            }

            return t;
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (PolicesSecourues)

    private:
        juce::Typeface::Ptr faces[2][2];
    };

    JUCE_IMPLEMENT_SINGLETON (PolicesSecourues)

    juce::Font policeSecourue (bool mono, float hauteur, int style)
    {
        return juce::Font (PolicesSecourues::getInstance()->pour (mono, style == 1)).withHeight (hauteur);
    }
}

juce::Font police (float hauteur, int style)
{
    return policeSecourue (false, hauteur, style);
}

juce::Font policeMono (float hauteur, int style)
{
    return policeSecourue (true, hauteur, style);
}

void dessinerIndication (juce::Graphics& g, const juce::String& texte, juce::Rectangle<int> zone, float taille,
                         int lignes, float echelleMin)
{
    g.setColour (couleurTexteDiscret);
    g.setFont (police (taille, 0));
    g.drawFittedText (texte, zone, juce::Justification::topLeft, lignes, echelleMin);
}

void dessinerFondCarte (juce::Graphics& g, juce::Rectangle<int> zone)
{
    g.setColour (couleurCarte);
    g.fillRoundedRectangle (zone.toFloat(), 12.0f);

    g.setColour (couleurBordCarte);
    g.drawRoundedRectangle ((float) zone.getX() + 0.5f, (float) zone.getY() + 0.5f,
                            (float) juce::jmax (0, zone.getWidth() - 1), (float) juce::jmax (0, zone.getHeight() - 1),
                            12.0f, 1.0f);
}

juce::ColourGradient degradeAccent (juce::Rectangle<float> r)
{
    juce::ColourGradient degrade (couleurDegradeDebut, r.getX(), r.getY(),
                                  couleurDegradeFin, r.getRight(), r.getBottom(), false);
    degrade.addColour (0.5, couleurDegradeMilieu);
    return degrade;
}

juce::Colour couleurGravite (int gravite)
{
    return juce::Colour ((juce::uint32) couleurDeGravite (gravite));
}

juce::String formaterValeur (double x, int decimales)
{
    if (! std::isfinite (x))
        return juce::String::fromUTF8 ("—");

    const auto texte = formaterNombre (x, decimales);
    return juce::String::fromUTF8 (texte.data(), (int) texte.size())
               .replace ("-", juce::String::fromUTF8 ("−"));   // the minus sign, not the hyphen
}

juce::String formaterDuree (double secondes)
{
    // A NaN or an absurd duration must not reach the integer conversion.
    const double borne = std::isfinite (secondes) ? juce::jlimit (-1.0e9, 1.0e9, secondes) : 0.0;
    const int s = (int) borne;
    const int m = s / 60;
    const int r = s % 60;

    if (m <= 0)
        return juce::String (r) + " s";

    return juce::String (m) + " min " + juce::String (r).paddedLeft ('0', 2) + " s";
}

juce::String texteOuVide (const char* texteUtf8)
{
    return texteUtf8 != nullptr ? juce::String::fromUTF8 (texteUtf8) : juce::String();
}
