/*
 * Judges a writer's target through the shared Check, passes any refusal to the guard's record or
 * report, and hands back an opened Place to write through. Judgement comes in two stages: first
 * the path, then the folder really opened, so a Place that is open has passed the second stage
 * even when the caller did the first. A refusal and a plain failure to open both come back as a
 * Place that is not open, but only the refusal is told.
 */
#include "platform/FileBoundary.h"

#include <cerrno>
#include <cstring>

namespace FileBoundary
{
    void RefusalRecord::add (Refusal refusal)
    {
        const std::lock_guard<std::mutex> adding (lock);
        refusals.push_back (std::move (refusal));
    }

    // Swapping the list for an empty one under the lock means a refusal added meanwhile lands in
    // the next take, neither lost nor given twice.
    std::vector<Refusal> RefusalRecord::take()
    {
        const std::lock_guard<std::mutex> taking (lock);
        return std::exchange (refusals, {});
    }

    //==============================================================================
    Guard::Guard (std::shared_ptr<const Check> checkToUse, Report reportToUse)
        : check (std::move (checkToUse)), report (std::move (reportToUse))
    {
    }

    // Each constructor fills one of the two sinks and leaves the other null, which is why told
    // tests both.
    Guard::Guard (std::shared_ptr<const Check> checkToUse, std::shared_ptr<RefusalRecord> recordToUse, juce::String whoAsks)
        : check (std::move (checkToUse)), record (std::move (recordToUse)), who (std::move (whoAsks))
    {
    }

    // The funnel for the guard's judgements: an empty reason means allowed and passes through
    // untold, so callers can wrap a check's answer directly and still test the result.
    juce::String Guard::told (const juce::File& target, juce::String reason) const
    {
        if (reason.isNotEmpty())
        {
            if (record != nullptr)
                record->add ({ who, target.getFullPathName(), reason });

            if (report != nullptr)
                report (target.getFullPathName(), reason);
        }

        return reason;
    }

    void Guard::tell (const juce::File& target, const juce::String& reason) const
    {
        told (target, reason);
    }

    // Only builds the failed Place. The reason was already told by whoever found it, so telling it
    // here would record it twice.
    FileOperations::Place Guard::refused (const juce::File& target, const juce::String& reason) const
    {
        return FileOperations::Place (juce::Result::fail ("refused " + target.getFullPathName() + ": " + reason), reason);
    }

    juce::String Guard::refusal (const juce::File& target, Change change) const
    {
        return told (target, check->refusal (target, change));
    }

    // The target serves only to name the refusal; the judgement rests on the descriptor and the
    // relative path below it.
    juce::String Guard::refusalInFolder (int folderFd, const juce::String& below, const juce::File& target, Change change,
                                         const juce::File& openedAs) const
    {
        return told (target, check->refusalInFolder (folderFd, below, change, openedAs));
    }

    juce::String Guard::refusalOfOpenedFile (int fd, const juce::File& target) const
    {
        return told (target, check->refusalOfOpenedFile (fd));
    }

    juce::String Guard::refusalOfLink (const juce::File& at, const juce::String& linkText) const
    {
        return told (at, check->refusalOfLink (at, linkText));
    }

    // A refusal is told under the source's path, even when the target end is what caused it.
    juce::String Guard::refusalOfMove (const juce::File& source, const juce::File& target) const
    {
        return told (source, check->refusalOfMove (source, target));
    }

    FileOperations::Place Guard::open (const juce::File& target, Change change, bool makeWay) const
    {
        if (const auto reason = refusal (target, change); reason.isNotEmpty())
            return refused (target, reason);

        return openFolder (target, change, makeWay);
    }

    FileOperations::Place Guard::openToReplace (const juce::File& target, bool makeWay) const
    {
        if (const auto reason = refusal (target, Change::write); reason.isNotEmpty())
            return refused (target, reason);

        // Judged as a removal although the path was judged as a write: the new file displaces
        // whatever stands at the name.
        return openFolder (target, Change::remove, makeWay);
    }

    // A target without a file name, such as "/", skips the first route and goes straight to
    // openPlace.
    FileOperations::Place Guard::openFolder (const juce::File& target, Change change, bool makeWay) const
    {
        // Most targets lie in one of the run's folders, where opening the
        // folder beneath it places it as well; any other is opened by its
        // path and placed by what it is.
        if (std::string placed; target.getFileName().isNotEmpty())
        {
            int error = 0;
            const int fd = check->openBeneathStart (target.getParentDirectory(), placed, error);

            // A folder missing there, with no link before it, is missing by
            // any other way too.
            if (fd < 0 && error == ENOENT && ! makeWay)
            {
                FileOperations::Place missing (juce::Result::fail ("cannot open the folder of " + target.getFullPathName()
                                                                   + ": " + juce::String (std::strerror (error))));
                // The error code is kept so that a caller can tell a missing folder from other
                // failures; nothing is told, as this is no refusal. With makeWay the code goes on
                // to openPlace instead, which lists the missing folders.
                missing.error = error;
                return missing;
            }

            if (fd >= 0)
            {
                FileOperations::Place place;
                place.entry = target;
                place.name = target.getFileName().toStdString();
                place.folderFd = fd;

                // The folder's place is already known from opening it, so refusalInPlace spares
                // the walk up that refusalInFolder would make. Calling the check directly bypasses
                // the guard's own wrappers, hence the explicit told.
                if (const auto reason = told (target, check->refusalInPlace (fd, placed, target.getFileName(), change)); reason.isNotEmpty())
                    return refused (target, reason);

                return place;
            }
        }

        auto place = FileOperations::openPlace (target, makeWay);

        if (! place.isOpen())
            return place;

        // The folders still to be made are judged with the entry, below the
        // folder that is really there.
        juce::StringArray below;
        auto opened = target.getParentDirectory();

        // For /w/a/b/f.txt with a and b missing, below becomes "a/b/f.txt" and opened climbs two
        // steps from /w/a/b to /w, the folder that folderFd stands for. The two must stay in step,
        // or the check would be given a wrong name for the descriptor.
        for (const auto& name : place.missing)
        {
            below.add (juce::String::fromUTF8 (name.data(), (int) name.size()));
            opened = opened.getParentDirectory();
        }

        below.add (target.getFileName());

        if (const auto reason = refusalInFolder (place.folderFd, below.joinIntoString ("/"), target, change, opened); reason.isNotEmpty())
            return refused (target, reason);

        return place;
    }

    FileOperations::Place Guard::openFileToAppend (const juce::File& target) const
    {
        auto place = open (target, Change::write);

        if (! place.isOpen())
            return place;

        // The look must succeed before the next step, which judges the file by place.fileFd.
        if (auto looked = FileOperations::lookAtFile (place); looked.failed())
            return FileOperations::Place (looked);

        if (const auto reason = refusalOfOpenedFile (place.fileFd, target); reason.isNotEmpty())
            return refused (target, reason);

        return place;
    }

    // Without a guard nothing is judged here, so the change argument has no effect then.
    FileOperations::Place openFolder (const Guard* guard, const juce::File& target, Change change, bool makeWay)
    {
        return guard != nullptr ? guard->openFolder (target, change, makeWay) : FileOperations::openPlace (target, makeWay);
    }
}
