/*
 * Reduces a server's reply to flat text-only objects and folds them into the cookbook's rows. read
 * checks size and nesting before parsing and counts the elements before copying any; merge then
 * filters the entries, matches them to rows by uuid and either marks a row or appends one. merge
 * relies on the copied form, where a missing key and an empty one look the same. Nothing is kept
 * between calls apart from the constant key list.
 */
#include "recipes/RecipeCatalogue.h"

#include "app/VersionCompare.h"
#include "app/WebAddress.h"
#include "recipes/RecipeInstaller.h"
#include "script/NestingLimits.h"

#include <unordered_map>
#include <vector>

namespace RecipeCatalogue
{
    const juce::StringArray& getReadKeys()
    {
        static const juce::StringArray keys { "uuid", "title", "tags", "description", "type", "os",
                                              "core_version", "time", "url", "recipe_version", "palette" };
        return keys;
    }

    namespace
    {
        // The values are meant to be JSON strings; a number still reads as
        // its text, anything else (an object, an array) as nothing.
        juce::String readText (const juce::var& value)
        {
            if (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
                return value.toString();

            return {};
        }

        juce::var copyReadKeys (const juce::var& element)
        {
            // An element that is no object comes back as a void var, which read recognises and
            // leaves out.
            auto* source = element.getDynamicObject();

            if (source == nullptr || element.isArray())
                return {};

            auto* entry = new juce::DynamicObject();

            // Every key is set, absent ones to empty text, so each entry has the same shape
            // whatever the server sent.
            for (auto& key : getReadKeys())
                entry->setProperty (key, readText (source->getProperty (key)));

            return juce::var (entry);
        }

        // A var that is no object also gives empty text, so rows of any kind can be asked for a
        // key.
        juce::String text (const juce::var& object, const char* key)
        {
            return object.getProperty (key, {}).toString();
        }

        bool containsFilter (const juce::var& entry, const juce::String& filterText)
        {
            // The filter has to stand whole within one of the three texts, in any case: "soup"
            // finds "Tomato Soup", but words spread over title and tags do not match.
            for (auto* key : { "title", "tags", "description" })
                if (text (entry, key).indexOfIgnoreCase (filterText) >= 0)
                    return true;

            return false;
        }
    }

    juce::Result read (const juce::MemoryBlock& body, juce::Array<juce::var>& entries)
    {
        // Cleared before the first check, so each failing return leaves the caller with no entries
        // from an earlier reply.
        entries.clearQuick();

        if ((juce::int64) body.getSize() > maximumBytes)
            return juce::Result::fail ("the catalogue is larger than " + juce::String (maximumBytes) + " bytes");

        const auto* bytes = static_cast<const char*> (body.getData());

        // Measured on the raw bytes before anything recursive sees them.
        if (findNestingDepth (bytes, body.getSize(), maximumDepth) > maximumDepth)
            return juce::Result::fail ("the catalogue is nested too deeply");

        // A server's bytes need not be valid UTF-8: decode leniently, up to a
        // zero byte, never past the end.
        juce::MemoryBlock terminated (body);
        // Appends the empty literal's own zero byte. A multi-byte character cut off at the end of
        // the body then meets that zero instead of memory past the block.
        terminated.append ("", 1);
        const auto* start = static_cast<const char*> (terminated.getData());
        const juce::String text (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + body.getSize()));

        juce::var parsed;
        if (juce::JSON::parse (text, parsed).failed() || ! parsed.isArray())
            return juce::Result::fail ("the catalogue is no JSON array");

        auto* elements = parsed.getArray();

        // Counts all elements, also those that are no objects, before storage is reserved or
        // anything copied.
        if (elements->size() > maximumEntries)
            return juce::Result::fail ("the catalogue holds more than " + juce::String (maximumEntries) + " entries");

        entries.ensureStorageAllocated (elements->size());

        // One bad element is dropped without failing the reply. Entries that share a uuid are all
        // kept here; merge deals with them.
        for (auto& element : *elements)
            if (auto entry = copyReadKeys (element); entry.isObject())
                entries.add (entry);

        return juce::Result::ok();
    }

