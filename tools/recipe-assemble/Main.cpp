// korvantix-recipe-assemble [--check] <recipes folder>
//
// Assembles every recipe that has a source (<folder>/source/<name>.js) into
// <folder>/<name>.recipe. A recipe whose text already is its assembly, apart
// from its flavour, is left as it is, signature and all; any other is written
// with an empty flavour and named, to be signed again. With --check nothing
// is written: every recipe that differs from its assembly is named, and the
// exit code is 1 when one does.

#include "RecipeAssembly.h"

#include "platform/FileOperations.h"
#include "platform/FolderWalk.h"

#include <iostream>

namespace
{
    constexpr const char* usage = "usage: korvantix-recipe-assemble [--check] <recipes folder>";

    void report (const juce::String& message)
    {
        std::cerr << "korvantix-recipe-assemble: " << message << std::endl;
    }
}

int main (int argc, char* argv[])
{
    const bool checkOnly = argc == 3 && juce::String (argv[1]) == "--check";

    if (! (checkOnly || (argc == 2 && ! juce::String (argv[1]).startsWith ("-"))))
    {
        std::cerr << usage << std::endl;
        return 2;
    }

    const auto folder = FileOperations::pathFrom (juce::File::getCurrentWorkingDirectory(), juce::String::fromUTF8 (argv[argc - 1]));
    const auto sources = FolderWalk::findFiles (folder.getChildFile ("source"),
                                                [] (const juce::String& name) { return name.endsWith (".js"); },
                                                { .order = FolderWalk::Order::byName, .maxDepth = 0 });

    if (sources.isEmpty())
    {
        report ("no recipe sources in " + folder.getChildFile ("source").getFullPathName());
        return 1;
    }

    int failed = 0, differing = 0, written = 0;

    for (const auto& source : sources)
    {
        const auto target = FileOperations::childOf (folder, source.getFileNameWithoutExtension() + ".recipe");
        const auto assembled = RecipeAssembly::assemble (source, folder);

        if (assembled.error.isNotEmpty())
        {
            report (assembled.error);
            ++failed;
            continue;
        }

        juce::String committed, error;
        const bool present = target.existsAsFile() && RecipeAssembly::readText (target, committed, error);
        const auto line = present ? RecipeAssembly::firstDifferingLine (RecipeAssembly::withoutFlavour (committed), assembled.text) : 1;

        if (line == 0)
            continue;

        if (checkOnly)
        {
            report (target.getFullPathName() + (present ? " differs from its assembly from line " + juce::String (line)
                                                        : " is missing or unreadable")
                    + ": assemble it and sign it again");
            ++differing;
            continue;
        }

        if (FileOperations::replaceWithData (target, assembled.text.toRawUTF8(), assembled.text.getNumBytesAsUTF8()).failed())
        {
            report ("cannot write " + target.getFullPathName());
            ++failed;
            continue;
        }

        std::cout << "assembled " << target.getFullPathName() << " (its flavour is empty: sign it again)" << std::endl;
        ++written;
    }

    if (! checkOnly)
        std::cout << written << " of " << sources.size() << " recipes assembled anew" << std::endl;

    return failed > 0 || differing > 0 ? 1 : 0;
}
