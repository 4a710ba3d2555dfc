// Times the main view's item list at a size given on the command line (by
// default 10,000 and 100,000 items): adding files as the command line or a
// drop does, grouping them (a property per item, as a recipe does, and a
// drop of every selected row onto one), reading them as getFiles, and
// removing them (the selected rows, and everything at once), then adding
// them again above a row, as a drop into a gap does. Each step
// includes the tree view's own re-layout. Prints milliseconds per step.

#include "ui/InterfaceUser.h"
#include "ui/TNLookAndFeel.h"
#include "ui/TreeTool.h"
#include "ui/ValueTreeItem.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{
    double millisecondsOf (const std::function<void()>& work)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        work();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    // Delivers what the changes left pending, such as the tree view's re-layout.
    void settle()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    void report (int size, const char* step, double ms)
    {
        std::printf ("%8d items  %-34s %10.1f ms\n", size, step, ms);
        std::fflush (stdout);
    }

    void measure (int size, const juce::File& folder)
    {
        juce::StringArray paths;

        for (int i = 0; i < size; ++i)
        {
            const auto file = folder.getChildFile ("take " + juce::String (i) + ".wav");

            if (! file.existsAsFile())
                file.create();

            paths.add (file.getFullPathName());
        }

        InterfaceUser view;
        view.stopTimer();
        view.setSize (800, 600);
        view.setViewState (0, true);
        auto& tree = view.getFilesTree();

        report (size, "add (command line)", millisecondsOf ([&] { view.addFiles (paths, -1, -1); view.applyPendingItemOperations(); settle(); }));

        // The best of a few reads: one alone is at the mercy of the machine's other work.
        juce::var files;
        double best = 1.0e300;

        for (int round = 0; round < 5; ++round)
        {
            files = juce::var();
            best = std::min (best, millisecondsOf ([&] { view.getFiles (files); }));
        }

        report (size, "getFiles (best of 5)", best);

        if (files.size() != size)
            std::printf ("  getFiles answered %d items\n", files.size());

        report (size, "group (a property per item)", millisecondsOf ([&]
        {
            for (int i = 0; i < size; ++i)
                view.setFileProperty (paths[i], 0, "group", juce::String (1 + i % 7));

            view.applyPendingItemOperations();
            settle();
        }));

        report (size, "select all", millisecondsOf ([&] { view.selectAllFiles(); settle(); }));

        report (size, "group (selection dropped on a row)", millisecondsOf ([&]
        {
            view.getRootItem().getSubItem (0)->itemDropped (juce::DragAndDropTarget::SourceDetails ("file", &tree, {}), 0);
            settle();
        }));

        view.selectAllFiles();
        if (tree.getNumSelectedItems() == 0)
            view.selectAllFiles();

        report (size, "remove the selected rows", millisecondsOf ([&] { view.removeSelectedFiles(); view.applyPendingItemOperations(); settle(); }));

        if (view.getItemList().getRoot().getNumChildren() != 0)
            std::printf ("  %d rows left\n", view.getItemList().getRoot().getNumChildren());

        // A drop into the gap above a row inserts every file there.
        view.addFile (paths[0], -1, -1);
        view.applyPendingItemOperations();
        report (size, "add (dropped above the first row)", millisecondsOf ([&] { view.addFiles (paths, 0, -1); view.applyPendingItemOperations(); settle(); }));

        report (size, "remove all", millisecondsOf ([&] { view.removeAllFiles(); view.applyPendingItemOperations(); settle(); }));
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TNLookAndFeel lookAndFeel;
    lookAndFeel.applyPalette();
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    juce::Array<int> sizes;

    for (int i = 1; i < argc; ++i)
        sizes.add (juce::String (argv[i]).getIntValue());

    if (sizes.isEmpty())
        sizes = { 10000, 100000 };

    const auto folder = juce::File::createTempFile ("items");
    folder.createDirectory();

    for (auto size : sizes)
        measure (size, folder);

    folder.deleteRecursively();
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    return 0;
}
