// The meter's free functions on a slot: nothing at all happens on an empty
// slot, and on a filled one each reaches its meter.
#include "audio/LoudnessMeter.h"
#include "audio/LoudnessMeterHandle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
    namespace H = LoudnessMeterHandle;
    using Slot = LoudnessMeterSlot;

    /** Audio the operations that take samples work on; an empty slot must leave it as it was. */
    struct Samples
    {
        void fill (int frames, int channels, float value)
        {
            data.assign ((size_t) (frames * channels), value);
            // The copy is taken before the function under test runs, so comparing data with given
            // afterwards shows whether that function wrote to the audio.
            given = data;
        }

        std::vector<float> data, given;
    };

    // One row serves both tests: the empty-slot test uses only call and whenEmpty, the filled-slot
    // test uses the rest with call. Results are widened to double so that flags, counts and levels
    // fit one table.
    struct Operation
    {
        const char* name;
        double whenEmpty;
        // Takes a pointer to the slot, so that a null pointer can be passed as well as a slot that
        // holds no meter.
        std::function<double (Slot*, Samples&)> call;
        double whenFilled;
        // Sets the filled slot's meter up before the call, then shows that the call reached it.
        std::function<void (LoudnessMeter&, Samples&)> arrange;
        // Runs after the call and sees the same samples, which is how the applyGain row finds its
        // 0.25 doubled to 0.5.
        std::function<void (LoudnessMeter&, const Samples&)> check;
    };

    // Both values are captured by copy because the returned function is stored in the table and
    // runs long after this call has ended. The meter's prepare returns false when it succeeds.
    auto prepared (int channels, int rate)
    {
        return [channels, rate] (LoudnessMeter& m, Samples&) { ASSERT_FALSE (m.prepare (channels, rate, 24)); };
    }

    // Fillers for rows that need no set-up, or whose returned value alone proves that the call
    // reached the meter.
    const auto nothing = [] (LoudnessMeter&, Samples&) {};
    const auto unchecked = [] (LoudnessMeter&, const Samples&) {};

    // The table is built on the first call and then shared by both tests, so a row must keep no
    // state of its own between runs.
    const std::vector<Operation>& operations()
    {
        using M = LoudnessMeter;

        // A result of 0 means success for prepare, processBlock, feed, applyGain, setCalibration,
        // setSurroundOrder and setChannelWeight, but refusal for setLimiterCeiling,
        // setLimitThreshold and setGainDb. An empty slot gives 0 for them all. Durations count
        // whole 10 ms blocks: 1024 frames at 48 kHz hold two of 480, so 0.02 s. The 4800 frames of
        // the feed row give 0.1 s only if the 704 frames after four runs of 1024 are measured too.
        static const std::vector<Operation> table {
            { "startAnalysis", 0, [] (Slot* s, Samples&) { return (double) H::startAnalysis (s); }, 0, nothing,
              [] (M& m, const Samples&) { EXPECT_TRUE (m.isValid()); EXPECT_EQ (m.getCore().getOversampling(), 2); } },

            { "prepare", 0, [] (Slot* s, Samples&) { return (double) H::prepare (s, 2, 48000); }, 0, nothing,
              [] (M& m, const Samples&)
              {
                  EXPECT_TRUE (m.isValid());
                  EXPECT_EQ (m.getChannels(), 2);
                  EXPECT_EQ (m.getCore().getSampleRate(), 48000);
                  // The free function takes no bit depth, so this shows which one it passes on: 2
                  // to the power 23 is 8388608.
                  EXPECT_FLOAT_EQ (m.getDitherScale(), 8388608.0f);   // 24 bits
              } },

            { "prepare refused", 0, [] (Slot* s, Samples&) { return (double) H::prepare (s, 7, 48000); }, 1, nothing,
              [] (M& m, const Samples&) { EXPECT_FALSE (m.isValid()); } },

            { "processBlock",
              0, [] (Slot* s, Samples& a) { a.fill (1024, 2, 0.1f); return (double) H::processBlock (s, a.data.data()); },
              0, prepared (2, 48000),
              [] (M& m, const Samples&) { EXPECT_DOUBLE_EQ (m.getCore().measuredDuration(), 0.02); } },

            // Longer than one block of the meter: every frame is measured.
            { "feed",
              0, [] (Slot* s, Samples& a) { a.fill (4800, 1, 0.1f); return (double) H::feed (s, a.data.data(), 4800); },
              0, prepared (1, 48000),
              [] (M& m, const Samples&) { EXPECT_DOUBLE_EQ (m.getCore().measuredDuration(), 0.1); } },

            { "feed unprepared",
              0, [] (Slot* s, Samples& a) { a.fill (100, 1, 0.1f); return (double) H::feed (s, a.data.data(), 100); },
              1, nothing, unchecked },

            // A partial block is measured only once the end of the file is told.
            { "finishAnalysis",
              0, [] (Slot* s, Samples&) { H::finishAnalysis (s); return 0.0; },
              0, [] (M& m, Samples& a)
              {
                  // Preparation has to come first, since feeding an unprepared meter is refused.
                  // The 100 frames are fewer than the 480 of a measuring block, so they are still
                  // waiting when the call is made; a peak of 0.5 then reads 20 log10 0.5 = -6.02
                  // dB.
                  ASSERT_FALSE (m.prepare (1, 48000, 24));
                  a.fill (100, 1, 0.5f);
                  m.feed (a.data.data(), 100);
              },
              [] (M& m, const Samples&) { EXPECT_NEAR (m.getResult (M::idPeak), -6.02, 0.01); } },

            { "getResult", 0, [] (Slot* s, Samples&) { return (double) H::getResult (s, M::idLU); },
              M::notMeasured, nothing, unchecked },

            { "applyGain",
              0, [] (Slot* s, Samples& a) { a.fill (8, 1, 0.25f); return (double) H::applyGain (s, a.data.data(), 8); },
              0, [] (M& m, Samples&) { ASSERT_FALSE (m.prepare (1, 48000, 24)); ASSERT_TRUE (m.setGainDb (20.0 * std::log10 (2.0))); },
              [] (M&, const Samples& a) { for (auto x : a.data) EXPECT_NEAR (x, 0.5f, 1.0e-5f); } },

            { "setTargetType", 0, [] (Slot* s, Samples&) { H::setTargetType (s, 5); return 0.0; }, 0, nothing,
              [] (M& m, const Samples&) { EXPECT_EQ (m.getTargetType(), 5); } },

            { "getTargetType", -1, [] (Slot* s, Samples&) { return (double) H::getTargetType (s); },
              36, [] (M& m, Samples&) { m.setTargetType (36); }, unchecked },

            { "setTargetLevel", 0, [] (Slot* s, Samples&) { H::setTargetLevel (s, -16.0f); return 0.0; }, 0, nothing,
              [] (M& m, const Samples&) { EXPECT_FLOAT_EQ (m.getTargetLevel(), -16.0f); } },

            { "getTargetLevel", 0, [] (Slot* s, Samples&) { return (double) H::getTargetLevel (s); },
              -24.0, [] (M& m, Samples&) { m.setTargetLevel (-24.0f); }, unchecked },

            { "setCalibration", 0, [] (Slot* s, Samples&) { return (double) H::setCalibration (s, 16, 2.0f); }, 0, nothing,
              [] (M& m, const Samples&) { EXPECT_FLOAT_EQ (m.getCalibration (15), 2.0f); } },

            { "setCalibration of another type", 0, [] (Slot* s, Samples&) { return (double) H::setCalibration (s, 1, 2.0f); },
              1, nothing,
              [] (M& m, const Samples&)
              {
                  // Types 0, 15 and 36 each read a different calibration. All three still hold
                  // their construction values, so the refused type wrote to none of them.
                  EXPECT_FLOAT_EQ (m.getCalibration (0), -23.0f);
                  EXPECT_FLOAT_EQ (m.getCalibration (15), 0.0f);
                  EXPECT_FLOAT_EQ (m.getCalibration (36), -9.0f);
              } },

            { "getCalibration", 0, [] (Slot* s, Samples&) { return (double) H::getCalibration (s, 35); },
              -9.0, nothing, unchecked },

            { "setRelativeGate", 0, [] (Slot* s, Samples&) { H::setRelativeGate (s, -8.0f); return 0.0; }, 0, nothing,
              [] (M& m, const Samples&) { EXPECT_FLOAT_EQ (m.getCore().getRelativeGate(), -8.0f); } },

            { "getRelativeGate", 0, [] (Slot* s, Samples&) { return (double) H::getRelativeGate (s); },
              -10.0, nothing, unchecked },

            { "setDialogueGate", 0, [] (Slot* s, Samples&) { H::setDialogueGate (s, true); return 0.0; }, 0, nothing,
              [] (M& m, const Samples&) { EXPECT_TRUE (m.getCore().getDialogueGate()); } },

            { "getDialogueGate", 0, [] (Slot* s, Samples&) { return (double) H::getDialogueGate (s); },
              1, [] (M& m, Samples&) { m.getCore().setDialogueGate (true); }, unchecked },

            { "setSurroundOrder", 0, [] (Slot* s, Samples&) { return (double) H::setSurroundOrder (s, 1); }, 0, nothing,
              [] (M& m, const Samples&) { EXPECT_EQ (m.getCore().getSurroundOrder(), 1); EXPECT_FLOAT_EQ (m.getCore().getSlotWeight (5), 0.0f); } },

            { "setSurroundOrder unknown", 0, [] (Slot* s, Samples&) { return (double) H::setSurroundOrder (s, 7); }, 1, nothing,
              [] (M& m, const Samples&) { EXPECT_FLOAT_EQ (m.getCore().getSlotWeight (4), 0.1f); } },

            { "getSurroundOrder", 0, [] (Slot* s, Samples&) { return (double) H::getSurroundOrder (s); },
              2, [] (M& m, Samples&) { m.getCore().setSurroundOrder (2); }, unchecked },

            { "setChannelWeight", 0, [] (Slot* s, Samples&) { return (double) H::setChannelWeight (s, 3, 0.5f); },
              0, prepared (6, 48000), [] (M& m, const Samples&) { EXPECT_FLOAT_EQ (m.getCore().getSlotWeight (3), 0.5f); } },

            { "setChannelWeight past the channels", 0, [] (Slot* s, Samples&) { return (double) H::setChannelWeight (s, 2, 0.5f); },
              1, prepared (2, 48000), [] (M& m, const Samples&) { EXPECT_FLOAT_EQ (m.getCore().getSlotWeight (2), 1.0f); } },

            // In the second order channel 4 (Ls) is slot 3, which the core writes by its number.
            { "getChannelWeight", 0, [] (Slot* s, Samples&) { return (double) H::getChannelWeight (s, 4); },
              0.7, [] (M& m, Samples&)
              {
                  // Choosing an order also sets slot weights, so the weight to be read back is
                  // written last. The value 0.7 differs from the weights the orders give, so
                  // finding it proves that channel 4 was looked up in slot 3.
                  ASSERT_FALSE (m.prepare (6, 48000, 24));
                  m.getCore().setSurroundOrder (1);
                  m.getCore().setChannelWeight (3, 0.7f);
              }, unchecked },

            { "getChannelWeight past the channels", 0, [] (Slot* s, Samples&) { return (double) H::getChannelWeight (s, 4); },
              0, prepared (2, 48000), unchecked },

            { "setNeedLimiting", 0, [] (Slot* s, Samples&) { H::setNeedLimiting (s, true); return 0.0; }, 0, nothing,
              [] (M& m, const Samples&) { EXPECT_TRUE (m.getNeedLimiting()); } },

            { "getNeedLimiting", 0, [] (Slot* s, Samples&) { return (double) H::getNeedLimiting (s); },
              1, [] (M& m, Samples&) { m.setNeedLimiting (true); }, unchecked },

            { "setLimiterCeiling", 0, [] (Slot* s, Samples&) { return (double) H::setLimiterCeiling (s, 0.5f); }, 1, nothing,
              [] (M& m, const Samples&) { EXPECT_FLOAT_EQ (m.getLimiter().getCeiling(), 0.5f); } },

            { "setLimitThreshold", 0, [] (Slot* s, Samples&) { return (double) H::setLimitThreshold (s, -2.0f); }, 1, nothing,
              [] (M& m, const Samples&) { EXPECT_FLOAT_EQ (m.getLimitThreshold(), -2.0f); } },

            { "getLimitThreshold", 0, [] (Slot* s, Samples&) { return (double) H::getLimitThreshold (s); },
              -1.0, nothing, unchecked },

            { "setGainDb", 0, [] (Slot* s, Samples&) { return (double) H::setGainDb (s, -6.0); }, 1, nothing,
              [] (M& m, const Samples&) { EXPECT_NEAR (m.getResult (M::idAdjustLevel), -6.0, 1.0e-4); } },

            { "getGainDb limited", 0, [] (Slot* s, Samples&) { return (double) H::getGainDb (s, true); },
              3.0, [] (M& m, Samples&) { ASSERT_TRUE (m.setGainDb (3.0)); }, unchecked },

            { "getGainDb without limit", 0, [] (Slot* s, Samples&) { return (double) H::getGainDb (s, false); },
              -3.0, [] (M& m, Samples&) { ASSERT_TRUE (m.setGainDb (-3.0)); }, unchecked },

            { "getLevelLowered", 0, [] (Slot* s, Samples&) { return (double) H::getLevelLowered (s); }, 0, nothing, unchecked },

            // 20 ms of look-ahead at the prepared rate.
            { "getLimiterLatency", 0, [] (Slot* s, Samples&) { return (double) H::getLimiterLatency (s); },
              960, [] (M& m, Samples&) { ASSERT_FALSE (m.prepare (1, 48000, 24)); m.setNeedLimiting (true); }, unchecked },

            { "getLimiterLatency without limiting", 0, [] (Slot* s, Samples&) { return (double) H::getLimiterLatency (s); },
              0, prepared (1, 48000), unchecked },
        };

        // Returned by reference, which stays valid because the table lives until the program ends.
        return table;
    }
}

