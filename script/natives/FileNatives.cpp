#include "script/natives/FileNatives.h"

#include "app/Base64.h"
#include "script/natives/ArchiveExtractor.h"
#include "script/natives/StoppableStream.h"
#include "platform/FileOperations.h"
#include "platform/FolderWalk.h"
#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"

#include <KorvantixJuceFixes.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileNatives
{
    namespace
    {
        // lstat: a link counts as something there, even when it dangles.
        bool entryExists (const juce::File& file)
        {
            struct stat info {};
            return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
        }

        using FileOperations::isRegularFile;

        using FileBoundary::Change;
        using FileOperations::Place;

        // Every writing, moving, creating or deleting native hands its
        // target to the run's guard, which judges it and opens it; the file
        // layer then changes it through what the guard opened. The run logs
        // what the guard refused.
        FileBoundary::Guard guardOf (CoreJS_Api& api, const NativeArguments& args)
        {
            return api.guardFor (native::nameOf (args));
        }

        // What stands at a place's name, looked at in the folder it opened.
        bool existsIn (const Place& place)
        {
            struct stat info {};
            return ::fstatat (place.folderFd, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        }

        bool isFolderIn (const Place& place)
        {
            struct stat info {};
            return ::fstatat (place.folderFd, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode);
        }

        bool tooLargeToRead (CoreJS_Api& api, const NativeArguments& args, const juce::File& file)
        {
            if (file.getSize() <= maxReadBytes)
                return false;

            api.logLine (native::nameOf (args) + ": " + file.getFullPathName() + " is larger than "
                         + juce::File::descriptionOfSizeInBytes (maxReadBytes) + " and was not read");
            return true;
        }

        // A write the system refused (a full disk, a lost device) names the
        // file and the system's reason; the recipe gets false.
        bool reportWrite (CoreJS_Api& api, const NativeArguments& args, const juce::File& file, const juce::Result& result)
        {
            if (result.failed())
                api.logLine (native::nameOf (args) + ": " + file.getFullPathName() + " was not written: " + result.getErrorMessage());

            return result.wasOk();
        }

        // The 32 characters Windows-1252 puts where Latin-1 has controls.
        constexpr juce::juce_wchar windows1252High[32] {
            0x20ac, 0x81,   0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
            0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8d,   0x017d, 0x8f,
            0x90,   0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
            0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x9d,   0x017e, 0x0178 };

        juce::String decodeText (const juce::MemoryBlock& bytes)
        {
            const auto* data = static_cast<const char*> (bytes.getData());
            const auto size = bytes.getSize();

            if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
                              || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data)))
                return juce::String::createStringFromData (data, (int) size);

            if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
                return juce::String::fromUTF8 (data + 3, (int) size - 3);

            if (juce::CharPointer_UTF8::isValidString (data, (int) size))
                return juce::String::fromUTF8 (data, (int) size);

            // Into one buffer, made a text once: appending to a juce::String
            // measures the whole text at every character.
            juce::MemoryOutputStream text (size * 2 + 1);

            for (size_t i = 0; i < size; ++i)
            {
                const auto byte = (unsigned char) data[i];

                if (byte == 0)
                    continue;   // a text holds no zero character

                text.appendUTF8Char (byte >= 0x80 && byte < 0xa0 ? windows1252High[byte - 0x80] : (juce::juce_wchar) byte);
            }

            return text.toUTF8();
        }

        // UTF-8 with every line feed that does not follow a carriage return
        // written as CR LF.
        juce::MemoryBlock textBytes (const juce::String& text)
        {
            juce::MemoryOutputStream out;
            const auto* utf8 = text.toRawUTF8();
            const auto size = text.getNumBytesAsUTF8();

            for (size_t i = 0; i < size; ++i)
            {
                if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
                    out.writeByte ('\r');

                out.writeByte (utf8[i]);
            }

            return out.getMemoryBlock();
        }

        bool readWhole (const juce::File& file, juce::MemoryBlock& bytes)
        {
            juce::FileInputStream in (file);
            return in.openedOk() && in.readIntoMemoryBlock (bytes) == (size_t) file.getSize();
        }

        // The text without ASCII blanks, when it is base64 (standard
        // alphabet, '=' padding only at the end); else nothing.
        std::optional<std::string> strictBase64 (const juce::String& text)
        {
            std::string compact;

            for (auto c : text)
            {
                if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                    continue;

                if (c > 127)
                    return {};

                compact += (char) c;
            }

            const auto pad = compact.find ('=');
            const auto body = pad == std::string::npos ? compact.size() : pad;

            for (size_t i = 0; i < body; ++i)
                if (! (std::isalnum ((unsigned char) compact[i]) || compact[i] == '+' || compact[i] == '/'))
                    return {};

            if (pad != std::string::npos)
            {
                if (compact.size() - pad > 2 || compact.find_first_not_of ('=', pad) != std::string::npos
                    || compact.size() % 4 != 0)
                    return {};
            }
            else if (compact.size() % 4 == 1)
            {
                return {};
            }

            return compact;
        }

        bool matchesPattern (const juce::String& name, const juce::String& pattern)
        {
            // Greedy with one back-up point for the last '*': linear for
            // patterns with one star, at most name × pattern otherwise.
            auto n = name.getCharPointer(), p = pattern.getCharPointer();
            auto nameAfterStar = n;
            auto patternAfterStar = p;
            bool haveStar = false;

            for (;;)
            {
                if (! p.isEmpty() && *p == '*')
                {
                    ++p;
                    haveStar = true;
                    patternAfterStar = p;
                    nameAfterStar = n;
                    continue;
                }

                if (n.isEmpty())
                    return p.isEmpty();

                if (! p.isEmpty() && (*p == '?' || juce::CharacterFunctions::toLowerCase (*p)
                                                       == juce::CharacterFunctions::toLowerCase (*n)))
                {
                    ++p;
                    ++n;
                    continue;
                }

                if (! haveStar)
                    return false;

                ++nameAfterStar;
                n = nameAfterStar;
                p = patternAfterStar;
            }
        }
    }

    juce::File pathArgument (const NativeArguments& args, int n)
    {
        return recipePathFile (native::argText (args, n));
    }

    bool matchesFilePattern (const juce::String& name, const juce::String& patterns)
    {
        for (const auto& pattern : juce::StringArray::fromTokens (patterns, ";,", {}))
            if (pattern.trim().isNotEmpty() && matchesPattern (name, pattern.trim()))
                return true;

        return false;
    }

    //==============================================================================
    juce::var findfile (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto folder = pathArgument (args, 0);

        if (folder == juce::File() || ! folder.exists())
            return false;

        // Links to folders are listed but never entered: a search stays in
        // the tree it was given.
        FolderWalk::Options options;
        options.links = FolderWalk::Links::listOnly;
        options.shouldStop = api.stopCheck();

        const auto patterns = native::argText (args, 1);
        korvantix::juce_fixes::LimitedArray found;

        FolderWalk::walk (folder, options, [&] (const FolderWalk::Entry& entry)
        {
            if (matchesFilePattern (entry.name, patterns))
                found.add (entry.file.getFullPathName());
        });

        return found.take();
    }

    juce::var unzipfile (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto zip = pathArgument (args, 0);
        const auto folder = pathArgument (args, 1);
        const auto overwrite = native::argBool (args, 2);
        const auto guard = guardOf (api, args);

        if (folder != juce::File())
        {
            auto place = guard.open (folder, Change::write, true);

            if (place.refusal.isNotEmpty())
                return "Refused target folder " + folder.getFullPathName() + ": " + place.refusal;

            if (place.isOpen())
                (void) FileOperations::makeFolder (place);
        }

        if (zip == juce::File() || ! zip.existsAsFile())
            return "not enough args";

        // A FIFO would block the worker in the open, beyond Cancel's reach.
        if (! FileOperations::isRegularFile (zip))
            return "The file is not a ZIP archive: " + zip.getFullPathName();

        if (folder == juce::File() || ! folder.isDirectory())
            return "Failed to create target folder: " + folder.getFullPathName();

        ArchiveExtractor::Limits limits;
        limits.refuseTarget = [&] (const juce::File& target) { return guard.refusal (target, Change::write); };
        limits.guard = &guard;
        limits.shouldStop = api.stopCheck();
        return ArchiveExtractor::extractFile (zip, folder, overwrite, limits);
    }

    juce::var getFileBytes (CoreJS_Api&, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);
        return file.existsAsFile() ? file.getSize() : (juce::int64) 0;
    }

    juce::var getPathInfo (CoreJS_Api&, const NativeArguments& args)
    {
        auto* info = new juce::DynamicObject();
        juce::var result (info);
        const auto text = recipePathText (native::argText (args, 0));

        if (text.startsWithChar ('/'))
        {
            const auto file = recipePathFile (text);
            const auto path = file.getFullPathName();
            const auto slash = path.lastIndexOfChar ('/');
            const auto name = path.substring (slash + 1);
            const auto dot = name.lastIndexOfChar ('.');

            info->setProperty ("folder", slash == 0 ? juce::String ("/") : path.substring (0, slash));
            info->setProperty ("filename", name);
            info->setProperty ("path", path);
            info->setProperty ("ext", dot >= 0 ? name.substring (dot + 1) : juce::String());
            info->setProperty ("basename", dot > 0 ? name.substring (0, dot) : name);
            info->setProperty ("isfile", file.existsAsFile());
        }

        info->setProperty ("sep", "/");
        return result;
    }

    juce::var readfile (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);
        juce::MemoryBlock bytes;

        if (! isRegularFile (file) || tooLargeToRead (api, args, file) || ! readWhole (file, bytes))
            return juce::String();

        return decodeText (bytes);
    }

    juce::var readfilebase64 (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);
        juce::MemoryBlock bytes;

        if (! isRegularFile (file) || tooLargeToRead (api, args, file) || ! readWhole (file, bytes))
            return juce::String();

        return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    }

    juce::var writefile (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);
        const auto bytes = textBytes (native::argText (args, 1));

        if (file == juce::File())
            return false;

        auto place = guardOf (api, args).openToReplace (file, true);
        return place.isOpen() && reportWrite (api, args, file, FileOperations::replaceWithData (place, bytes.getData(), bytes.getSize()));
    }

    juce::var appendfile (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);
        const auto bytes = textBytes (native::argText (args, 1));

        if (file == juce::File())
            return false;

        const auto guard = guardOf (api, args);

        // A new file in a folder that is there; no folder is made here.
        if (! entryExists (file))
        {
            auto place = guard.openToReplace (file);
            return place.isOpen() && reportWrite (api, args, file, FileOperations::replaceWithData (place, bytes.getData(), bytes.getSize()));
        }

        // The file itself, also one a link there leads to, is judged as it
        // was opened: only a regular file, never a FIFO that would block the
        // worker in the open nor a device that never ends.
        const auto place = guard.openFileToAppend (file);
        return place.isOpen() && reportWrite (api, args, file, FileOperations::appendData (place, bytes.getData(), bytes.getSize()));
    }

    juce::var writefilebase64 (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);

        if (file == juce::File())
            return false;

        const auto text = strictBase64 (native::argText (args, 1));

        if (! text.has_value())
        {
            api.logLine ("writefilebase64: the text is not base64; " + file.getFullPathName() + " was not written");
            return false;
        }

        const auto bytes = base64Decode (*text);
        const auto guard = guardOf (api, args);

        // Empty data deletes the file, never a folder and what it holds.
        if (bytes.empty())
        {
            const auto place = guard.open (file, Change::remove);

            if (! place.isOpen())
                return place.refusal.isEmpty() && (place.error == ENOENT || place.error == ENOTDIR);

            if (isFolderIn (place))
            {
                api.logLine (native::nameOf (args) + ": " + file.getFullPathName() + " is a folder; empty data deletes a file only");
                return false;
            }

            return ! existsIn (place) || FileOperations::removeEntry (place).wasOk();
        }

        auto place = guard.openToReplace (file, true);
        return place.isOpen() && reportWrite (api, args, file, FileOperations::replaceWithData (place, bytes.data(), bytes.size()));
    }

    juce::var deletefile (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);

        if (file == juce::File())
            return false;

        // Nothing there fails as a removal.
        const auto place = guardOf (api, args).open (file, Change::remove);
        return place.isOpen() && FileOperations::removeEntry (place).wasOk();
    }

    juce::var copyfile (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto source = pathArgument (args, 0);
        const auto target = pathArgument (args, 1);

        if (source == juce::File() || target == juce::File() || ! source.exists()
            || ! target.getParentDirectory().isDirectory())
            return false;

        if (source == target || FileOperations::isSameFile (source, target))
            return true;

        // Checked before the source is opened: a FIFO would block the worker there.
        if (! FileOperations::isRegularFile (source))
            return false;

        auto place = guardOf (api, args).openToReplace (target);

        if (! place.isOpen())
            return false;

        // An empty folder in the way goes; a full one stays and the copy fails.
        if (isFolderIn (place) && FileOperations::removeEntry (place).failed())
            return false;

        return reportWrite (api, args, target, FileOperations::copyFile (source, place, api.stopCheck()));
    }

    juce::var renamefile (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto source = pathArgument (args, 0);
        const auto target = pathArgument (args, 1);

        if (source == juce::File() || target == juce::File())
            return false;

        // Both ends judged and opened; what the move carries is judged where
        // it will stand, and the move is made between the two folders opened.
        const auto guard = guardOf (api, args);
        auto from = guard.open (source, Change::remove);

        if (! from.isOpen())
            return false;

        auto to = guard.open (target, Change::remove);

        if (! to.isOpen() || ! existsIn (from) || existsIn (to) || guard.refusalOfMove (source, target).isNotEmpty())
            return false;

        return FileOperations::moveWithoutReplacing (from, to, api.stopCheck()).wasOk();
    }

    juce::var fileWritable (CoreJS_Api&, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);
        return file == juce::File() || ! FileOperations::isReadOnly (file);
    }

    juce::var deletefolder (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto folder = pathArgument (args, 0);

        if (folder == juce::File())
            return false;

        const auto guard = guardOf (api, args);
        const auto place = guard.open (folder, Change::remove);

        if (! place.isOpen() || ! existsIn (place))
            return false;

        // Each folder is judged before it is entered: what must stay is
        // left whole, and said.
        std::vector<FileOperations::Stop> stops;
        const auto deleted = FileOperations::deleteWithoutFollowing (place, guard.keptFolders(), stops);

        for (const auto& stop : stops)
            guard.tell (stop.entry, stop.reason);

        return deleted;
    }

    juce::var getFileSHA256 (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);
        const auto noDigest = juce::String::repeatedString ("0", 64);

        if (! isRegularFile (file))
            return noDigest;

        juce::FileInputStream in (file);

        if (! in.openedOk())
            return noDigest;

        // A file may be hundreds of gigabytes (a sparse one costs no disk):
        // Cancel ends the hash between blocks. A hash cut short is none, and
        // the recipe must be able to tell: it gets false, which no digest is.
        StoppableStream blocks (in, api.stopCheck());
        const juce::SHA256 digest (blocks);

        if (blocks.wasStopped())
        {
            api.logLine ("getFileSHA256: the run was stopped before " + file.getFullPathName() + " was read to its end; no digest");
            return false;
        }

        return digest.toHexString();
    }

    juce::var bytesToDescription (CoreJS_Api&, const NativeArguments& args)
    {
        if (native::isNumberBeyond64Bits (args, 0))
            return juce::String();

        return juce::File::descriptionOfSizeInBytes (native::argInt64 (args, 0));
    }

    juce::var fileExists (CoreJS_Api&, const NativeArguments& args)
    {
        const auto file = pathArgument (args, 0);
        return file != juce::File() && file.exists();
    }

    juce::var makeFolder (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto folder = pathArgument (args, 0);

        if (folder == juce::File())
            return false;

        auto place = guardOf (api, args).open (folder, Change::write, true);
        return place.isOpen() && FileOperations::makeFolder (place).wasOk();
    }
}
