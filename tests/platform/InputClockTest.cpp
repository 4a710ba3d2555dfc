// The display clock's ask for the server's time, over an exchange whose
// answers come when the test says: each request takes the stamp of its own
// answer, one that comes late is dropped, the wait stays bounded, and a
// request left unanswered takes the last answer's time moved on.

#include "platform/InputClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace
{
    /** Answers each request after the delay the test gave it (none: never),
        stamped by a server whose clock runs a fixed way ahead of the local
        one. Waiting moves the local clock on to the next answer, or by the
        whole wait. */
    class ScriptedExchange : public ServerTimeExchange
    {
    public:
        static constexpr std::uint32_t serverAhead = 1000000;

        std::vector<std::optional<int>> delays;    // the delay of each request, in the order sent
        std::uint32_t now = 0xffffffff - 15;       // the local clock wraps while the requests wait
        std::map<std::uint64_t, std::uint32_t> stamps;

        std::uint64_t send() override
        {
            const auto request = nextRequest++;
            const auto index = (size_t) (request - firstRequest);

            if (index < delays.size() && delays[index].has_value())
            {
                const auto at = now + (std::uint32_t) *delays[index];
                stamps[request] = at + serverAhead;
                inFlight.push_back ({ at, { request, at + serverAhead } });
                std::stable_sort (inFlight.begin(), inFlight.end(),
                                  [this] (const InFlight& a, const InFlight& b) { return since (a.at) > since (b.at); });
            }

            return request;
        }

        std::optional<Answer> takeAnswer() override
        {
            if (inFlight.empty() || since (inFlight.front().at) < 0)
                return std::nullopt;

            const auto answer = inFlight.front().answer;
            inFlight.erase (inFlight.begin());
            return answer;
        }

        void waitForAnswers (int milliseconds) override
        {
            const auto untilNextAnswer = inFlight.empty() ? milliseconds : -since (inFlight.front().at);
            now += (std::uint32_t) std::clamp (untilNextAnswer, 0, milliseconds);
        }

        std::uint32_t millisecondsNow() override    { return now; }

        std::uint64_t lastRequest() const           { return nextRequest - 1; }

    private:
        struct InFlight
        {
            std::uint32_t at;
            Answer answer;
        };

        /** How long ago the local time was (negative: still to come). */
        int since (std::uint32_t time) const        { return InputClock::millisecondsBetween (time, now); }

        static constexpr std::uint64_t firstRequest = 7341;
        std::uint64_t nextRequest = firstRequest;
        std::vector<InFlight> inFlight;
    };
}

TEST (InputClock, EachRequestTakesTheStampOfItsOwnAnswer)
{
    constexpr int wait = InputClock::answerWaitMs;

    // Two requests one after the other, the local clock moved on by the gap
    // between them; the second's answer is the one asked about.
    struct Case
    {
        const char* name;
        std::optional<int> firstDelay;
        int gap;
        std::optional<int> secondDelay;
        bool secondAnswered;
    };

    const Case cases[] = {
        { "both answered in time", 3, 10, 3, true },
        { "the first answered after its wait, before the second was sent", wait + 20, 100, 2, true },
        { "the first answered after its wait, while the second waits", wait + 5, 0, 10, true },
        { "the first never answered", std::nullopt, 0, 1, true },
        { "the second answered after its wait", 1, 0, wait + 1, false },
        { "the second answered after its wait, long after the first", 1, 90000, wait + 30, false },
        { "neither answered in time", wait + 1, 0, std::nullopt, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedExchange exchange;
        exchange.delays = { c.firstDelay, c.secondDelay };

        auto start = exchange.now;
        const auto first = exchange.askServerTime (wait);
        EXPECT_LE (InputClock::millisecondsBetween (start, exchange.now), wait);

        if (c.firstDelay.has_value() && *c.firstDelay <= wait)
        {
            EXPECT_EQ (first, exchange.stamps[exchange.lastRequest()]);
        }
        else
        {
            EXPECT_FALSE (first.has_value());
        }

        exchange.now += (std::uint32_t) c.gap;
        start = exchange.now;
        const auto second = exchange.askServerTime (wait);
        EXPECT_LE (InputClock::millisecondsBetween (start, exchange.now), wait);

        if (c.secondAnswered)
        {
            EXPECT_EQ (second, exchange.stamps[exchange.lastRequest()]);
        }
        else if (first.has_value())
        {
            // The first answer's time moved on by the local clock: the
            // server's time when the wait gave up, not a stale stamp, and
            // never later than the answer that came too late.
            EXPECT_EQ (second, exchange.now + ScriptedExchange::serverAhead);

            EXPECT_GT (InputClock::millisecondsBetween (*second, exchange.stamps[exchange.lastRequest()]), 0);
        }
        else
        {
            EXPECT_FALSE (second.has_value());
        }
    }
}