// Runs each operation on a slot without a meter and then on no slot at all; both must give the
// same neutral result and leave the audio alone.
TEST (LoudnessMeterHandle, AnEmptySlotDoesNothing)
{
    for (const auto& operation : operations())
    {
        SCOPED_TRACE (operation.name);
        Samples samples;

        Slot empty;
        const auto result = operation.call (&empty, samples);
        EXPECT_DOUBLE_EQ (result, operation.whenEmpty);
        // No operation may create a meter on its own: that is left to create.
        EXPECT_EQ (empty, nullptr);

        // For operations that take no audio both vectors are empty, and the comparison holds
        // without a special case.
        EXPECT_EQ (samples.data, samples.given);

        // A row that works on audio fills it again inside the call, so this second run is compared
        // with its own copy and not with what the first one left.
        EXPECT_DOUBLE_EQ (operation.call (nullptr, samples), operation.whenEmpty);
        EXPECT_EQ (samples.data, samples.given);
    }
}

// Each row gets a new meter, so no setting made by one row can reach the next and the rows may
// stand in any order.
TEST (LoudnessMeterHandle, AFilledSlotReachesItsMeter)
{
    for (const auto& operation : operations())
    {
        SCOPED_TRACE (operation.name);
        Samples samples;
        Slot slot;
        ASSERT_TRUE (H::create (&slot));
        // The slot is dereferenced below, so the test has to stop here if it holds nothing.
        ASSERT_NE (slot, nullptr);

        // An assertion that fails inside arrange ends only that function; the call and the check
        // still run and may report further failures.
        operation.arrange (*slot, samples);
        // The tolerance covers values that pass through float or decibels, such as 0.7f. It is far
        // too small to hide a wrong whole number, such as a latency other than 48000 x 0.02 = 960
        // frames.
        EXPECT_NEAR (operation.call (&slot, samples), operation.whenFilled, 1.0e-4);
        operation.check (*slot, samples);
    }
}

