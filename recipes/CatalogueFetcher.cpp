/*
 * Runs one attempt at a time: request starts the thread, run probes the time address and then
 * loads and parses the catalogue, and handleAsyncUpdate publishes the result on the message
 * thread. The worker never touches entries; it leaves its result in the arrived fields under
 * resultLock. busy spans the whole way from request to handleAsyncUpdate, which keeps a second
 * attempt from overlapping the first.
 */
#include "recipes/CatalogueFetcher.h"

#include "app/HttpTransfer.h"
#include "app/ServerSettings.h"
#include "recipes/RecipeCatalogue.h"

CatalogueFetcher::CatalogueFetcher (std::function<Endpoints()> endpointSource, Callback onAttemptFinished, Clock clockSource)
    : juce::Thread ("recipe catalogue"),
      endpoints (std::move (endpointSource)),
      callback (std::move (onAttemptFinished)),
      clock (clockSource != nullptr ? std::move (clockSource) : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
}

CatalogueFetcher::~CatalogueFetcher()
{
    // The transfers watch threadShouldExit, so this ends within about a second.
    stopThread (10000);
    // Cancelled only after the thread has been stopped, as run could otherwise trigger another
    // update behind the cancel.
    cancelPendingUpdate();
}

CatalogueFetcher::Endpoints CatalogueFetcher::getServiceEndpoints()
{
    return { ServerSettings::getTimeUrl(), ServerSettings::getRecipeCatalogueUrl() };
}

bool CatalogueFetcher::isBusy() const
{
    return busy.load();
}

bool CatalogueFetcher::request()
{
    if (fetched || busy.load())
        return false;

    const auto now = clock();

    // The unsigned difference survives the counter's wrap: from 4294967000 to 704 it is 1000 ms.
    // attempted lets the first request through whatever the counter says.
    if (attempted && now - lastAttemptMs < (juce::uint32) retryIntervalMs)
        return false;

    // The last attempt's thread has handed its result over and is ending.
    if (isThreadRunning())
        stopThread (10000);

    attempted = true;
    lastAttemptMs = now;
    // Written before the thread starts and left alone while busy is set, so run reads it without a
    // lock.
    current = endpoints();
    busy = true;
    startThread();
    return true;
}

void CatalogueFetcher::run()
{
    const HttpTransfer::StopCheck shouldStop = [this] { return threadShouldExit(); };

    HttpTransfer::Limits probeLimits;
    probeLimits.connectionTimeoutMs = 2000;
    probeLimits.totalTimeoutMs = 5000;
    probeLimits.maxBytes = 1024;

    juce::MemoryBlock reply;
    auto outcome = Outcome::failed;
    juce::String failure;
    juce::Array<juce::var> parsed;

    const auto probe = HttpTransfer::fetch (current.timeUrl, true, probeLimits, shouldStop, reply);

    // A reply counts only if it starts with a positive number; an HTML page reads as 0 and means
    // offline.
    if (probe.failed() || reply.toString().trim().getLargeIntValue() <= 0)
    {
        outcome = Outcome::serverOffline;
    }
    else
    {
        HttpTransfer::Limits limits;
        limits.connectionTimeoutMs = 2000;
        limits.totalTimeoutMs = 30000;
        limits.maxBytes = RecipeCatalogue::maximumBytes;

        auto result = HttpTransfer::fetch (current.catalogueUrl, false, limits, shouldStop, reply);

        if (result.wasOk())
            result = RecipeCatalogue::read (reply, parsed);

        outcome = result.wasOk() ? Outcome::fetched : Outcome::failed;
        failure = result.getErrorMessage();
    }

    // A stopped attempt reports nothing, and busy stays set.
    if (threadShouldExit())
        return;

    {
        const juce::ScopedLock sl (resultLock);
        arrivedEntries.swapWith (parsed);
        arrivedOutcome = outcome;
        arrivedFailure = failure;
    }

    triggerAsyncUpdate();
}

void CatalogueFetcher::handleAsyncUpdate()
{
    Outcome outcome;
    juce::String failure;

    {
        const juce::ScopedLock sl (resultLock);
        outcome = arrivedOutcome;
        failure = arrivedFailure;

        if (outcome == Outcome::fetched)
        {
            entries.swapWith (arrivedEntries);
            fetched = true;
        }

        arrivedEntries.clear();
    }

    // Cleared before the callback, which therefore already sees isBusy() false.
    busy = false;

    if (callback != nullptr)
        callback (outcome, failure);
}
