/*
 * Tests how the data folder and the portable and offline modes follow from the program's path.
 * Each test names a program file through setProgramFileForTesting, a setting shared by the whole
 * process, and then asks for the modes or the folder. locateDataFolder both chooses and creates
 * the folder: beside the program in portable mode, otherwise in the user's configuration folder,
 * which XDG_CONFIG_HOME may move.
 */
#include <gtest/gtest.h>

#include "app/DataFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

namespace
{
    class DataFolderTest : public testing::Test
    {
    protected:
        // Runs even when an ASSERT has left the test early. Without it the next test in the
        // process would still see this one's program path.
        ~DataFolderTest() override        { setProgramFileForTesting ({}); }

        testing_support::TemporaryFolder folder;
    };

    struct ModeCase { const char* programPath; bool portable, offline; };

    TEST_F (DataFolderTest, ModesComeFromTheProgramPathIgnoringCase)
    {
        // The words count anywhere in the path, in a folder as well as in the file name, but only
        // when whole: "portabl" and "offlin" switch nothing on. The paths need not exist.
        const ModeCase cases[] =
        {
            { "/opt/korvantix/korvantix.app",              false, false },
            { "/opt/PORTABLE/korvantix.app",               true,  false },
            { "/media/stick/korvantix-Portable.app",       true,  false },
            { "/home/me/Offline Tools/korvantix.app",      false, true  },
            { "/home/me/portable offline/korvantix.app",   true,  true  },
            { "/home/me/portabl/offlin/korvantix.app",     false, false },
        };

        for (const auto& c : cases)
        {
            setProgramFileForTesting (juce::File (c.programPath));
            EXPECT_EQ (isPortable(), c.portable) << c.programPath;
            EXPECT_EQ (isOffline(), c.offline) << c.programPath;
        }
    }

    TEST_F (DataFolderTest, PortableModeKeepsTheDataBesideTheProgram)
    {
        // "KX Portable" is not created here, so locateDataFolder has to make it along with the
        // data folder. The folder's name is the program's file name plus "_data".
        const auto program = folder.getChildFile ("KX Portable").getChildFile ("korvantix.app");
        setProgramFileForTesting (program);

        const auto data = locateDataFolder();

        EXPECT_EQ (data, program.getParentDirectory().getChildFile ("korvantix.app_data"));
        EXPECT_TRUE (data.isDirectory()) << "created with its missing parents";
    }

    TEST_F (DataFolderTest, OtherwiseTheDataLivesInTheUsersApplicationDataFolder)
    {
        // Has to stand before locateDataFolder is called, which would otherwise create its folder
        // in the real home.
        testing_support::TemporaryHome home;
        // The fixture folder's own path must not contain "portable", or the data would go beside
        // the program.
        setProgramFileForTesting (folder.getChildFile ("korvantix.app"));

        const auto data = locateDataFolder();

        EXPECT_EQ (data, home.getHome().getChildFile (".config").getChildFile ("korvantix.app_data"));
        EXPECT_EQ (data, home.getDataFolder());
        EXPECT_TRUE (data.isDirectory());
    }

    // Any process of the user may write ~/.config/user-dirs.dirs, a recipe's
    // tool too; JUCE's own application-data folder follows its
    // XDG_CONFIG_HOME line. Only the environment names the data folder.
    TEST_F (DataFolderTest, TheEnvironmentNamesTheDataFolderNeverAFile)
    {
        testing_support::TemporaryHome home;
        setProgramFileForTesting (folder.getChildFile ("korvantix.app"));

        const auto elsewhere = folder.getChildFile ("elsewhere");
        // Created so that the line in user-dirs.dirs names a real folder, one that could be
        // followed if the file were read.
        ASSERT_TRUE (elsewhere.createDirectory().wasOk());
        const auto config = home.getHome().getChildFile (".config");
        ASSERT_TRUE (config.createDirectory().wasOk());
        ASSERT_TRUE (config.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_CONFIG_HOME=\"" + elsewhere.getFullPathName() + "\"\n"));

        const auto standard = config.getChildFile ("korvantix.app_data");
        const auto own = folder.getChildFile ("own config");

        struct Case { std::optional<juce::String> variable; juce::File expected; };
        // Unset and set to an empty text are two different states of the variable, and both lead
        // to the standard folder. A closing "/" makes no difference to the result.
        const Case cases[] {
            { std::nullopt,                  standard },
            { own.getFullPathName(),         own.getChildFile ("korvantix.app_data") },
            { own.getFullPathName() + "/",   own.getChildFile ("korvantix.app_data") },
            { "",                            standard },
            { "relative/config",             standard },     // not from the working folder
            { "~/elsewhere",                 standard },     // "~" is no absolute path
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.variable.value_or ("(unset)"));
            testing_support::ScopedEnvironment variable ("XDG_CONFIG_HOME", c.variable);

            EXPECT_EQ (locateDataFolder(), c.expected);
            EXPECT_TRUE (c.expected.isDirectory());
        }

        // Looked at after all cases, so it covers each value of the variable while the file was in
        // place.
        EXPECT_FALSE (elsewhere.getChildFile ("korvantix.app_data").exists());
    }

    TEST_F (DataFolderTest, AnEmptyTestFileRestoresTheRunningProgram)
    {
        // Sets a path first, so that the empty file in the next call has something to undo.
        setProgramFileForTesting (folder.getChildFile ("portable.app"));
        setProgramFileForTesting ({});

        EXPECT_EQ (getProgramFile(), juce::File::getSpecialLocation (juce::File::currentApplicationFile));
    }
}
