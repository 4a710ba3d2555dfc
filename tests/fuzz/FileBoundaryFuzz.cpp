// libFuzzer target: the input is a path below a fixed tree of a data folder,
// a work folder and links between them (into the data folder, up and down
// with "..", in a loop, dangling). Where the path exists, the boundary's
// resolution must be the kernel's own (realpath); a path that the kernel
// places in the data folder outside the work folder must be refused.

#include "platform/FileBoundary.h"
#include "support/FuzzSupport.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
    // Each input is appended to the root of one tree, built on the first call and used again for
    // all later ones. The path goes to the boundary and then to the kernel, and the two answers
    // are compared. The target itself changes nothing on disk once the tree stands, so an input
    // gives the same result whichever ran before it.
    struct Tree
    {
        juce::File root, data, work;
        std::unique_ptr<FileBoundary::Check> check;
    };

    // The text is stored as given, so a relative one counts from the folder that holds the link. A
    // link that can't be made aborts, as the inputs would otherwise run on a tree without it.
    void link (const juce::File& at, const char* text)
    {
        if (::symlink (text, at.getFullPathName().toRawUTF8()) != 0)
            std::abort();
    }

    const Tree& tree()
    {
        static const Tree* const made = []
        {
            auto* t = new Tree();
            t->root = fuzzing::scratchFolder().getChildFile ("boundary");
            t->data = t->root.getChildFile ("home/data");
            t->work = t->data.getChildFile ("output/run");

            // Parents are made along with each folder. This comes first because a symlink can't be
            // made in a folder that isn't there.
            for (auto* folder : { "home/data/recipes", "home/data/output/run/sub", "home/data/bin", "outside/deep" })
                t->root.getChildFile (folder).createDirectory();

            for (auto* file : { "home/data/spices.json", "home/data/settings.xml", "home/data/recipes/a.recipe",
                                "home/data/output/run/take.wav", "outside/plain.txt" })
                t->root.getChildFile (file).replaceWithText ("x");

            link (t->root.getChildFile ("outside/to-data"), "../home/data");
            // From outside/deep, "../.." is the root, so outside/deep/up/home/data is the data
            // folder again.
            link (t->root.getChildFile ("outside/deep/up"), "../..");
            link (t->root.getChildFile ("outside/loop"), "loop");
            link (t->root.getChildFile ("outside/dangling"), "../home/data/new-store.json");
            // Three steps up from sub is home/data, so this link leads out of the work folder into
            // recipes.
            link (t->root.getChildFile ("home/data/output/run/sub/back"), "../../../recipes");
            link (t->root.getChildFile ("home/data/output/run/abs"), t->data.getFullPathName().toRawUTF8());

            FileBoundary::Areas areas;
            areas.dataFolder = t->data;
            areas.homeFolder = t->root.getChildFile ("home");
            areas.workFolders = { t->work };
            areas.dataWorkFolderNames = { "output", "bin" };
            t->check = std::make_unique<FileBoundary::Check> (areas);
            return t;
        }();

        return *made;
    }

    // The added "/" keeps a sibling out: "/r/home/database" is not inside "/r/home/data".
    bool isInside (const juce::String& path, const juce::String& folder)
    {
        return path == folder || path.startsWith (folder + "/");
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzing::initialise();
    const auto& t = tree();
    const auto text = fuzzing::toText (data, size);

    if (text.isEmpty())
        return 0;

    const auto path = juce::File::createFileWithoutCheckingPath (t.root.getFullPathName() + "/" + text);
    const auto resolved = FileBoundary::resolve (path);
    // Asked before realpath, so loops, dangling links and missing names go through the check too.
    const auto refusal = t.check->refusal (path, FileBoundary::Change::write);

    char buffer[PATH_MAX];

    if (::realpath (path.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return 0;

    const juce::String real (juce::CharPointer_UTF8 (buffer), juce::CharPointer_UTF8 (buffer + std::strlen (buffer)));

    if (resolved.getFullPathName() != real)
    {
        std::fprintf (stderr, "resolved %s, the kernel says %s\n", resolved.getFullPathName().toRawUTF8(), buffer);
        std::abort();
    }

    // The kernel's path has no links left in it, so the folders must be resolved as well before
    // their text can be compared as a prefix.
    const auto dataPath = FileBoundary::resolve (t.data).getFullPathName();
    const auto workPath = FileBoundary::resolve (t.work).getFullPathName();

    // outside/to-data/spices.json lands on home/data/spices.json and must be refused. Under
    // output/run either answer passes.
    if (isInside (real, dataPath) && ! isInside (real, workPath) && refusal.isEmpty())
    {
        std::fprintf (stderr, "not refused, in the data folder: %s\n", buffer);
        std::abort();
    }

    return 0;
}
