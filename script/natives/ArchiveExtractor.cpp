#include "script/natives/ArchiveExtractor.h"

#include "platform/FileBoundary.h"
#include "platform/FileOperations.h"
#include "script/natives/StoppableStream.h"

#include <KorvantixZipRecords.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ArchiveExtractor
{
    namespace
    {
        using FileBoundary::Change;

        // The parts of a relative path below a base given as parts, ".."
        // resolved lexically; nothing when it leaves the base.
        std::optional<juce::StringArray> resolveBelow (juce::StringArray base, const juce::String& path)
        {
            if (path.startsWithChar ('/'))
                return {};

            for (const auto& part : juce::StringArray::fromTokens (path, "/", {}))
            {
                if (part.isEmpty() || part == ".")
                    continue;

                if (part == "..")
                {
                    if (base.isEmpty())
                        return {};

                    base.remove (base.size() - 1);
                }
                else
                {
                    base.add (part);
                }
            }

            return base;
        }

        enum class Kind { missing, folder, link, other };

        Kind kindOf (const juce::File& file)
        {
            struct stat info {};

            if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
                return Kind::missing;

            return S_ISLNK (info.st_mode) ? Kind::link : S_ISDIR (info.st_mode) ? Kind::folder : Kind::other;
        }

        juce::String quoted (const juce::String& name)
        {
            return "\"" + name + "\"";
        }

        bool isInside (const juce::File& file, const juce::File& root)
        {
            return file == root || file.isAChildOf (root);
        }

        juce::String tooMany (const Limits& limits)
        {
            return "The archive has more than " + juce::String (limits.maxEntries) + " entries";
        }

        class Extraction
        {
        public:
            Extraction (juce::InputStream& data, const juce::File& folder, bool overwriteFiles, const Limits& l)
                : zip (data), root (folder),
                  rootFd (::open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                  overwrite (overwriteFiles), limits (l)
            {
            }

            ~Extraction()
            {
                if (rootFd >= 0)
                    ::close (rootFd);
            }

            // Whatever ends it, what was placed is on the disk before the
            // answer: the entries wait for the flushes gathered for them.
            juce::String run()
            {
                auto error = extractAll();
                auto linkError = checkLinks();
                const auto flushed = flushes.flush();

                if (error.isEmpty() && linkError.isEmpty() && flushed.failed())
                    return "Failed to write to target folder: " + root.getFullPathName() + " (" + flushed.getErrorMessage() + ")";

                return error.isNotEmpty() ? error : linkError;
            }

        private:
            juce::String extractAll()
            {
                if (zip.getNumEntries() > limits.maxEntries)
                    return tooMany (limits);

                for (int i = 0; i < zip.getNumEntries(); ++i)
                {
                    if (shouldStop())
                        return stoppedAfter (i);

                    if (auto error = extractEntry (i); error.isNotEmpty())
                        return error;
                }

                return {};
            }

            bool shouldStop() const
            {
                return limits.shouldStop != nullptr && limits.shouldStop();
            }

            static juce::String stoppedAfter (int entries)
            {
                return "The extraction was stopped after " + juce::String (entries) + " entries";
            }

            juce::String extractEntry (int index)
            {
                const auto* entry = zip.getEntry (index);

                if (entry == nullptr || entry->filename.isEmpty())
                    return {};

                // A name that is not valid UTF-8 breaks JUCE's own string
                // walking (it reads past the end), so it is never looked into.
                const auto* rawName = entry->filename.toRawUTF8();

                if (! juce::CharPointer_UTF8::isValidString (rawName, (int) std::strlen (rawName)))
                    return "The entry number " + juce::String (index + 1) + " has a name that is not UTF-8";

                const auto name = entry->filename.replaceCharacter ('\\', '/');
                const auto isFolder = name.endsWithChar ('/');
                const auto parts = resolveBelow ({}, name);

                if (! parts.has_value() || (parts->isEmpty() && ! isFolder))
                    return "The entry " + quoted (entry->filename) + " lies outside the target folder";

                auto folder = root;
                const auto folderParts = isFolder ? parts->size() : parts->size() - 1;

                for (int k = 0; k < folderParts; ++k)
                {
                    // A name starting with "~" is a name here, never the home folder.
                    folder = FileOperations::childOf (folder, (*parts)[k]);

                    switch (kindOf (folder))
                    {
                        case Kind::folder:  break;
                        case Kind::link:    return "The entry " + quoted (entry->filename) + " passes through a link: " + folder.getFullPathName();
                        case Kind::other:   return "Failed to create target folder: " + folder.getFullPathName();
                        case Kind::missing:
                            if (auto refusal = refusalOf (folder); refusal.isNotEmpty())
                                return "The entry " + quoted (entry->filename) + " is refused: " + refusal;
                            if (! madeFolder (folder))
                                return "Failed to create target folder: " + folder.getFullPathName();
                            break;
                    }
                }

                if (isFolder)
                    return {};

                const auto target = FileOperations::childOf (folder, parts->strings.getLast());
                const auto existing = kindOf (target);

                if (existing != Kind::missing && ! overwrite)
                    return {};

                if (auto refusal = refusalOf (target); refusal.isNotEmpty())
                    return "The entry " + quoted (entry->filename) + " is refused: " + refusal;

                if (existing == Kind::folder)
                    return "Failed to write to target file: " + target.getFullPathName();

                totalBytes += juce::jmax ((juce::int64) 0, entry->uncompressedSize);

                if (totalBytes > limits.maxTotalBytes)
                    return "The entry " + quoted (entry->filename) + " makes the archive larger than "
                           + juce::File::descriptionOfSizeInBytes (limits.maxTotalBytes);

                std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));

                if (stream == nullptr)
                    return "Failed to open the zip file for reading";

                if (entry->isSymbolicLink)
                    return makeLink (*entry, *stream, *parts, target, existing);

                // One entry may hold gigabytes: a stop ends it between blocks,
                // and the part written is never placed.
                StoppableStream blocks (*stream, [this] { return shouldStop(); });
                const auto unixMode = (int) (entry->externalFileAttributes >> 16) & 0777;
                auto place = placeOf (target, Change::remove);
                const auto placed = FileOperations::placeFromStream (place, blocks, entry->uncompressedSize,
                                                                     unixMode != 0 ? unixMode : 0644,
                                                                     entry->fileTime, overwrite, &flushes);

                // A stop seen after the entry's last byte came in leaves it
                // placed whole: it counts among those extracted.
                if (blocks.wasStopped())
                    return stoppedAfter (placed.wasOk() ? index + 1 : index);

                // Data that ended before the declared size, or went on past
                // it (the placement reads one byte more to know), is the
                // archive's fault, not the disk's.
                const auto got = blocks.getPosition();

                if (placed.failed() && (got > entry->uncompressedSize || (got < entry->uncompressedSize && blocks.sourceEnded())))
                    return "The entry " + quoted (entry->filename) + " is not the size it declares";

                if (placed.failed())
                    return "Failed to write to target file: " + target.getFullPathName() + " (" + placed.getErrorMessage() + ")";

                return {};
            }

            juce::String makeLink (const juce::ZipFile::ZipEntry& entry, juce::InputStream& stream,
                                   juce::StringArray parts, const juce::File& target, Kind existing)
            {
                constexpr juce::int64 maxLinkBytes = 4096;

                if (entry.uncompressedSize > maxLinkBytes)
                    return "The link " + quoted (entry.filename) + " is too long";

                juce::MemoryBlock bytes;
                stream.readIntoMemoryBlock (bytes, (ssize_t) maxLinkBytes + 1);

                if ((juce::int64) bytes.getSize() != entry.uncompressedSize)
                    return "The entry " + quoted (entry.filename) + " is not the size it declares";

                const auto* text = static_cast<const char*> (bytes.getData());
                const auto length = (int) bytes.getSize();

                if (length == 0 || std::memchr (text, 0, (size_t) length) != nullptr
                    || ! juce::CharPointer_UTF8::isValidString (text, length))
                    return "The link " + quoted (entry.filename) + " has no usable target";

                const auto linkText = juce::String::fromUTF8 (text, length).replaceCharacter ('\\', '/');
                const auto linkParts = parts;
                parts.remove (parts.size() - 1);

                if (! resolveBelow (parts, linkText).has_value())
                    return "The link " + quoted (entry.filename) + " points outside the target folder";

                // A ".." after a name steps back out of whatever that name is
                // when the link is followed: a link this archive or a later
                // one makes there ("x" -> ".") would carry it outside. Steps
                // up come first, and only names follow them.
                if (hasStepUpAfterName (linkText))
                    return "The link " + quoted (entry.filename) + " steps back up after a name, so where it leads depends on what that name becomes";

                if (existing == Kind::folder
                    || (existing != Kind::missing && FileOperations::removeEntry (placeOf (target, Change::remove)).failed()))
                    return "Failed to write to target file: " + target.getFullPathName();

                // Judged by where its text will lead from where it will stand.
                const auto place = placeOf (target, Change::write);

                if (! place.isOpen() || (limits.guard != nullptr && limits.guard->refusalOfLink (target, linkText).isNotEmpty())
                    || FileOperations::makeLink (linkText, place).failed())
                    return "Failed to create symbolic link: " + linkText;

                flushes.note (place);
                links.push_back ({ target, entry.filename, linkParts });
                return {};
            }

            static bool hasStepUpAfterName (const juce::String& linkText)
            {
                bool named = false;

                for (const auto& part : juce::StringArray::fromTokens (linkText, "/", {}))
                {
                    if (part == "..")
                    {
                        if (named)
                            return true;
                    }
                    else if (part.isNotEmpty() && part != ".")
                    {
                        named = true;
                    }
                }

                return false;
            }

            // Removes the link at these parts below the target folder,
            // through the folder opened at the start and each folder below
            // it opened without following a link: never by its path, which
            // may lead elsewhere by now.
            bool removeLinkBelowRoot (const juce::StringArray& parts) const
            {
                if (rootFd < 0 || parts.isEmpty())
                    return false;

                int fd = rootFd;

                for (int k = 0; k < parts.size() - 1 && fd >= 0; ++k)
                {
                    const int inner = ::openat (fd, parts[k].toRawUTF8(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

                    if (fd != rootFd)
                        ::close (fd);

                    fd = inner;
                }

                if (fd < 0)
                    return false;

                struct stat info {};
                const auto* name = parts[parts.size() - 1].toRawUTF8();
                const auto removed = ::fstatat (fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (info.st_mode)
                                  && ::unlinkat (fd, name, 0) == 0;

                if (fd != rootFd)
                    ::close (fd);

                return removed;
            }

            // One link can change where an earlier one leads ("x" -> "." and
            // "y" -> "x/.."): every link made is checked once all are there,
            // also after a failure, and one that leads outside is removed.
            juce::String checkLinks()
            {
                juce::String error;
                const auto realRoot = FileBoundary::resolve (root);

                for (const auto& made : links)
                {
                    // Where the system's own walk reaches through it now, a
                    // part that is still missing taken as named.
                    const auto resolved = FileBoundary::resolve (made.file);

                    if (resolved != juce::File() && realRoot != juce::File() && isInside (resolved, realRoot))
                        continue;

                    removeLinkBelowRoot (made.parts);

                    if (error.isEmpty())
                        error = "The link " + quoted (made.name) + " points outside the target folder";
                }

                return error;
            }

            FileOperations::Place placeOf (const juce::File& entry, Change change, bool makeWay = false) const
            {
                return FileBoundary::openFolder (limits.guard, entry, change, makeWay);
            }

            // A folder there afterwards, as itself: never a link that took the name.
            bool madeFolder (const juce::File& folder)
            {
                auto place = placeOf (folder, Change::write, true);

                if (FileOperations::makeFolder (place).failed() || kindOf (folder) != Kind::folder)
                    return false;

                flushes.note (place);
                return true;
            }

            juce::String refusalOf (const juce::File& file) const
            {
                return limits.refuseTarget != nullptr ? limits.refuseTarget (file) : juce::String();
            }

            struct MadeLink
            {
                juce::File file;
                juce::String name;
                juce::StringArray parts;    // below the target folder
            };

            juce::ZipFile zip;
            const juce::File root;
            const int rootFd;
            const bool overwrite;
            const Limits limits;
            juce::int64 totalBytes = 0;
            std::vector<MadeLink> links;
            FileOperations::DeferredFlush flushes;
        };
    }

    juce::String extract (juce::InputStream& zipData, const juce::File& targetFolder, bool overwrite, const Limits& limits)
    {
        // The directory is judged whole before anything is unpacked: an
        // archive whose records disagree with it is refused, never unpacked
        // in part, and one of too many entries never listed in memory.
        const auto directory = korvantix::juce_fixes::walkCentralDirectory (zipData, {}, limits.maxEntries);

        if (! directory.found || ! zipData.setPosition (0))
            return "The file is not a ZIP archive";

        if (directory.records > limits.maxEntries)
            return tooMany (limits);

        if (directory.disagreement.isNotEmpty())
            return directory.disagreement;

        if (kindOf (targetFolder) == Kind::missing || ! targetFolder.isDirectory())
            return "Failed to create target folder: " + targetFolder.getFullPathName();

        return Extraction (zipData, targetFolder, overwrite, limits).run();
    }

    juce::String extractFile (const juce::File& zipFile, const juce::File& targetFolder, bool overwrite, const Limits& limits)
    {
        juce::FileInputStream in (zipFile);

        if (! in.openedOk())
            return "Failed to open the zip file for reading";

        auto error = extract (in, targetFolder, overwrite, limits);
        return error == "The file is not a ZIP archive" ? error + ": " + zipFile.getFullPathName() : error;
    }
}
