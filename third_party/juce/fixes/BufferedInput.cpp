/*
 * Keeps at most one callable per descriptor in a map guarded by a mutex. hasBufferedInput copies
 * the shared pointer out under the lock and calls it afterwards, so a check replaced or erased by
 * setBufferedInputCheck meanwhile stays alive until that call returns.
 */
#include "KorvantixJuceFixes.h"

#include <map>
#include <memory>
#include <mutex>

namespace korvantix::juce_fixes
{
    namespace
    {
        using Check = std::shared_ptr<const std::function<bool()>>;

        std::mutex checksLock;

        std::map<int, Check>& checks()
        {
            static std::map<int, Check> byDescriptor;
            return byDescriptor;
        }
    }

    void setBufferedInputCheck (int fd, std::function<bool()> check)
    {
        const std::scoped_lock lock (checksLock);

        // Erasing instead of storing an empty function lets hasBufferedInput call whatever it
        // finds.
        if (check == nullptr)
            checks().erase (fd);
        else
            checks()[fd] = std::make_shared<const std::function<bool()>> (std::move (check));
    }

    bool hasBufferedInput (int fd)
    {
        Check check;

        {
            const std::scoped_lock lock (checksLock);
            const auto found = checks().find (fd);

            if (found == checks().end())
                return false;

            check = found->second;
        }

        // Called outside the lock: the check takes the reader's own lock,
        // and may be replaced meanwhile without waiting for it.
        return (*check)();
    }
}
