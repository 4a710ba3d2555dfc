#include <gtest/gtest.h>

#include "app/DataFolder.h"
#include "support/TestEnvironment.h"

namespace
{
    class DataFolderTest : public testing::Test
    {
    protected:
        ~DataFolderTest() override        { setProgramFileForTesting ({}); }

        testing_support::TemporaryFolder folder;
    };

    struct ModeCase { const char* programPath; bool portable, offline; };

    TEST_F (DataFolderTest, ModesComeFromTheProgramPathIgnoringCase)
    {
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
        const auto program = folder.getChildFile ("KX Portable").getChildFile ("korvantix.app");
        setProgramFileForTesting (program);

        const auto data = getDataFolder();

        EXPECT_EQ (data, program.getParentDirectory().getChildFile ("korvantix.app_data"));
        EXPECT_TRUE (data.isDirectory()) << "created with its missing parents";
    }

    TEST_F (DataFolderTest, OtherwiseTheDataLivesInTheUsersApplicationDataFolder)
    {
        testing_support::TemporaryHome home;
        setProgramFileForTesting (folder.getChildFile ("korvantix.app"));

        const auto data = getDataFolder();

        EXPECT_EQ (data, home.getHome().getChildFile (".config").getChildFile ("korvantix.app_data"));
        EXPECT_EQ (data, home.getDataFolder());
        EXPECT_TRUE (data.isDirectory());
    }

    TEST_F (DataFolderTest, AnEmptyTestFileRestoresTheRunningProgram)
    {
        setProgramFileForTesting (folder.getChildFile ("portable.app"));
        setProgramFileForTesting ({});

        EXPECT_EQ (getProgramFile(), juce::File::getSpecialLocation (juce::File::currentApplicationFile));
    }
}
