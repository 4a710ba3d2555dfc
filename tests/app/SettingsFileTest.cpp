/*
 * Exercises SettingsFile on an XML file in a temporary folder. Tests change values through the
 * object and then parse the file afresh, which separates a value held in memory from one already
 * written. The fixture passes the program's own options before a test body runs, because without
 * an application name nothing opens. A change reaches the disk after a delay that needs a running
 * message loop, or at once when the object is closed or destroyed; the next use after a close
 * opens the file again.
 */
#include <gtest/gtest.h>

#include "app/SettingsFile.h"
#include "support/TestEnvironment.h"

namespace
{
    class SettingsFileTest : public testing::Test
    {
    protected:
        SettingsFileTest()                         { settings.setOptions (SettingsFile::makeApplicationOptions()); }

        // Goes round the SettingsFile object and searches the VALUE elements by exact name. A file
        // that is missing or cannot be parsed gives "<absent>", as does an unknown key, so a
        // stored empty value stays distinct from no value.
        juce::String valueOnDisk (const juce::String& key) const
        {
            if (auto xml = juce::parseXML (path))
                for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                    if (value->getStringAttribute ("name") == key)
                        return value->getStringAttribute ("val");

            return "<absent>";
        }

        // The order of these members counts: path is built from folder and settings from path.
        // Destruction runs backwards, so settings is gone before its folder is.
        testing_support::TemporaryFolder folder;
        juce::File path = folder.getChildFile ("settings.xml");
        SettingsFile settings { path };
    };

    TEST_F (SettingsFileTest, TheProgramsOptions)
    {
        const auto options = SettingsFile::makeApplicationOptions();

        EXPECT_EQ (options.applicationName, "korvantix.app");
        EXPECT_EQ (options.folderName, "korvantix.app");
        EXPECT_EQ (options.filenameSuffix, "xml");
        EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
        EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
        EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
        EXPECT_FALSE (options.ignoreCaseOfKeyNames);
        EXPECT_FALSE (options.doNotSave);
        EXPECT_FALSE (options.commonToAllUsers);
        EXPECT_EQ (options.processLock, nullptr);
    }

    TEST_F (SettingsFileTest, WithoutAnApplicationNameNothingOpens)
    {
        // This object gets no setOptions call, unlike the fixture's own. Writes are dropped and
        // reads give an empty string, and close must cope with nothing being open.
        SettingsFile unnamed (path);

        EXPECT_EQ (unnamed.getPropertiesFile(), nullptr);
        unnamed.setValue ("a", "1");
        EXPECT_EQ (unnamed.getValue ("a"), "");
        unnamed.close();
        EXPECT_FALSE (path.exists());
    }

    TEST_F (SettingsFileTest, AChangeIsSavedAfterThreeSeconds)
    {
        const auto start = juce::Time::getMillisecondCounter();
        settings.setValue ("lastOpenFolder", "/home/me/Music");

        EXPECT_EQ (settings.getValue ("lastOpenFolder"), "/home/me/Music");
        EXPECT_FALSE (path.exists()) << "not written at once";

        // The save hangs on a timer, so the message loop has to run for it to happen; 30000 is the
        // longest wait in milliseconds.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return valueOnDisk ("lastOpenFolder") == "/home/me/Music"; }, 30000));
        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);

        // Not before the three seconds; a busy machine may run the timer late.
        EXPECT_GE (elapsed, 2900);
        EXPECT_LT (elapsed, 15000);
    }

    TEST_F (SettingsFileTest, ClosingAndDeletingWritePendingChangesAtOnce)
    {
        settings.setValue ("debugModeOn", "1");
        settings.close();
        EXPECT_EQ (valueOnDisk ("debugModeOn"), "1");

        // Reopened on the next use, with what the file holds.
        EXPECT_EQ (settings.getValue ("debugModeOn"), "1");

        {
            // The inner scope ends the object without a close, so the destructor has to write. The
            // fixture's settings has the same file open but no unsaved change.
            SettingsFile other (path);
            other.setOptions (SettingsFile::makeApplicationOptions());
            other.setValue ("show_more_recipes", "0");
        }

        EXPECT_EQ (valueOnDisk ("show_more_recipes"), "0");
    }

    TEST_F (SettingsFileTest, KeysAreCaseSensitive)
    {
        settings.setValue ("Key", "upper");
        settings.setValue ("key", "lower");

        EXPECT_EQ (settings.getValue ("Key"), "upper");
        EXPECT_EQ (settings.getValue ("key"), "lower");
        EXPECT_EQ (settings.getValue ("KEY"), "");
    }

    TEST_F (SettingsFileTest, RemovingAnAbsentOrEmptyKeyDoesNotRewriteTheFile)
    {
        settings.setValue ("recipe_package_hash", "abc");
        settings.close();
        ASSERT_EQ (settings.getValue ("recipe_package_hash"), "abc");   // open again

        // A rewrite would put the open file's values over this text.
        const juce::String sentinel ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"sentinel\" val=\"kept\"/></PROPERTIES>\n");
        ASSERT_TRUE (path.replaceWithText (sentinel));

        settings.removeValue ("missing");
        // Differs from the stored key in its first letter alone, which makes it another absent
        // key.
        settings.removeValue ("Recipe_package_hash");
        settings.removeValue ("");
        settings.close();

        EXPECT_EQ (valueOnDisk ("sentinel"), "kept");
        EXPECT_EQ (valueOnDisk ("recipe_package_hash"), "<absent>");
    }

    TEST_F (SettingsFileTest, RemovingAPresentKeyStartsTheSave)
    {
        settings.setValue ("userWindowPos", "10 10 600 400");
        settings.setValue ("lastOpenFolder", "/x");
        // Writes both values, so the reopened file starts with nothing unsaved and the flag
        // checked below reflects the removals alone.
        settings.close();

        settings.removeValue ("missing");
        settings.removeValue ("");
        ASSERT_NE (settings.getPropertiesFile(), nullptr);
        EXPECT_FALSE (settings.getPropertiesFile()->needsToBeSaved());

        settings.removeValue ("userWindowPos");
        EXPECT_TRUE (settings.getPropertiesFile()->needsToBeSaved());
        settings.close();

        EXPECT_EQ (valueOnDisk ("userWindowPos"), "<absent>");
        EXPECT_EQ (valueOnDisk ("lastOpenFolder"), "/x");
    }

    TEST_F (SettingsFileTest, AnEmptyKeyIsIgnored)
    {
        settings.setValue ("", "value");
        EXPECT_EQ (settings.getValue (""), "");
        EXPECT_FALSE (settings.getPropertiesFile()->needsToBeSaved());
    }
}
