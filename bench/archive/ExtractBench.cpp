// An archive of many small entries, extracted by the "unzipfile" native as a
// recipe calls it (through the script host, every entry judged by the run's
// file boundary) into the run's own output folder where the program really
// has it, <home>/.config/korvantix.app_data/output/<name>/, and by Debian's
// unzip into a folder beside it, in the same rounds. An extraction's time is
// mostly the file system's, and a wait for the disk costs no CPU: the times
// are wall-clock seconds (CPU seconds beside them), the best of the rounds,
// which alternate so that a busy moment of the machine hits both alike.
// Prints the times and the ratio; exits with 1 when the native takes more
// than 3 times unzip's time, or extracts less than the archive holds. Without
// unzip the comparison is skipped, and says so.
//
// Run by hand from build/bench/:  korvantix_bench_archive [entries] [rounds]
// (100,000 entries and 3 rounds unless given). The archive is made by
// python3's zipfile, as the tests make theirs.

#include "bench/support/RunFolders.h"
#include "bench/support/ToolRuns.h"
#include "platform/FileOperations.h"
#include "platform/FolderWalk.h"
#include "script/CoreJS.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    constexpr double targetRatio = 3.0;

    // Deflated text of a few hundred bytes each, a thousand to a folder.
    const char* const makeArchive =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for i in range(int(sys.argv[2])):\n"
        "        z.writestr('d%03d/e%06d.txt' % (i // 1000, i), ('entry %d of the archive; ' % i) * (8 + i % 24))\n";

    struct Times
    {
        double wall = 1.0e300, cpu = 1.0e300;

        void keepBest (double wallSeconds, double cpuSeconds)
        {
            wall = std::min (wall, wallSeconds);
            cpu = std::min (cpu, cpuSeconds);
        }
    };

    /** The files below the folder, hidden ones (a temporary file left) too. */
    int filesBelow (const juce::File& folder)
    {
        int files = 0;
        FolderWalk::walk (folder, {}, [&] (const FolderWalk::Entry& entry) { files += entry.isRegularFile ? 1 : 0; });
        return files;
    }
}

int main (int argc, char** argv)
{
    const int entries = argc > 1 ? std::max (1, std::atoi (argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 3;

    // The run's folders where the program really has them.
    bench::RunFolders folders ("kx-bench-archive");
    const auto& output = folders.output;
    const auto archive = folders.place.getChildFile ("many.zip");

    std::printf ("making an archive of %d entries...\n", entries);

    if (bench::timeTool ({ "python3", "-c", makeArchive, archive.getFullPathName().toStdString(), std::to_string (entries) }).wall < 0)
    {
        std::printf ("python3 cannot make the archive\n");
        return 2;
    }

    std::printf ("  %.1f MB\n", (double) archive.getSize() / 1.0e6);

    const auto unzipFound = ! bench::findTool ("unzip").empty();

    if (! unzipFound)
        std::printf ("unzip is not installed (Debian's package \"unzip\"): the comparison is skipped\n");

    CoreJS job ("header={\n\"title\": \"archive bench\"\n};\r\n"
                "function unzipInto(zip, folder) { return api.call(callptr, apiptr, 'unzipfile', zip, folder, true); }\r\n"
                "function main() { }\r\n",
                folders.asJson(), "{}", R"({"flavour": true})", 1, false, "main");
    job.apiState.appListeners.add (&folders.application);
    job.runJob();

    Times native, unzip;
    bool complete = true;

    for (int round = 0; round < rounds; ++round)
    {
        const auto nativeTarget = output.getChildFile ("round-" + juce::String (round));
        const auto cpuBefore = bench::cpuSeconds (RUSAGE_SELF);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::var answer;
        job.evaluate ("unzipInto(" + juce::JSON::toString (archive.getFullPathName()) + ", "
                      + juce::JSON::toString (nativeTarget.getFullPathName()) + ")", answer);
        native.keepBest ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, bench::cpuSeconds (RUSAGE_SELF) - cpuBefore);

        const auto extracted = filesBelow (nativeTarget);

        if (answer.toString().isNotEmpty() || extracted != entries)
        {
            std::printf ("the native extracted %d of %d entries: %s\n", extracted, entries, answer.toString().toRawUTF8());
            complete = false;
        }

        FileOperations::deleteWithoutFollowing (nativeTarget);

        if (unzipFound)
        {
            const auto unzipTarget = folders.place.getChildFile ("unzip-" + juce::String (round));
            const auto ran = bench::timeTool ({ "unzip", "-q", "-o", archive.getFullPathName().toStdString(),
                                                "-d", unzipTarget.getFullPathName().toStdString() });

            if (ran.wall < 0)
                std::printf ("unzip failed\n");
            else
                unzip.keepBest (ran.wall, ran.cpu);

            FileOperations::deleteWithoutFollowing (unzipTarget);
        }
    }

    std::printf ("%d entries, best of %d rounds:\n", entries, rounds);
    std::printf ("  unzipfile native  %8.2f s (%.2f CPU s), %.0f entries a second\n", native.wall, native.cpu, entries / native.wall);

    if (! unzipFound || unzip.wall > 1.0e299)
    {
        std::printf ("  unzip             not measured: no comparison\n");
        return complete ? 0 : 1;
    }

    const auto ratio = native.wall / unzip.wall;
    std::printf ("  unzip             %8.2f s (%.2f CPU s), %.0f entries a second\n", unzip.wall, unzip.cpu, entries / unzip.wall);
    std::printf ("  ratio %.2f (target: at most %.1f)\n", ratio, targetRatio);
    return complete && ratio <= targetRatio ? 0 : 1;
}