TEST (LoudnessMeterHandle, CalibrationTypes)
{
    // Which calibration a type names; every other type fails and reads 0.
    struct Case { int type; const char* which; };
    // The unknown types sit just outside the known ones: 1 and 6 around the LU types, 14 and 18
    // around 15 to 17, 34 and 37 around 35 and 36. A range check that is off by one would show
    // here.
    const Case cases[] = {
        { 0, "LU" }, { 5, "LU" }, { 15, "peak" }, { 16, "peak" }, { 17, "peak" }, { 35, "PPM" }, { 36, "PPM" },
        { -1, nullptr }, { 1, nullptr }, { 6, nullptr }, { 14, nullptr }, { 18, nullptr }, { 34, nullptr }, { 37, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        // A new meter for each type, so that the two calibrations not written can be compared with
        // their construction values.
        Slot slot;
        ASSERT_TRUE (H::create (&slot));

        const bool known = c.which != nullptr;
        // The value 4 differs from all three construction values, -23, 0 and -9, so a write to the
        // wrong calibration cannot go unnoticed. The setter returns true when it fails.
        EXPECT_EQ (H::setCalibration (&slot, c.type, 4.0f), ! known);
        EXPECT_FLOAT_EQ (H::getCalibration (&slot, c.type), known ? 4.0f : 0.0f);

        // A std::string must not be built from a null pointer, so a type without a calibration
        // gets a text that matches none of the three names.
        const std::string which (known ? c.which : "");
        // Each line reads one calibration through a type that names it. With type 17, for example,
        // 15 must read 4 while 0 and 36 stay at -23 and -9.
        EXPECT_FLOAT_EQ (slot->getCalibration (0), which == "LU" ? 4.0f : -23.0f);
        EXPECT_FLOAT_EQ (slot->getCalibration (15), which == "peak" ? 4.0f : 0.0f);
        EXPECT_FLOAT_EQ (slot->getCalibration (36), which == "PPM" ? 4.0f : -9.0f);
    }
}

TEST (LoudnessMeterHandle, CreateAndDestroy)
{
    // Without a slot there is nowhere to put a meter and nothing to remove, so both report
    // failure.
    EXPECT_FALSE (H::create (nullptr));
    EXPECT_FALSE (H::destroy (nullptr));

    Slot slot;
    // Destroying succeeds only when there is a meter to remove.
    EXPECT_FALSE (H::destroy (&slot));

    // A new meter replaces the one held, with the construction settings.
    ASSERT_TRUE (H::create (&slot));
    // Type 5 marks the first meter. Reading 0 after the second create shows that the slot holds a
    // new one.
    H::setTargetType (&slot, 5);
    ASSERT_TRUE (H::create (&slot));
    EXPECT_EQ (H::getTargetType (&slot), 0);

    EXPECT_TRUE (H::destroy (&slot));
    EXPECT_EQ (slot, nullptr);
    // Here -1 stands for no meter, because 0 is the target type that a new meter already has.
    EXPECT_EQ (H::getTargetType (&slot), -1);
}
