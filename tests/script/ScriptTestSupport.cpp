/*
 * Wraps a test's script code into a complete recipe, runs it as a CoreJS job and lets the test
 * call natives through it. The job reports to a fake application listener that lives in the same
 * ScriptRun. Native calls are turned into script source: toScriptCode writes the arguments, a
 * generated wrapper passes them to api.call, and evaluate brings back the result. The remaining
 * helpers record folder contents, answer dialogs and switch the time zone for a scope.
 */
#include "ScriptTestSupport.h"

#include <cmath>

#include "app/DataFolder.h"
#include "script/JavascriptLiteral.h"
#include "script/ScriptThreadStack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace script_testing
{
    juce::String ScriptRun::makeRecipe (const juce::String& recipeCode)
    {
        juce::String recipe;
        recipe << "header={\n\"title\": \"" << recipeTitle << "\",\n\"functions\": \"main\"\n};\r\n";
        recipe << "function nothing() { }\r\n";

        // One wrapper for each number of arguments, t0 to t6. ScriptRun::call picks by count, so a
        // native can be given at most six.
        for (int n = 0; n <= 6; ++n)
        {
            juce::StringArray parameters, arguments { "callptr", "apiptr", "name" };

            for (int i = 0; i < n; ++i)
            {
                parameters.add ("a" + juce::String (i));
                arguments.add ("a" + juce::String (i));
            }

            // For n = 2 this writes function t2(name, a0, a1) { return api.call(callptr, apiptr,
            // name, a0, a1); }. callptr and apiptr are not parameters, so they must be in scope
            // where the recipe runs.
            recipe << "function t" << n << "(name" << (n > 0 ? ", " : "") << parameters.joinIntoString (", ")
                   << ") { return api.call(" << arguments.joinIntoString (", ") << "); }\r\n";
        }

        return recipe + recipeCode + "\r\n";
    }

    ScriptRun::ScriptRun (const juce::String& recipeCode, RunOptions options)
        : job (std::make_unique<CoreJS> (makeRecipe (recipeCode), options.folders, options.apps, options.gvar,
                                         options.permissionPreset, options.debugDialogs, options.entryFunction))
    {
        // The application's one data folder: the test environment's, which a
        // TemporaryHome made before the run puts into a temporary folder.
        app.dataFolder = locateDataFolder().getFullPathName();
        job->appListeners.add (&app);
        job->apiState.appListeners.add (&app);
        // The lambda keeps this, and the listeners above are pointers to a member, so a ScriptRun
        // must stay at its address while the job exists.
        job->apiState.requestQuit = [this] { app.stopAllJobs(); };   // recorded instead of quitting
    }

    ScriptRun::~ScriptRun() = default;

    void ScriptRun::run()
    {
        job->runJob();
    }

    void ScriptRun::runOnPool (int timeoutMs)
    {
        juce::ThreadPool pool (1, scriptJobThreadStackSize);
        // The false keeps the pool from deleting the job, which the unique_ptr owns.
        pool.addJob (job.get(), false);
        EXPECT_TRUE (pool.waitForJobToFinish (job.get(), timeoutMs));
    }

    juce::var ScriptRun::call (const juce::String& native, const std::vector<juce::var>& arguments)
    {
        juce::String code;
        // Two arguments for "epochToFormatted" give t2("epochToFormatted", 0.0, "%Y").
        code << "t" << (int) arguments.size() << "(" << toJavascriptStringLiteral (native);

        for (auto& argument : arguments)
            code << ", " << toScriptCode (argument);

        return evaluate (code + ")");
    }

    juce::var ScriptRun::evaluate (const juce::String& code)
    {
        // The result stays void unless evaluate sets it.
        juce::var result;
        job->evaluate (code, result);
        return result;
    }

    juce::StringArray snapshot (std::initializer_list<juce::File> folders)
    {
        namespace fs = std::filesystem;
        juce::StringArray entries;

        for (const auto& folder : folders)
        {
            // With an error code a missing folder gives no entries instead of an exception.
            std::error_code error;

            for (fs::recursive_directory_iterator it (folder.getFullPathName().toStdString(), error), end; it != end; it.increment (error))
            {
                const auto& path = it->path();
                auto line = juce::String (path.string());

                // Links come first because is_regular_file follows them, and a link to a file
                // would be recorded as the file itself.
                if (it->is_symlink())
                    line << " -> " << juce::String (fs::read_symlink (path).string());
                else if (it->is_regular_file())
                    line << " = " << juce::File (juce::String (path.string())).loadFileAsString();
                else
                    line << "/";

                entries.add (line);
            }
        }

        // The order of a directory walk is unspecified, so two snapshots compare equal only once
        // sorted.
        entries.sort (false);
        return entries;
    }

    juce::String toScriptCode (const juce::var& value)
    {
        // Void has no literal; this calls the empty function makeRecipe adds, so the code works
        // only inside such a recipe.
        if (value.isVoid())
            return "nothing()";

        if (value.isUndefined())
            return "undefined";

        // JSON has no word for these and writes null.
        if (value.isDouble() && ! std::isfinite ((double) value))
        {
            const auto x = (double) value;
            return std::isnan (x) ? "Math.sqrt(-1)" : (x > 0 ? "(1/0)" : "(-(1/0))");
        }

        return juce::JSON::toString (value, true);
    }

    juce::String json (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    juce::var promptAnswer (bool okay)
    {
        // What the dialog view returns for a prompt closed by one of its buttons.
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("returns", okay ? 1 : 0);
        answer->setProperty ("okay_button", okay ? 1 : 0);
        answer->setProperty ("cancel_button", okay ? 0 : 1);
        // The var takes a counted reference and frees the object with the last one.
        return juce::var (answer);
    }

    // An okayButton of 1 confirms, and any other value cancels.
    void answerDialogs (testing_support::FakeAppListener& app, int okayButton)
    {
        app.onShowDialog = [okayButton] (const juce::String&, const juce::String&, const juce::String&,
                                         const juce::var&, const juce::String&, juce::var* result)
        {
            *result = promptAnswer (okayButton == 1);
        };
    }

    ScopedTimeZone::ScopedTimeZone (const char* zone)
    {
        if (auto* current = std::getenv ("TZ"))
        {
            hadZone = true;
            // Copied, because the setenv below may invalidate the pointer getenv returned.
            saved = current;
        }

        ::setenv ("TZ", zone, 1);
        ::tzset();
    }

    ScopedTimeZone::~ScopedTimeZone()
    {
        // An unset TZ means the system's zone and an empty one does not, so the two are restored
        // differently.
        if (hadZone)
            ::setenv ("TZ", saved.toRawUTF8(), 1);
        else
            ::unsetenv ("TZ");

        ::tzset();
    }
}
