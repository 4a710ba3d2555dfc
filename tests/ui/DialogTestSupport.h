/*
 * Lets a test run the view's blocking dialog calls on a worker thread while its own thread keeps
 * pumping messages. OpenDialog starts showDialog inside a Request, waits for the dialog to become
 * active, and later closes it and waits for the worker to return. DialogHost joins the view's
 * appListeners, passes dialog calls on to the view and keeps each showDialog answer, while
 * RecordingScript notes the code it is asked to evaluate. The worker writes the answer, so read it
 * once the request is done.
 */
#pragma once

#include "UiTestSupport.h"

#include "app/AppListener.h"
#include "script/CoreJSListener.h"
#include "support/TestEnvironment.h"
#include "ui/DialogComponent.h"

#include <thread>

namespace dialog_testing
{
    /** The application's part for a dialog view: forwards the dialog calls
        to the view like the application does, and records log lines and
        open/close announcements (from any thread). */
    class DialogHost : public ui_testing::LogRecordingHost
    {
    public:
        explicit DialogHost (DialogComponent& v) : view (v)    { view.appListeners.add (this); }

        void setStoreValue (const juce::String&, const juce::String&, const juce::String&, bool* written = nullptr) override
        {
            ++storeWrites;

            /* Reports success though nothing is stored; a test sees the write only in storeWrites. */
            if (written != nullptr)
                *written = true;
        }
        void dialogOpened() override    { ++opened; }
        void dialogClosed() override    { ++closed; }

        void showDialog (const juce::String& title, const juce::String& message, const juce::String& icon,
                         const juce::var& form, const juce::String& callbackName, juce::var* result) override
        {
            juce::var unused;
            view.showDialog (title, message, icon, form, callbackName, result != nullptr ? *result : unused);
            /* Taken after the view has returned, because showDialog can block for as long as the
               dialog is open. Holding the mutex across that call would stall lastResult() on
               another thread. */
            const juce::ScopedLock lock (mutex);
            results.add (result != nullptr ? *result : unused);
        }

        void openFileDialog (const juce::String& t, const juce::String& s, const juce::String& e, juce::String* r) override { view.openFileDialog (t, s, e, *r); }
        void saveFileDialog (const juce::String& t, const juce::String& s, const juce::String& e, juce::String* r) override { view.saveFileDialog (t, s, e, *r); }
        void openFolderDialog (const juce::String& t, const juce::String& s, juce::String* r) override                      { view.openFolderDialog (t, s, *r); }
        void openFilesFoldersDialog (const juce::String& t, const juce::String& s, const juce::String& e, juce::var* r) override { view.openFilesFoldersDialog (t, s, e, *r); }

        juce::var lastResult() const
        {
            const juce::ScopedLock lock (mutex);
            return results.getLast();
        }

        DialogComponent& view;
        std::atomic<int> opened { 0 }, closed { 0 }, storeWrites { 0 };

    private:
        juce::Array<juce::var> results;
    };

    /** A script stand-in that records what the view evaluates. */
    class RecordingScript : public CoreJSListener
    {
    public:
        void evaluate (const juce::String& code, juce::var& result) override
        {
            calls.add (code);
            ++depth;
            /* Keeps the deepest nesting seen: if onEvaluate leads to one more evaluate before
               returning, maxDepth ends at 2 while depth goes back to 0. */
            maxDepth = juce::jmax (maxDepth, depth);

            if (onEvaluate)
                onEvaluate (code);

            --depth;
            result = juce::var();
        }

        bool isRunningScript() const override   { return running; }

        juce::StringArray calls;
        std::function<void (const juce::String&)> onEvaluate;
        bool running = false;
        int depth = 0, maxDepth = 0;
    };

    /** Runs a blocking request on a thread of its own, as the job's worker
        would, while the test's message thread runs the view. */
    class Request
    {
    public:
        explicit Request (std::function<void()> body)
            : thread ([this, body = std::move (body)] { body(); done = true; })
        {
        }

        ~Request()
        {
            /* Destroying a std::thread that is still joinable ends the program. The join pumps no
               messages, so a body that needs the message thread must be finished through
               waitUntilDone() first. */
            if (thread.joinable())
                thread.join();
        }

        bool waitUntilDone (int timeoutMs = 10000)
        {
            return testing_support::runMessageLoopUntil ([this] { return done.load(); }, timeoutMs);
        }

        /* Declared before thread so that it is initialised before the worker starts and can set
           it. */
        std::atomic<bool> done { false };

    private:
        std::thread thread;
    };

    inline juce::var parse (const juce::String& json)
    {
        return juce::JSON::parse (json);
    }

    inline juce::String json (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    template <typename ComponentType>
    ComponentType* element (DialogComponent& view, const juce::String& name)
    {
        /* The cast gives nullptr when the child has another type, so a test should check the
           pointer before using it. */
        return dynamic_cast<ComponentType*> (ui_testing::findChild (view.getComponentsView(), name));
    }

    /** Opens a dialog from a worker thread and waits until it is on screen. */
    class OpenDialog
    {
    public:
        OpenDialog (DialogComponent& v, const juce::var& form, const juce::String& callback = {},
                    const juce::String& title = {}, const juce::String& message = {})
            : view (v),
              request ([this, form, callback, title, message] { view.showDialog (title, message, {}, form, callback, result); })
        {
            /* Also stops when the request finishes, so a showDialog that returns without staying
               open does not use up the whole timeout. */
            opened = testing_support::runMessageLoopUntil ([this] { return view.isDialogActive() || request.done.load(); });
        }

        ~OpenDialog()
        {
            if (! request.done)
            {
                /* A test that leaves the dialog open would otherwise hang in Request's join, so
                   the dialog is closed and messages are pumped until the worker returns. */
                view.closeDialog();
                request.waitUntilDone();
            }
        }

        bool close()
        {
            view.closeDialog();
            return request.waitUntilDone();
        }

        DialogComponent& view;
        juce::var result;
        /* Must stay below view and result: its thread starts during construction and uses both,
           and reverse destruction joins it before result goes. */
        Request request;
        bool opened = false;
    };
}
