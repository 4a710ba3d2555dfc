#pragma once

#include "app/NamedStores.h"
#include "support/FakeAppListener.h"

#include <atomic>

namespace testing_support
{
    /** A recording AppListener whose named stores are the real store files in
        a data folder, as the application keeps them; every store write that
        the store took is reported to onStoreChanged, as the application
        tells its main views. Settings and everything else are
        FakeAppListener's.

        Thread-safe as NamedStores is: a test thread may write while the
        message thread reads.
    */
    class StoreBackedApp : public FakeAppListener
    {
    public:
        explicit StoreBackedApp (const juce::File& dataFolder)
            : stores ([dataFolder] { return dataFolder; }, [this] (const juce::String& text) { addLogLine (text); })
        {
        }

        void setStoreValue (const juce::String& store, const juce::String& key, const juce::String& value,
                            bool* written = nullptr) override
        {
            record ("setStoreValue", { store, key, value });
            NamedStores::Change change;
            const auto ok = ! refuseWrites && stores.setValue (store, key, value, &change);
            tell (ok, written, change);
        }

        void removeStoreValue (const juce::String& store, const juce::String& key, bool* written = nullptr) override
        {
            record ("removeStoreValue", { store, key });
            NamedStores::Change change;
            const auto ok = stores.removeValue (store, key, &change);
            tell (ok, written, change);
        }

        void getStoreValue (const juce::String& store, const juce::String& key, juce::String& out) override
        {
            stores.getValue (store, key, out);
        }

        void getStoreEntries (const juce::String& store, juce::NamedValueSet& out) override
        {
            stores.getEntries (store, out);
        }

        NamedStores stores;
        /** Drops every write, as a store whose file cannot be written does. */
        std::atomic<bool> refuseWrites { false };
        /** Called after every store write the store took, on the writing thread. */
        std::function<void (const NamedStores::Change&)> onStoreChanged;

    private:
        void tell (bool ok, bool* written, const NamedStores::Change& change)
        {
            if (written != nullptr)
                *written = ok;

            if (ok && onStoreChanged)
                onStoreChanged (change);
        }
    };
}
