/*
 * Gives callers that hold only a slot a set of plain functions over the meter inside it, so that a
 * null or empty slot yields a fixed answer instead of a crash. Apart from creating and destroying,
 * each function passes a lambda to withMeter, which runs it on the meter or returns the default.
 * Gate, order and weight settings go straight to the meter's core, the rest to the meter itself. A
 * slot has to be filled by create first, and nothing here locks, so calls on one slot must not
 * overlap.
 */
#include "audio/LoudnessMeterHandle.h"

#include "audio/LoudnessMeter.h"

#include <algorithm>

namespace
{
    // A null slot and a slot without a meter both come out as null, so callers need a single test.
    LoudnessMeter* meterIn (LoudnessMeterSlot* slot) noexcept
    {
        return slot != nullptr ? slot->get() : nullptr;
    }

    /** What the operation gives, or the empty slot's answer. */
    template <typename Result, typename Operation>
    Result withMeter (LoudnessMeterSlot* slot, Result whenEmpty, Operation&& operation)
    {
        // Result is deduced from whenEmpty, so the operation's value is converted to the type of
        // that default. The operation runs before this returns, which lets the lambdas capture
        // arguments by reference.
        if (auto* meter = meterIn (slot))
            return operation (*meter);

        return whenEmpty;
    }

    template <typename Operation>
    void withMeter (LoudnessMeterSlot* slot, Operation&& operation)
    {
        if (auto* meter = meterIn (slot))
            operation (*meter);
    }
}

namespace LoudnessMeterHandle
{
    // A meter already in the slot is replaced and deleted, along with its settings and
    // measurements. The slot itself stays the caller's.
    bool create (LoudnessMeterSlot* slot)
    {
        if (slot == nullptr)
            return false;

        *slot = std::make_unique<LoudnessMeter>();
        return true;
    }

    // False means there was nothing to destroy, so a second call on the same slot returns false.
    bool destroy (LoudnessMeterSlot* slot)
    {
        if (meterIn (slot) == nullptr)
            return false;

        slot->reset();
        return true;
    }

