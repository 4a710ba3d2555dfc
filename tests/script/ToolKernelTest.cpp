// What the kernel keeps from a tool that a recipe was allowed to run, beyond
// the paths it may write: the devices (a loop device over an image file
// stands for a disk), signals to the program, the flags only root may set,
// the capabilities of a program run as root, and the program's hand-over of
// a later start's command line. The probe is started through "cmd", as a
// recipe starts a tool.

#include "ScriptTestSupport.h"

#include "platform/Landlock.h"
#include "platform/SingleInstance.h"
#include "support/CommandRunner.h"
#include "support/ReceivedCommandLines.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace script_testing;

namespace
{
    /** A loop device over an image file, where the machine lets the test
        make one; detached again at the end. */
    class LoopDevice
    {
    public:
        explicit LoopDevice (const juce::File& image)
        {
            if (! testing_support::isOnPath ("losetup"))
            {
                problem = "losetup is not installed";
                return;
            }

            const auto made = testing_support::runCommand ({ "losetup", "--find", "--show", image.getFullPathName() });
            device = made.output.trim();

            if (made.exitCode != 0 || ! device.startsWith ("/dev/loop"))
            {
                problem = "no loop device can be set up here: " + made.errors.trim();
                device = {};
            }
        }

        ~LoopDevice()
        {
            if (device.isNotEmpty())
                testing_support::runCommand ({ "losetup", "--detach", device });
        }

        juce::String device, problem;
    };

    /** The bits of the capabilities a tool of a root program must not keep. */
    constexpr juce::uint64 powersPastTheConfinement = (1ull << CAP_LINUX_IMMUTABLE) | (1ull << CAP_MKNOD) | (1ull << CAP_SYS_ADMIN)
                                                    | (1ull << CAP_SYS_RAWIO) | (1ull << CAP_SYS_MODULE) | (1ull << CAP_SYS_PTRACE)
                                                    | (1ull << CAP_SYS_BOOT) | (1ull << CAP_SYS_TIME);

    class ToolKernelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (const auto& folder : { output, temp, data.getChildFile ("content/test"), data.getChildFile ("bin"), data.getChildFile ("recipes") })
                ASSERT_TRUE (folder.createDirectory().wasOk());

            ASSERT_TRUE (store.replaceWithText ("{}"));

            RunOptions options;
            options.permissionPreset = 1;
            options.folders = "{\"home\": \"" + home.getHome().getChildFile ("Documents").getFullPathName()
                              + "\", \"recipes\": \"" + data.getChildFile ("recipes").getFullPathName()
                              + "\", \"output\": \"" + output.getFullPathName() + "\", \"content\": \"" + data.getChildFile ("content/test").getFullPathName()
                              + "\", \"temp\": \"" + temp.getFullPathName() + "\", \"bin\": \"" + data.getChildFile ("bin").getFullPathName() + "\"}";
            run = std::make_unique<ScriptRun> ("function main() { }", options);
            run->app.dataFolder = data.getFullPathName();
            run->app.setStoreEntry ("allowed_apps", "probe", KORVANTIX_KERNEL_PROBE);
            run->run();
        }

        /** The probe's answer to the steps, started through "cmd" on a thread of
            its own like the job's worker. */
        juce::String probe (const juce::StringArray& steps)
        {
            juce::Array<juce::var> list;

            for (auto& step : steps)
                list.add (step);

            return std::async (std::launch::async, [&] { return run->call ("cmd", { "probe", list }); }).get().toString();
        }

        testing_support::TemporaryHome home;
        testing_support::TemporaryFolder place;
        const juce::File data = home.getDataFolder();
        const juce::File store = data.getChildFile ("allowed_folders.json");
        const juce::File output = data.getChildFile ("output/test");
        const juce::File temp = data.getChildFile ("temp/test");
        std::unique_ptr<ScriptRun> run;
    };

    juce::uint64 capabilitySet (const juce::String& answer, const char* name)
    {
        const auto value = answer.fromFirstOccurrenceOf (juce::String (" ") + name + ":", false, false).upToFirstOccurrenceOf (" ", false, false);
        return (juce::uint64) value.trim().getHexValue64();
    }
}

