#include "app/StartupSequence.h"

StartupSequence::StartupSequence (Steps stepsToTake)
    : steps (std::move (stepsToTake))
{
}

void StartupSequence::takeOnce (bool& pending, const std::function<void()>& step)
{
    if (! pending)
        return;

    // Cleared first: a step that runs a modal loop must not be entered again
    // by the ticks that loop delivers.
    pending = false;

    if (step != nullptr)
        step();
}

void StartupSequence::tick (bool workerHasEnded)
{
    if (workerHasEnded)
    {
        takeOnce (resetPending, steps.resetRecipeSelection);
        takeOnce (updatePending, steps.checkForUpdate);
        takeOnce (cookbookPending, steps.openCookbook);
    }

    takeOnce (packagePending, steps.syncRecipePackage);
}

bool StartupSequence::isComplete() const noexcept
{
    return ! (resetPending || updatePending || cookbookPending || packagePending);
}