    juce::String makeLoggable (const juce::String& serverText)
    {
        // One buffer, made a text once: appending to a juce::String measures
        // the whole text at every character.
        juce::MemoryOutputStream result (serverText.getNumBytesAsUTF8() + 1);

        for (auto c : serverText)
        {
            // Line and paragraph separators break a line too; the direction
            // marks and overrides reorder the text around them.
            const auto isControl = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029
                                    || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e)
                                    || (c >= 0x2066 && c <= 0x2069);
            // Replaced one for one, not removed, so that words stay apart: a line feed between "a"
            // and "b" gives "a b". A space is a single byte in UTF-8, so the result never outgrows
            // the reserved buffer.
            result.appendUTF8Char (isControl ? juce::juce_wchar (' ') : c);
        }

        return result.toUTF8();
    }

    void merge (const juce::Array<juce::var>& entries, const juce::String& filterText,
                juce::Array<juce::var>& rows, const LogFunction& log)
    {
        // Maps a uuid to the positions of all rows that have it, since several may share one.
        // Positions stay valid when rows.add moves the array's storage; references would not.
        std::unordered_map<juce::String, std::vector<int>> rowsByUuid;

        for (int i = 0; i < rows.size(); ++i)
            if (auto uuid = text (rows.getReference (i), "uuid"); uuid.isNotEmpty())
                rowsByUuid[uuid].push_back (i);

        const juce::String core (RecipeInstaller::coreVersion);

        for (auto& entry : entries)
        {
            const auto uuid = text (entry, "uuid");
            const auto title = text (entry, "title");
            const auto os = text (entry, "os");
            const auto coreVersion = text (entry, "core_version");

            // Comes first and is silent, so the log tells only of entries that match the filter.
            // An entry dropped here does not mark an existing row as "update" either.
            if (filterText.isNotEmpty() && ! containsFilter (entry, filterText))
                continue;

            // A search within the text, so an entry that lists several systems passes when this
            // one is among them; an empty "os" does not pass.
            if (! os.containsIgnoreCase (RecipeInstaller::systemWord))
            {
                log ("recipe " + makeLoggable (title) + " in json is not compatible with this Operating System. Only "
                     + makeLoggable (os));
                continue;
            }

            // An exact match, case included; an entry with an empty type goes on as a recipe.
            if (text (entry, "type") == "installer")
            {
                log (makeLoggable (title) + " is an installer");
                continue;
            }

            if (compareVersions (coreVersion, core) == 1)
            {
                log ("recipe " + makeLoggable (title) + " (" + makeLoggable (uuid) + ") in json is not supported."
                     " needed: " + makeLoggable (coreVersion) + ", current: " + core);
                continue;
            }

            const auto url = text (entry, "url");
            // An address that is not browsable becomes empty, but the entry itself is still
            // merged.
            const auto address = WebAddress::isBrowsable (url) ? url : juce::String();

            if (uuid.isNotEmpty())
            {
                if (auto found = rowsByUuid.find (uuid); found != rowsByUuid.end())
                {
                    const auto time = text (entry, "time");

                    for (auto index : found->second)
                    {
                        auto& row = rows.getReference (index);

                        // Compares text, not points in time, so both sides need the same
                        // fixed-width form. Equal times leave the row as it is, and so does an
                        // entry without a time; a row without one is marked by any entry that has
                        // one.
                        if (time.compare (text (row, "time")) > 0)
                        {
                            // Changes the row's shared object in place. The row keeps its own
                            // "time", so later entries are still measured against that.
                            row.getDynamicObject()->setProperty ("icon", "update");
                            row.getDynamicObject()->setProperty ("url", address);
                        }
                    }

                    // Reached even when no row was older: an entry that is already present is
                    // never appended a second time.
                    continue;
                }
            }

            // Copying a var shares its object, so without the clone these two properties would
            // also appear in the caller's entries.
            auto row = entry.clone();
            row.getDynamicObject()->setProperty ("url", address);
            row.getDynamicObject()->setProperty ("icon", "download");
            rows.add (row);

            if (uuid.isNotEmpty())
                rowsByUuid[uuid].push_back (rows.size() - 1);
        }
    }
}
