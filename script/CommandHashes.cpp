/*
 * Converts the job's tool fingerprints to text and back, and keeps that text in one file. load has
 * to run before save: it fills commandHashes and sets commandHashesRead, and save refuses to write
 * while that flag is false. parse and format do no file work, so both directions share one line
 * format.
 */
#include "script/CommandHashes.h"

#include "platform/FileOperations.h"

#include "script/CoreJS_Api.h"

namespace CommandHashes
{
    namespace
    {
        // The table is replaced as a whole so that a failed write keeps the
        // old one.
        bool replaceFileContent (const juce::File& file, const juce::String& text)
        {
            // Also succeeds when the folder exists already; otherwise it is created along with its
            // parents.
            if (! file.getParentDirectory().createDirectory().wasOk())
                return false;

            // Held in a variable so that the data outlives the call, and so that the size counts
            // UTF-8 bytes rather than characters.
            const auto bytes = text.toStdString();
            return FileOperations::replaceWithData (file, bytes.data(), bytes.size()).wasOk();
        }
    }

    Table parse (const juce::String& text)
    {
        Table table;
        juce::StringArray lines;
        lines.addLines (text);

        for (auto& line : lines)
        {
            // "ab12,/opt/a,b/tool" gives "ab12" and "/opt/a,b/tool". A line without a comma has no
            // path and is dropped below.
            const auto comma = line.indexOfChar (',');
            const auto fingerprint = comma < 0 ? line : line.substring (0, comma);
            const auto path = comma < 0 ? juce::String() : line.substring (comma + 1);

            if (fingerprint.isNotEmpty() && path.isNotEmpty())
                table[path] = fingerprint;
        }

        return table;
    }

    juce::String format (const Table& table)
    {
        juce::String text;

        // Leaves out the entries parse would skip. The map is sorted by path, so equal tables give
        // equal text.
        for (auto& [path, fingerprint] : table)
            if (path.isNotEmpty() && fingerprint.isNotEmpty())
                text << fingerprint << "," << path << "\r\n";

        return text;
    }

    juce::File getTableFile (CoreJS_Api& api)
    {
        return FileOperations::childOf (api.applicationDataFolder(), fileName);
    }

    void load (CoreJS_Api& api)
    {
        const auto file = getTableFile (api);
        juce::MemoryBlock bytes;
        FileOperations::ReadProblem problem {};
        const auto read = FileOperations::readRegularFile (file, maxFileBytes, bytes, &problem);

        api.commandHashes = read.wasOk() ? parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize())) : Table();
        // A missing file counts as read: there are no lines to lose, and the first save may create
        // it.
        api.commandHashesRead = read.wasOk() || problem == FileOperations::ReadProblem::missing;

        if (! api.commandHashesRead)
            api.logLine ("the tool fingerprints in " + file.getFullPathName() + " cannot be used: it " + read.getErrorMessage());
    }

    bool save (CoreJS_Api& api)
    {
        const auto file = getTableFile (api);

        // Written over a table that was never read, the other tools' lines
        // would be lost, and each of them would pass as new at its next run.
        if (! api.commandHashesRead)
        {
            api.logLine ("the tool fingerprints are not written to " + file.getFullPathName() + ": it could not be read");
            return false;
        }

        // Without a data folder the file object is empty; nothing is written then, and the log
        // gives the bare file name.
        if (file != juce::File() && replaceFileContent (file, format (api.commandHashes)))
            return true;

        api.logLine ("could not write the tool fingerprints to " + (file != juce::File() ? file.getFullPathName() : juce::String (fileName)));
        return false;
    }
}
