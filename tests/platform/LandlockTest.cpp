// A confined child writes only beneath what its ruleset grants, with the
// rights its ABI knows: a kernel of an older ABI confines less, never fails.

#include <gtest/gtest.h>

#include "platform/ChildProcess.h"
#include "platform/Landlock.h"
#include "support/TestEnvironment.h"

namespace
{
    // The build sets this path through a macro. The tests judge the helper only by what it prints
    // and by the files it leaves.
    const std::string helper (KORVANTIX_TOOL_HELPER);

    // Gives back everything the confined helper printed. A launch that fails is returned as text
    // too, so it can't pass for the empty output that the cases below take as success.
    std::string runConfined (const Landlock::Ruleset& ruleset, const std::vector<std::string>& steps)
    {
        ChildProcess::Launch launch;
        launch.executable = helper;
        // The path stands first as argv[0], so the steps begin at argv[1].
        launch.arguments = { helper };
        launch.arguments.insert (launch.arguments.end(), steps.begin(), steps.end());
        // The launch takes just a descriptor, which belongs to the caller's ruleset: that must
        // live until the child has started.
        launch.confinement = ruleset.getDescriptor();

        ChildProcess child;
        juce::String error;

        if (! child.start (launch, error))
            return "not started: " + error.toStdString();

        OutputBuffer output;

        // The output is complete only once pump() returns false, so it is turned into text after
        // the loop.
        while (child.pump (output, 100)) {}

        child.stop();
        return output.toString();
    }
}

TEST (Landlock, ConfinesWritesAsFarAsTheAbiKnows)
{
    // The loop below asks for ABIs 1 to 3 on the same kernel, so the kernel has to know the
    // highest of them.
    if (Landlock::kernelAbi() < 3)
        GTEST_SKIP() << "the kernel's Landlock is older than ABI 3";

    testing_support::TemporaryFolder folder;
    const auto granted = folder.getChildFile ("granted"), other = folder.getChildFile ("other");
    ASSERT_TRUE (granted.getChildFile ("sub").createDirectory().wasOk());
    ASSERT_TRUE (other.createDirectory().wasOk());

    const auto path = [] (const juce::File& f, const char* name) { return f.getChildFile (name).getFullPathName().toStdString(); };
    const std::string denied ("failed: Permission denied\n");

    // The last three fields hold the expected output for each ABI. An empty one means that the
    // step succeeds.
    struct Case { const char* name; std::vector<std::string> steps; std::string abi1, abi2, abi3; };
    const Case cases[] {
        { "write where granted",       { "save", path (granted, "a"), "x" },                  "", "", "" },
        { "write elsewhere",           { "save", path (other, "a"), "x" },                    "save " + denied, "save " + denied, "save " + denied },
        { "make a folder elsewhere",   { "mkdir", path (other, "d") },                        "mkdir " + denied, "mkdir " + denied, "mkdir " + denied },
        { "remove elsewhere",          { "remove", path (other, "kept") },                    "remove " + denied, "remove " + denied, "remove " + denied },
        // Known from ABI 3 on; before, truncation is not confined.
        { "truncate elsewhere",        { "truncate", path (other, "kept") },                  "", "", "truncate " + denied },
        // Before ABI 2 no file moves to another folder, even where granted.
        { "move between granted folders", { "rename", path (granted, "m"), path (granted, "sub/m") },
                                         "rename failed: Invalid cross-device link\n", "", "" },
    };

    for (const int abi : { 1, 2, 3 })
    {
        for (auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + ", ABI " + std::to_string (abi));
            // Earlier rounds change these files: at ABI 1 the truncation goes through and empties
            // "kept", and at ABI 2 the move leaves "sub/m" behind. Both are put back, so that no
            // case depends on the one before.
            ASSERT_TRUE (other.getChildFile ("kept").replaceWithText ("kept"));
            ASSERT_TRUE (granted.getChildFile ("m").replaceWithText ("m"));
            granted.getChildFile ("sub/m").deleteFile();

            juce::String error;
            auto ruleset = Landlock::Ruleset::create (abi, error);
            ASSERT_TRUE (ruleset.isValid()) << error;
            // Only "granted" gets rights. Whatever is still allowed in "other" is what the chosen
            // ABI can't confine.
            ASSERT_TRUE (ruleset.grant (granted.getFullPathName().toStdString()));

            // The truncation, for example, expects "" at ABI 1 and 2, but "truncate failed:
            // Permission denied" at ABI 3.
            EXPECT_EQ (runConfined (ruleset, c.steps), abi == 1 ? c.abi1 : abi == 2 ? c.abi2 : c.abi3);
        }
    }
}

TEST (Landlock, AFileIsGrantedItsContentsOnlyAndALinkNothing)
{
    if (Landlock::kernelAbi() < 3)
        GTEST_SKIP() << "the kernel's Landlock is older than ABI 3";

    testing_support::TemporaryFolder folder;
    const auto file = folder.getChildFile ("file"), link = folder.getChildFile ("link");
    ASSERT_TRUE (file.replaceWithText ("old"));
    // The link points to the very file that is granted below, so its refusal comes from being a
    // link and not from its target.
    ASSERT_TRUE (file.createSymbolicLink (link, false));

    juce::String error;
    auto ruleset = Landlock::Ruleset::create (Landlock::kernelAbi(), error);
    ASSERT_TRUE (ruleset.isValid()) << error;
    EXPECT_TRUE (ruleset.grant (file.getFullPathName().toStdString()));

    // What is not granted says why: a link is never followed, and a place
    // gone meanwhile is none.
    int refusal = 0;
    EXPECT_FALSE (ruleset.grant (link.getFullPathName().toStdString(), &refusal));
    EXPECT_EQ (refusal, ELOOP);
    EXPECT_FALSE (ruleset.grant (folder.getChildFile ("gone").getFullPathName().toStdString(), &refusal));
    EXPECT_EQ (refusal, ENOENT);

    // Both steps run in one child. The save prints nothing, so the single line of the removal
    // shows that the save went through. Removing a file is a right on its folder, and the folder
    // was not granted.
    EXPECT_EQ (runConfined (ruleset, { "save", file.getFullPathName().toStdString(), "new",
                                       "remove", file.getFullPathName().toStdString() }),
               "remove failed: Permission denied\n");
    EXPECT_EQ (file.loadFileAsString(), "new");
}
