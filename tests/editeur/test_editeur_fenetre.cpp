// The window on a real X display (run by fenetre_reelle.sh under Xvfb and a window manager):
// pills fire on a release inside only, and tooltips appear after 450 ms of a still pointer.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

#include "analyse/JaugeronProcessor.h"
#include "editeur/JaugeronEditor.h"
#include "editeur/Pilule.h"

namespace
{
    bool ecranDisponible()
    {
        return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    }

    juce::MouseEvent evenementSouris (juce::Component& c, juce::Point<float> p, juce::Point<float> appui)
    {
        const auto maintenant = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {},
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, maintenant, appui, maintenant, 1, p != appui };
    }

    /** Runs the message loop through a list of steps; each step returns the delay before the
        next one in ms, or a negative value to be called again 5 ms later. The loop can run only
        once per process: it is stopped for good at the end. */
    void derouler (std::vector<std::function<int()>> etapes)
    {
        struct Sequenceur final : juce::Timer
        {
            std::vector<std::function<int()>> etapes;
            size_t suivante = 0;

            void timerCallback() override
            {
                if (suivante >= etapes.size())
                {
                    stopTimer();
                    juce::MessageManager::getInstance()->stopDispatchLoop();
                    return;
                }

                const int delai = etapes[suivante]();

                if (delai >= 0)
                    ++suivante;

                startTimer (juce::jmax (1, delai < 0 ? 5 : delai));
            }
        };

        Sequenceur s;
        s.etapes = std::move (etapes);
        s.startTimer (1);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
}

//==============================================================================
TEST (PiluleFenetre, neSeDeclencheQuAuRelacheDedans)
{
    if (! ecranDisponible())
        GTEST_SKIP() << "pas d'affichage X";

    juce::Component fond;
    fond.setBounds (200, 200, 300, 100);
    Pilule p ("Mix auto");
    p.setBounds (200, 40, 120, 32);   // reaches 20 px beyond the right edge of its parent
    fond.addAndMakeVisible (p);
    fond.addToDesktop (0);
    fond.setVisible (true);
    fond.toFront (false);

    int clics = 0;
    p.surClic = [&] { ++clics; };
    const juce::Point<float> appui (30.0f, 16.0f);

    struct Cas { const char* nom; juce::Point<float> relache; int clics; };
    const Cas cas[] = {
        { "relache dedans", { 40.0f, 16.0f }, 1 },
        { "glisse dehors", { 60.0f, 50.0f }, 0 },
        { "glisse a gauche", { -5.0f, 16.0f }, 0 },
        { "revient dedans", { 5.0f, 5.0f }, 1 },
        { "cachee par le parent", { 110.0f, 16.0f }, 0 },   // inside the pill, outside its parent
    };

    for (const auto& c : cas)
    {
        clics = 0;
        p.mouseUp (evenementSouris (p, c.relache, appui));
        EXPECT_EQ (clics, c.clics) << c.nom;
    }

    fond.removeFromDesktop();
}

