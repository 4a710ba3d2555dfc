/*
 * Turns callback-style settings prompts into a queue that a test works through by hand. Each
 * question is stored with its arguments and its callback and returns at once; the matching answer
 * method later takes the oldest request off the queue and runs that callback on the caller's
 * stack. Plain messages need no answer, so they go to a separate list and never block the queue.
 * Questions must be answered in the order they were asked, with the method that fits their kind.
 */
#pragma once

#include "ui/SettingsPrompts.h"

#include <gtest/gtest.h>

#include <deque>

namespace testing_support
{
    /** Settings prompts that the test answers: each question waits in
        `pending` until answered, oldest first; messages are only recorded.

        Message thread (the test thread) only.
    */
    class FakeSettingsPrompts : public SettingsPrompts
    {
    public:
        // One record serves all three kinds of question. Only the fields of its own kind are
        // filled, and the others keep their defaults, so at most one of the callbacks is set.
        struct Request
        {
            juce::String kind;      // "text", "okCancel" or "file"
            juce::String title, message;
            std::vector<TextField> fields;
            juce::StringArray notes;
            bool offerStop = false;
            juce::File startFolder;
            juce::String pattern;
            bool folders = false;
            TextCallback onText;
            std::function<void (bool)> onOkCancel;
            std::function<void (const juce::File&)> onFile;
        };

        struct Message
        {
            juce::MessageBoxIconType icon;
            juce::String title, message;
        };

        void askForText (const juce::String& title, const juce::String& message, const std::vector<TextField>& fields,
                         const juce::StringArray& notes, bool offerStop, TextCallback callback) override
        {
            Request request;
            request.kind = "text";
            request.title = title;
            request.message = message;
            request.fields = fields;
            request.notes = notes;
            request.offerStop = offerStop;
            request.onText = std::move (callback);
            pending.push_back (std::move (request));
        }

        void askOkCancel (const juce::String& title, const juce::String& message, std::function<void (bool)> callback) override
        {
            Request request;
            request.kind = "okCancel";
            request.title = title;
            request.message = message;
            request.onOkCancel = std::move (callback);
            pending.push_back (std::move (request));
        }

        void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) override
        {
            messages.push_back ({ icon, title, message });
        }

        void chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                         bool folders, std::function<void (const juce::File&)> callback) override
        {
            Request request;
            request.kind = "file";
            request.title = title;
            request.startFolder = startFolder;
            request.pattern = pattern;
            request.folders = folders;
            request.onFile = std::move (callback);
            pending.push_back (std::move (request));
        }

        /** The oldest open question; fails the test when there is none or it is of another kind. */
        const Request& front (const juce::String& kind) const
        {
            // Static, so that the reference returned for an empty queue stays valid after the
            // call.
            static const Request none;

            if (pending.empty())
            {
                ADD_FAILURE() << "no open prompt, expected " << kind;
                return none;
            }

            // A mismatch is a non-fatal failure: the test goes on and still gets the oldest
            // request, whatever its kind.
            EXPECT_EQ (pending.front().kind, kind) << pending.front().message;
            return pending.front();
        }

        void answerText (Answer answer, const juce::StringArray& values = {})
        {
            // The request leaves the queue before its callback runs, so a callback that asks a
            // follow-up question finds the queue without the one being answered.
            auto request = take ("text");

            // The callback is empty when the queue had nothing to take, when the request was of
            // another kind, or when the asker passed none; calling an empty std::function would
            // throw.
            if (request.onText)
                request.onText (answer, values);
        }

        void answerOkCancel (bool ok)
        {
            auto request = take ("okCancel");

            if (request.onOkCancel)
                request.onOkCancel (ok);
        }

        void answerFile (const juce::File& file)
        {
            auto request = take ("file");

            if (request.onFile)
                request.onFile (file);
        }

        juce::StringArray getMessageTexts() const
        {
            juce::StringArray texts;

            // A message titled "Save" with the text "Done" comes out as "Save: Done".
            for (auto& m : messages)
                texts.add (m.title + ": " + m.message);

            return texts;
        }

        std::deque<Request> pending;
        std::vector<Message> messages;

    private:
        Request take (const juce::String& kind)
        {
            // Called for its checks alone; it reports an empty queue or a wrong kind as a test
            // failure.
            front (kind);

            // The failure is already reported, and a default request has no callbacks, so the
            // answer methods then do nothing.
            if (pending.empty())
                return {};

            // Moved out before the pop, which destroys the queue's element and ends any reference
            // that front handed out to it.
            auto request = std::move (pending.front());
            pending.pop_front();
            return request;
        }
    };
}
