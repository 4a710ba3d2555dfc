/*
 * Runs one HTTP transfer on the calling thread while a watcher thread can cut it short. Both fetch
 * and download build a Transfer, call open to judge the status and the declared length, pull the
 * body through read and let finish decide whether it ended whole. The watcher records an
 * interruption and cancels the stream; the calling thread turns that record into a failure once
 * connect or a read has returned. A read that gives nothing may mean the end or a failure, so
 * finish has to be asked before the body is used.
 */
#include "app/HttpTransfer.h"

#include "platform/FileOperations.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace HttpTransfer
{
    namespace
    {
        enum class Interruption { none, stopped, timedOut };

        // The open reply, read as a plain stream; the first failure is kept
        // and every later read gives nothing.
        class Transfer final : public juce::InputStream
        {
        public:
            // The deadline counts from construction, so connecting and following redirects use up
            // the same total time as the body.
            Transfer (const juce::URL& address, bool usePost, const Limits& limitsToUse, const StopCheck& stopCheck)
                : url (address), limits (limitsToUse), shouldStop (stopCheck), stream (address, usePost),
                  deadline (juce::Time::getMillisecondCounterHiRes() + limitsToUse.totalTimeoutMs)
            {
                stream.withConnectionTimeout (limits.connectionTimeoutMs)
                      .withNumRedirectsToFollow (limits.maxRedirects);

                // Started last, in the constructor's body: the watcher uses the stream, the
                // deadline and the lock at once, so all of them must exist by then.
                watcher = std::thread ([this] { watch(); });
            }

            ~Transfer() override
            {
                {
                    // The watcher gives this lock up only while it waits, so it either sees done
                    // before its next wait or is woken from the current one.
                    std::lock_guard<std::mutex> guard (watchLock);
                    done = true;
                }

                wake.notify_all();
                // The members may go only after the join, since the watcher calls cancel on the
                // stream until then.
                watcher.join();
            }

            juce::Result open()
            {
                const auto connected = stream.connect (nullptr);

                // Asked before the connection is judged: a cancelled connect also looks like a
                // missing connection, and the stop or time-out is the truer reason.
                if (auto interrupted = checkInterruption(); interrupted.failed())
                    return fail (interrupted);

                const auto status = stream.getStatusCode();

                if (! connected || status == 0)
                    return fail (juce::Result::fail ("no connection to " + url.toString (false)));

                // Refused even when onlySuccess is false: a 3xx status still standing after
                // connect is no final reply.
                if (status >= 300 && status < 400)
                    return fail (juce::Result::fail ("too many redirects: " + url.toString (false)));

                // A 404 fails here with onlySuccess; without it the error page is read like any
                // other body.
                if (limits.onlySuccess && (status < 200 || status >= 300))
                    return fail (juce::Result::fail ("status " + juce::String (status) + " for " + url.toString (false)));

                if (stream.isError() && stream.isExhausted())
                    return fail (juce::Result::fail ("the transfer broke off: " + url.toString (false)));

                declared = stream.getTotalLength();

                // An unknown length is -1 and passes, so read has to count against the cap as
                // well.
                if (declared > limits.maxBytes)
                    return fail (tooLarge());

                return juce::Result::ok();
            }

            int read (void* destination, int maxBytes) override
            {
                if (failure.failed() || maxBytes <= 0)
                    return 0;

                const auto got = stream.read (destination, maxBytes);

                // Bytes that arrived with a cancelled read are dropped, since the cancel may have
                // cut the piece short.
                if (auto interrupted = checkInterruption(); interrupted.failed())
                    return fail (interrupted), 0;

                if (got <= 0)
                    return 0;

                received += got;

                // The piece that crosses the cap is not handed on: with a cap of 100, 90 bytes
                // followed by 20 make 110 and fail, while exactly 100 passes.
                if (received > limits.maxBytes)
                    return fail (tooLarge()), 0;

                if (progress != nullptr)
                    progress (received, declared);

                return got;
            }

            /** After the last read: the body ended whole, or why not. */
            juce::Result finish()
            {
                if (failure.failed())
                    return failure;

                // A stop or time-out noticed after the last byte still fails the transfer, even
                // when the body is complete.
                if (auto interrupted = checkInterruption(); interrupted.failed())
                    return fail (interrupted);

                // A closed connection before the declared length is an error of
                // curl's; the length check catches what it lets through.
                if (stream.isError() || (declared >= 0 && received != declared))
                    return fail (juce::Result::fail ("the transfer broke off after " + juce::String (received)
                                                     + " bytes: " + url.toString (false)));

                return juce::Result::ok();
            }

            juce::int64 getTotalLength() override            { return declared; }
            // True after a failure too, so a reader that loops until the stream is exhausted comes
            // to an end.
            bool isExhausted() override                      { return failure.failed() || stream.isExhausted(); }
            juce::int64 getPosition() override               { return received; }
            bool setPosition (juce::int64) override          { return false; }

            juce::int64 getReceived() const noexcept         { return received; }
            void setProgress (Progress callback)             { progress = std::move (callback); }
            juce::Result getFailure() const                  { return failure; }

        private:
            // Keeps the first reason and returns it: once the cap has failed a transfer, the later
            // call of finish still reports the cap and not a broken connection.
            juce::Result fail (const juce::Result& why)
            {
                if (failure.wasOk())
                    failure = why;

                return failure;
            }

            juce::Result tooLarge() const
            {
                return juce::Result::fail ("the reply is larger than " + juce::String (limits.maxBytes)
                                           + " bytes: " + url.toString (false));
            }

            // Runs on the transferring thread. The watcher sets only the atomic value and never
            // touches failure, which therefore needs no lock.
            juce::Result checkInterruption() const
            {
                switch (interruption.load())
                {
                    case Interruption::stopped:  return juce::Result::fail ("the transfer was stopped: " + url.toString (false));
                    case Interruption::timedOut: return juce::Result::fail ("the transfer took too long: " + url.toString (false));
                    case Interruption::none:     break;
                }

                return juce::Result::ok();
            }

            // Holds watchLock except while waiting, so the stop check runs under the lock and a
            // slow one delays the destructor.
            void watch()
            {
                std::unique_lock<std::mutex> guard (watchLock);

                while (! done)
                {
                    // The first interruption is final: neither the stop check nor the clock is
                    // asked again, and a stop wins when both apply in the same round.
                    if (interruption == Interruption::none)
                    {
                        if (shouldStop != nullptr && shouldStop())
                            interruption = Interruption::stopped;
                        else if (juce::Time::getMillisecondCounterHiRes() > deadline)
                            interruption = Interruption::timedOut;
                    }

                    // Again on every round: a cancel that came before curl had
                    // its handle would be lost otherwise.
                    if (interruption != Interruption::none)
                        stream.cancel();

                    // An early wake-up only brings the next round forward. The wait sets how late
                    // a stop or the deadline may be noticed, about 20 ms plus the stop check's own
                    // time.
                    wake.wait_for (guard, std::chrono::milliseconds (20));
                }
            }

            const juce::URL url;
            const Limits limits;
            const StopCheck shouldStop;
            Progress progress;
            juce::WebInputStream stream;
            const double deadline;

            // Touched by the transferring thread alone. The declared length stays -1 until open
            // has read it, and also when the server gives none.
            juce::int64 declared = -1, received = 0;
            juce::Result failure = juce::Result::ok();

            std::atomic<Interruption> interruption { Interruption::none };
            std::mutex watchLock;
            std::condition_variable wake;
            // Guarded by watchLock.
            bool done = false;
            std::thread watcher;
        };
    }

    juce::Result fetch (const juce::URL& url, bool usePost, const Limits& limits,
                        const StopCheck& shouldStop, juce::MemoryBlock& body)
    {
        // Cleared before connecting, so a failed open does not leave an earlier body with the
        // caller.
        body.reset();
        Transfer transfer (url, usePost, limits, shouldStop);

        if (auto opened = transfer.open(); opened.failed())
            return opened;

        juce::MemoryOutputStream output (body, false);
        juce::HeapBlock<char> buffer (16384);

        for (;;)
        {
            const auto got = transfer.read (buffer.get(), 16384);

            if (got <= 0)
                break;

            output.write (buffer.get(), (size_t) got);
        }

        // The memory stream allocates ahead; flushing trims the block to the bytes written.
        output.flush();
        auto result = transfer.finish();

        if (result.failed())
            body.reset();

        return result;
    }

    juce::Result download (const juce::URL& url, bool usePost, const juce::File& target, bool replace,
                           const Limits& limits, const StopCheck& shouldStop, juce::int64& bytesReceived,
                           const Progress& onProgress, const FileBoundary::Guard* guard)
    {
        // Stays 0 on every failure, even when the whole body arrived but the file could not be
        // placed.
        bytesReceived = 0;
        Transfer transfer (url, usePost, limits, shouldStop);
        transfer.setProgress (onProgress);

        if (auto opened = transfer.open(); opened.failed())
            return opened;

        // The folder is opened only after the reply was accepted, so a refused status or an
        // oversized declared length ends the download before the target is touched.
        auto place = FileBoundary::openFolder (guard, target, FileBoundary::Change::remove);
        auto placed = FileOperations::placeWholeStream (place, transfer, replace,
                                                        [&] { return transfer.finish().wasOk(); });

        // The network's reason is the better one when there is one.
        if (transfer.getFailure().failed())
            return transfer.getFailure();

        if (placed.wasOk())
            bytesReceived = transfer.getReceived();

        return placed;
    }
}