TEST_F (ToolKernelTest, AToolWritesOnlyTheHarmlessDevicesAndMakesNoDeviceNode)
{
    if (Landlock::kernelAbi() < 3)
        GTEST_SKIP() << "the kernel's Landlock is older than ABI 3: devices are not confined here";

    // A disk stand-in of a known pattern: a loop device reads and writes it.
    const auto image = place.getChildFile ("disk.img");
    juce::MemoryBlock pattern (64 * 1024);

    for (size_t i = 0; i < pattern.getSize(); ++i)
        pattern[i] = (char) (i * 7);

    ASSERT_TRUE (image.replaceWithData (pattern.getData(), pattern.getSize()));
    LoopDevice loop (image);

    if (loop.device.isEmpty())
        GTEST_SKIP() << loop.problem;

    const auto node = output.getChildFile ("disk");
    const auto inDev = juce::File ("/dev").getNonexistentChildFile ("kx-probe", {}, false);
    const auto inShm = juce::File ("/dev/shm").getNonexistentChildFile ("kx-probe", {}, false);

    struct Case { const char* name; juce::StringArray steps; juce::String answer; };
    const Case cases[] {
        { "a block node in the run's output folder", { "block-node", node.getFullPathName(), loop.device }, "block-node failed: Permission denied" },
        { "the loop device itself",                  { "write-device", loop.device },                         "write-device failed: Permission denied" },
        { "a new file in /dev",                      { "make", inDev.getFullPathName() },                     "make failed: Permission denied" },
        { "/dev/null",                               { "write-device", "/dev/null" },                         "write-device: written" },
        { "/dev/zero",                               { "write-device", "/dev/zero" },                         "write-device: written" },
        { "/dev/urandom",                            { "write-device", "/dev/urandom" },                      "write-device: written" },
        // Refused by the device, not by the confinement.
        { "/dev/full",                               { "write-device", "/dev/full" },                         "write-device failed: No space left on device" },
        { "a new file in /dev/shm",                  { "make", inShm.getFullPathName() },                     "make: made" },
        // A tool that names its own output as a file, as "-o /dev/stdout" does.
        { "/dev/stdout",                             { "write-device", "/dev/stdout" },                       "written by a toolwrite-device: written" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (probe (c.steps), c.answer + "\n");
    }

    EXPECT_FALSE (node.exists());
    EXPECT_FALSE (inDev.exists());
    inDev.deleteFile();
    inShm.deleteFile();

    // Detached first, so that a write that got through has reached the image.
    testing_support::runCommand ({ "losetup", "--detach", loop.device });
    loop.device = {};
    juce::MemoryBlock after;
    ASSERT_TRUE (image.loadFileAsData (after));
    EXPECT_TRUE (after == pattern) << "the image was written through the loop device";
}

TEST_F (ToolKernelTest, AToolCannotSignalTheProgram)
{
    if (Landlock::kernelAbi() < 6)
        GTEST_SKIP() << "the kernel's Landlock is older than ABI 6: it has no signal scope";

    // The probe continues its parent whatever became of the stop, so the
    // test process is never left stopped, also where the stop got through.
    EXPECT_EQ (probe ({ "stop-parent" }), "stop-parent: stop Operation not permitted cont Operation not permitted\n");
}

TEST_F (ToolKernelTest, AToolOfARootProgramRunsWithoutThePowersPastItsConfinement)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the program does not run as root here";

    // The file system must take the flag at all: set and cleared by the test itself.
    const auto mine = output.getChildFile ("mine.wav");
    ASSERT_TRUE (mine.replaceWithText ("mine"));
    {
        const auto fd = ::open (mine.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        int flags = 0, immutable = 0;
        const auto takesFlags = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0
                             && (immutable = flags | FS_IMMUTABLE_FL, ::ioctl (fd, FS_IOC_SETFLAGS, &immutable) == 0);
        ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        ::close (fd);

        if (! takesFlags)
            GTEST_SKIP() << "the file system of " << output.getFullPathName() << " has no immutable flag";
    }

    // A store, and a file of the run's own (the probe takes the flag off again
    // where it could set it).
    EXPECT_EQ (probe ({ "immutable", store.getFullPathName(), "immutable", mine.getFullPathName() }),
               "immutable failed: Operation not permitted\nimmutable failed: Operation not permitted\n");

    // Every set is without them; the tool keeps the rest of root's rights
    // (it reads any file, as designed).
    const auto answer = probe ({ "capabilities" });

    for (const auto* set : { "inh", "prm", "eff", "bnd", "amb" })
        EXPECT_EQ (capabilitySet (answer, set) & powersPastTheConfinement, 0u) << set << " in " << answer;

    EXPECT_NE (capabilitySet (answer, "eff") & (1ull << CAP_DAC_READ_SEARCH), 0u) << answer;
    EXPECT_NE (capabilitySet (answer, "bnd") & (1ull << CAP_DAC_OVERRIDE), 0u) << answer;
}

TEST_F (ToolKernelTest, AToolCannotHandTheProgramACommandLine)
{
    if (Landlock::kernelAbi() < 6)
        GTEST_SKIP() << "the kernel's Landlock is older than ABI 6: it has no abstract-socket scope";

    testing_support::ReceivedCommandLines received;
    SingleInstanceChannel program (SingleInstanceChannel::dataFolderLock (data));
    ASSERT_EQ (program.start ("", received.receiver()), SingleInstanceChannel::Role::primary);

    const auto recipe = place.getChildFile ("second.recipe"), item = place.getChildFile ("somefile.txt");
    const auto commandLine = "\"" + recipe.getFullPathName() + "\" \"" + item.getFullPathName() + "\" -run";
    // Known to a tool as well: the data folder's lock, which it may read,
    // holds the name, and /proc/net/unix lists it.
    const auto address = program.getSocketAddress();

    EXPECT_EQ (probe ({ "handover", address, commandLine }), "handover failed: Operation not permitted\n");
    EXPECT_TRUE (received.get().isEmpty()) << received.get().joinIntoString ("\n");

    // The user's own later start still hands its command line over.
    SingleInstanceChannel later (SingleInstanceChannel::dataFolderLock (data));
    EXPECT_EQ (later.start (commandLine, {}), SingleInstanceChannel::Role::secondary);
    EXPECT_TRUE (later.wasDelivered()) << later.getLastError();
    EXPECT_EQ (received.get(), juce::StringArray (commandLine));
}
