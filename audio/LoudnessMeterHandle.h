#pragma once

#include <memory>

class LoudnessMeter;

/** The slot that holds a meter: the level engine's first member. */
using LoudnessMeterSlot = std::unique_ptr<LoudnessMeter>;

/** Every operation of the meter as a free function on the address of a slot.

    On an empty slot, or a null address, each one does nothing and returns
    false, 0, or -1 for the target type; no meter is created by any of them
    but create. Where a filled slot answers "true on failure" (prepare, the
    feeds, the calibration, the surround order, the channel weight) the empty
    slot's false therefore does not mean success: a caller that may hold an
    empty slot looks at the slot first.

    Same thread rules as the meter: only the worker thread of the script job
    that owns the slot.
*/
namespace LoudnessMeterHandle
{
    /** A new meter in the slot, replacing one it held; false only for a null address. */
    bool create (LoudnessMeterSlot*);

    /** Destroys the meter the slot holds; false when it held none. */
    bool destroy (LoudnessMeterSlot*);

    bool startAnalysis (LoudnessMeterSlot*);

    /** LoudnessMeter::prepare with 24 dither bits; true on failure. */
    bool prepare (LoudnessMeterSlot*, int channels, int sampleRate);

    /** Exactly 1024 interleaved frames; true when the meter is not valid. */
    bool processBlock (LoudnessMeterSlot*, const float* samples);

    /** Any number of interleaved frames, fed 1024 at a time; true when the meter is not valid. */
    bool feed (LoudnessMeterSlot*, const float* samples, int frames);

    void finishAnalysis (LoudnessMeterSlot*);
    float getResult (LoudnessMeterSlot*, int id);
    bool applyGain (LoudnessMeterSlot*, float* samples, int frames);

    void setTargetType (LoudnessMeterSlot*, int id);
    int getTargetType (LoudnessMeterSlot*);
    void setTargetLevel (LoudnessMeterSlot*, float level);
    float getTargetLevel (LoudnessMeterSlot*);

    /** Types 0 and 5 (LU), 15 to 17 (peak), 35 and 36 (PPM); any other type fails (true). */
    bool setCalibration (LoudnessMeterSlot*, int type, float value);
    float getCalibration (LoudnessMeterSlot*, int type);

    void setRelativeGate (LoudnessMeterSlot*, float lu);
    float getRelativeGate (LoudnessMeterSlot*);
    void setDialogueGate (LoudnessMeterSlot*, bool on);
    bool getDialogueGate (LoudnessMeterSlot*);

    /** True for an order other than 0, 1 and 2 (the fallback weights are set). */
    bool setSurroundOrder (LoudnessMeterSlot*, int order);
    int getSurroundOrder (LoudnessMeterSlot*);

    /** By channel number; fails (true) when the number is not below the channel count. */
    bool setChannelWeight (LoudnessMeterSlot*, int channelNumber, float weight);
    float getChannelWeight (LoudnessMeterSlot*, int channelNumber);

    void setNeedLimiting (LoudnessMeterSlot*, bool need);
    bool getNeedLimiting (LoudnessMeterSlot*);

    /** The limiter's linear ceiling, as given; true when it was taken. */
    bool setLimiterCeiling (LoudnessMeterSlot*, float linear);

    /** LoudnessMeter::setLimitThreshold; true when it was taken. */
    bool setLimitThreshold (LoudnessMeterSlot*, float dB);
    float getLimitThreshold (LoudnessMeterSlot*);

    /** gain = 10^(dB/20); true when that is a finite positive factor. */
    bool setGainDb (LoudnessMeterSlot*, double dB);

    /** The gain with peak protection (limited) or without, in dB, recomputed first when dirty. */
    float getGainDb (LoudnessMeterSlot*, bool limited);

    bool getLevelLowered (LoudnessMeterSlot*);
    int getLimiterLatency (LoudnessMeterSlot*);
}
