#pragma once

#include <functional>

/** The one-time steps the application's 50 ms timer takes at start-up. On
    the first tick the default recipe package is synced, whether or not the
    start-up worker is still busy; once the worker has ended, the recipe
    selection is reset, the update check runs and the cookbook opens, once
    each and in that order, all within one tick. A step without a function
    (its part of the program is not there) is passed over like a done one.

    Message thread only.
*/
class StartupSequence
{
public:
    struct Steps
    {
        std::function<void()> resetRecipeSelection, checkForUpdate, openCookbook, syncRecipePackage;
    };

    explicit StartupSequence (Steps stepsToTake);

    /** One timer tick; workerHasEnded tells whether the start-up worker's thread has ended. */
    void tick (bool workerHasEnded);

    bool isComplete() const noexcept;

private:
    static void takeOnce (bool& pending, const std::function<void()>& step);

    Steps steps;
    bool resetPending = true, updatePending = true, cookbookPending = true, packagePending = true;
};