    bool startAnalysis (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, false, [] (LoudnessMeter& m) { return m.startAnalysis(); });
    }

    bool prepare (LoudnessMeterSlot* slot, int channels, int sampleRate)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m) { return m.prepare (channels, sampleRate, 24); });
    }

    bool processBlock (LoudnessMeterSlot* slot, const float* samples)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m) { return m.processBlock (samples); });
    }

    // True means the meter is not valid or refused a block. False covers a completed feed, a frame
    // count of zero or less, and an empty slot, so it does not prove that anything was measured.
    bool feed (LoudnessMeterSlot* slot, const float* samples, int frames)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m)
        {
            if (! m.isValid())
                return true;

            // The meter takes a block at a time; interleaved, so a block of
            // frames is frames × channels samples further on.
            const auto channels = (size_t) std::max (1, m.getChannels());
            bool notReady = false;

            // For 2500 stereo frames the lengths are 1024, 1024 and 452, starting at samples 0,
            // 2048 and 4096. The first refusal ends the loop, and the rest of the input is not
            // offered.
            for (int done = 0; done < frames && ! notReady;)
            {
                const int length = std::min (frames - done, LoudnessMeterCore::maxFeedFrames);
                notReady = m.feed (samples + (size_t) done * channels, length);
                done += length;
            }

            return notReady;
        });
    }

    void finishAnalysis (LoudnessMeterSlot* slot)
    {
        withMeter (slot, [] (LoudnessMeter& m) { m.finishAnalysis(); });
    }

    float getResult (LoudnessMeterSlot* slot, int id)
    {
        return withMeter (slot, 0.0f, [&] (LoudnessMeter& m) { return m.getResult (id); });
    }

    bool applyGain (LoudnessMeterSlot* slot, float* samples, int frames)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m) { return m.applyGain (samples, frames); });
    }

    void setTargetType (LoudnessMeterSlot* slot, int id)
    {
        withMeter (slot, [&] (LoudnessMeter& m) { m.setTargetType (id); });
    }

    // An empty slot answers -1 here rather than 0.
    int getTargetType (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, -1, [] (LoudnessMeter& m) { return m.getTargetType(); });
    }

    void setTargetLevel (LoudnessMeterSlot* slot, float level)
    {
        withMeter (slot, [&] (LoudnessMeter& m) { m.setTargetLevel (level); });
    }

    float getTargetLevel (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, 0.0f, [] (LoudnessMeter& m) { return m.getTargetLevel(); });
    }

    bool setCalibration (LoudnessMeterSlot* slot, int type, float value)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m) { return m.setCalibration (type, value); });
    }

    float getCalibration (LoudnessMeterSlot* slot, int type)
    {
        return withMeter (slot, 0.0f, [&] (LoudnessMeter& m) { return m.getCalibration (type); });
    }

    // The core only stores the value and uses it when a gated result is asked for, so it may be
    // changed after the analysis.
    void setRelativeGate (LoudnessMeterSlot* slot, float lu)
    {
        withMeter (slot, [&] (LoudnessMeter& m) { m.getCore().setRelativeGate (lu); });
    }

    float getRelativeGate (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, 0.0f, [] (LoudnessMeter& m) { return m.getCore().getRelativeGate(); });
    }

    // Set this before feeding: the core reads it for each block's index and again for the dialogue
    // pass of each feed.
    void setDialogueGate (LoudnessMeterSlot* slot, bool on)
    {
        withMeter (slot, [&] (LoudnessMeter& m) { m.getCore().setDialogueGate (on); });
    }

    bool getDialogueGate (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, false, [] (LoudnessMeter& m) { return m.getCore().getDialogueGate(); });
    }

    // True reports that the order was outside 0 to 2 and the fallback weights are in use; false
    // means a known order or an empty slot.
    bool setSurroundOrder (LoudnessMeterSlot* slot, int order)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m) { return m.getCore().setSurroundOrder (order); });
    }

    // The 0 of an empty slot is also a valid order, so it can't be told apart from a meter using
    // order 0.
    int getSurroundOrder (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, 0, [] (LoudnessMeter& m) { return m.getCore().getSurroundOrder(); });
    }

    // True is the failure here: the number is negative or not below the channel count. The weight
    // counts from the next block the core completes.
    bool setChannelWeight (LoudnessMeterSlot* slot, int channelNumber, float weight)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m) { return m.getCore().setChannelWeight (channelNumber, weight); });
    }

    // The number follows the first layout and is mapped to the current order, so in order 1 number
    // 2 reads slot 1. A slot outside the channel count reads 0.
    float getChannelWeight (LoudnessMeterSlot* slot, int channelNumber)
    {
        return withMeter (slot, 0.0f, [&] (LoudnessMeter& m) { return m.getCore().getChannelWeight (channelNumber); });
    }

    void setNeedLimiting (LoudnessMeterSlot* slot, bool need)
    {
        withMeter (slot, [&] (LoudnessMeter& m) { m.setNeedLimiting (need); });
    }

    bool getNeedLimiting (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, false, [] (LoudnessMeter& m) { return m.getNeedLimiting(); });
    }

    bool setLimiterCeiling (LoudnessMeterSlot* slot, float linear)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m) { return m.setLimiterCeiling (linear); });
    }

    bool setLimitThreshold (LoudnessMeterSlot* slot, float dB)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m) { return m.setLimitThreshold (dB); });
    }

    float getLimitThreshold (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, 0.0f, [] (LoudnessMeter& m) { return m.getLimitThreshold(); });
    }

    bool setGainDb (LoudnessMeterSlot* slot, double dB)
    {
        return withMeter (slot, false, [&] (LoudnessMeter& m) { return m.setGainDb (dB); });
    }

    // The gain is read as a result under one of two ids, chosen by whether the limiter is to be
    // taken into account.
    float getGainDb (LoudnessMeterSlot* slot, bool limited)
    {
        return withMeter (slot, 0.0f, [&] (LoudnessMeter& m)
        {
            return m.getResult (limited ? LoudnessMeter::idAdjustLevel : LoudnessMeter::idAdjustLevelNoLimit);
        });
    }

    bool getLevelLowered (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, false, [] (LoudnessMeter& m) { return m.getLevelLowered(); });
    }

    int getLimiterLatency (LoudnessMeterSlot* slot)
    {
        return withMeter (slot, 0, [] (LoudnessMeter& m) { return m.getLimiterLatency(); });
    }
}