TEST (InfobullesFenetre, apparaissentApres450Ms)
{
    if (! ecranDisponible())
        GTEST_SKIP() << "pas d'affichage X";

    JaugeronProcessor processeur;
    std::unique_ptr<JaugeronEditor> editeur (dynamic_cast<JaugeronEditor*> (processeur.createEditor()));
    ASSERT_NE (editeur, nullptr);

    juce::TooltipWindow* infobulle = nullptr;

    for (auto* enfant : editeur->getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*> (enfant))
            infobulle = t;

    ASSERT_NE (infobulle, nullptr);   // a child of the window, not of the desktop

    // The framework's own pointer warp produces no motion event on Xvfb: move the pointer as a
    // user would, through the X test extension.
    bool deplace = true;
    const auto deplacer = [&] (juce::Point<int> p)
    {
        const auto q = editeur->localPointToGlobal (p);
        deplace = deplace && std::system (("xdotool mousemove " + juce::String (q.x) + " " + juce::String (q.y)).toRawUTF8()) == 0;
    };
    const juce::Point<int> neutre (4, 4);

    // The tooltip shows from a timer tick, so it appears between the delay and the delay plus
    // about two ticks of 123 ms: 450 ms puts it before 700 ms, the framework's default after.
    // A loaded machine makes each of those two ticks late by up to the message loop's worst
    // lateness, measured here by a 10 ms timer over the same time.
    struct Retard final : juce::Timer
    {
        double dernier = juce::Time::getMillisecondCounterHiRes(), pire = 0.0;
        Retard() { startTimer (10); }
        void timerCallback() override
        {
            const double t = juce::Time::getMillisecondCounterHiRes();
            pire = juce::jmax (pire, t - dernier - 10.0);
            dernier = t;
        }
    } retard;
    // The pointer moves somewhere during the xdotool call: the lower bound is taken from before
    // the call, the upper bound from after it.
    double avant = 0.0, apres = 0.0;
    struct Apparition { double depuisAvant = -1.0, depuisApres = -1.0, depuisEntree = -1.0; };
    Apparition pilule, reference;

    // The framework counts the delay from the moment it sees the pointer over the target: the
    // first pointer event there. Under load the X server itself may deliver it late.
    struct Entree final : juce::MouseListener
    {
        juce::Component* editeur = nullptr;
        juce::Rectangle<int> cible;
        double quand = -1.0;

        void noter (const juce::MouseEvent& e)
        {
            if (quand < 0.0 && cible.contains (e.getEventRelativeTo (editeur).getPosition()))
                quand = juce::Time::getMillisecondCounterHiRes();
        }

        void mouseEnter (const juce::MouseEvent& e) override   { noter (e); }
        void mouseMove (const juce::MouseEvent& e) override    { noter (e); }
    } entree;
    entree.editeur = editeur.get();
    editeur->addMouseListener (&entree, true);

    const auto attendreApparition = [&] (Apparition& apparition)
    {
        return [&]
        {
            const double maintenant = juce::Time::getMillisecondCounterHiRes();

            // The pointer as the framework's tooltip reads it, in case no event reached us yet.
            const auto pointeur = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();

            if (entree.quand < 0.0 && entree.cible.contains (editeur->getLocalPoint (nullptr, pointeur)))
                entree.quand = maintenant;

            if (infobulle->isVisible())
                apparition = { maintenant - avant, maintenant - apres, entree.quand < 0.0 ? -1.0 : maintenant - entree.quand };
            else if (maintenant - avant < 10000.0)
                return -1;

            return 0;
        };
    };

    // The framework shows a tip at once within 500 ms of hiding one: the next move waits until
    // the hide is seen, however late the loop gets to it, then well past those 500 ms.
    const auto attendreDisparition = [&]
    {
        if (infobulle->isVisible() && juce::Time::getMillisecondCounterHiRes() - avant < 20000.0)
            return -1;

        return 1500;
    };

    const auto allerA = [&] (juce::Point<int> p)
    {
        return [&, p]
        {
            entree.cible = juce::Rectangle<int> (p.x - 2, p.y - 2, 5, 5);
            entree.quand = -1.0;
            avant = juce::Time::getMillisecondCounterHiRes();
            deplacer (p);
            apres = juce::Time::getMillisecondCounterHiRes();
            return 0;
        };
    };

    derouler ({
        [&] { editeur->addToDesktop (0);
              editeur->setTopLeftPosition (40, 40);
              editeur->setVisible (true);
              editeur->toFront (false);
              return 800; },
        [&] { deplacer (neutre); return 1200; },
        allerA (editeur->lirePiluleRemiseAZero().getBounds().getCentre()),
        attendreApparition (pilule),
        [&] { deplacer (neutre); return 0; },
        attendreDisparition,
        allerA (editeur->lireZones().reference.getCentre()),
        attendreApparition (reference),
        [&] { return 0; },
    });

    ASSERT_TRUE (deplace) << "xdotool mousemove";
    for (const auto* a : { &pilule, &reference })
    {
        EXPECT_GE (a->depuisAvant, 440.0) << (a == &pilule ? "pilule" : "zone de reference");
        EXPECT_GE (a->depuisApres, 0.0) << (a == &pilule ? "pilule" : "zone de reference");
        EXPECT_GE (a->depuisEntree, 440.0) << (a == &pilule ? "pilule" : "zone de reference");
        EXPECT_LE (a->depuisEntree, 700.0 + 2.0 * retard.pire) << (a == &pilule ? "pilule" : "zone de reference");
    }

    editeur->removeMouseListener (&entree);
    editeur->removeFromDesktop();
    editeur.reset();
}
