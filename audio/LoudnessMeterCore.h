#pragma once

#include "audio/DialogueDetector.h"
#include "audio/KWeightingFilter.h"
#include "audio/LoudnessHistory.h"
#include "audio/Oversampler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** The per-sample part of the loudness meter: K-weighting, 10 ms blocks of
    channel-weighted mean squares, surround order and channel weights, sample
    and true peaks (by oversampling), the PPM envelope and the mono feed of the
    dialogue detector, whose decisions withdraw stretches from the dialogue
    histogram of the history.

    Construction and reset allocate; feeding does not. Used only on the worker
    thread of the script job that owns the meter.
*/
class LoudnessMeterCore
{
public:
    static constexpr int maxChannels = 6;
    static constexpr int maxFeedFrames = 1024;

    /** Measurement ids the core answers (the meter's ids). */
    enum Value
    {
        largestMomentaryLU = 1, largestShortTermLU = 2, largestMomentaryFS = 3, largestShortTermFS = 4,
        integrated = 5, ungated = 6, dialogueGated = 7, lowestMomentary = 8, dialogueShare = 9,
        rangeLow = 11, rangeHigh = 12, lowestShortTerm = 13, highestMomentary = 14,
        samplePeak = 15, truePeakLow = 16, truePeakHigh = 17,
        currentMomentaryLU = 21, smoothedMomentaryLU = 22, currentShortTermLU = 23,
        currentMomentaryFS = 28, smoothedMomentaryFS = 29, currentShortTermFS = 30,
        ppmCurrent = 35, ppmMaximum = 36, dialogueGatedLU = 39,
        dialogueUngatedLU = 42, dialogueUngated = 43
    };

    LoudnessMeterCore();

    /** Any number of frames up to maxFeedFrames; returns true when not ready. */
    bool feed (const float* samples, int frames) noexcept;

    /** Pushes what the oversamplers still hold through the true-peak tracker
        and hands the peaks of a last partial block to the history, so the end
        of a file is measured. */
    void finish() noexcept;

    /** Needs rate and channels set; returns the ready flag. */
    bool reset();

    void setSampleRate (int rate);
    int getSampleRate() const noexcept          { return sampleRate; }
    void setChannels (int count) noexcept       { channels = count; channelsSet = true; }
    int getChannels() const noexcept            { return channels; }
    bool isReady() const noexcept               { return ready; }

    void setRelativeGate (float lu) noexcept    { relativeGate = lu; }
    float getRelativeGate() const noexcept      { return relativeGate; }
    void setDialogueGate (bool on) noexcept     { dialogueGate = on; }
    bool getDialogueGate() const noexcept       { return dialogueGate; }

    /** 0, 1 or 2 set the weights of that order; anything else sets the
        fallback weights and returns true. */
    bool setSurroundOrder (int order) noexcept;
    int getSurroundOrder() const noexcept       { return surroundOrder; }

    /** Maps a channel number of the first layout (L R C LFE Ls Rs) to its slot in the current order. */
    int channelSlot (int channelNumber) const noexcept;

    /** Fails (true) when the number is not below the channel count. */
    bool setChannelWeight (int channelNumber, float weight) noexcept;
    float getChannelWeight (int channelNumber) const noexcept;
    float getSlotWeight (int slot) const noexcept { return weights[(size_t) slot]; }

    /** 0 none, 1 x4, 2 x8; rebuilds the oversamplers when the rate changes. */
    void setOversampling (int mode);
    int getOversampling() const noexcept        { return oversamplingMode; }
    void setPpm (bool on) noexcept              { ppmOn = on; }

    /** 16 and 17 switch oversampling x4 or x8 on (or off), 35 the PPM
        envelope; 15 is accepted and changes nothing (the sample peak is always
        tracked). True for these ids, false for any other. */
    bool setPeakOption (int id, bool on);

    /** The core value behind a measurement id (mean squares, linear peaks). */
    double value (int id);

    /** Seconds of programme measured since the reset (whole 10 ms blocks). */
    double measuredDuration() const noexcept;

    /** Seconds of blocks the history holds (at most ~6 s). */
    double heldDuration() const noexcept;

    /** Windows above the absolute gate (or above silence when ungated). */
    int64_t measuredWindows (LoudnessHistory::Histogram h, bool ungated) const noexcept;

    const LoudnessHistory& getHistory() const noexcept   { return history; }
    const DialogueDetector* getDetector() const noexcept { return detector.get(); }
    int getTruePeakRate() const noexcept                 { return truePeakRate; }
    const Oversampler* getOversampler (int channel) const noexcept
    {
        return channel >= 0 && channel < maxChannels ? oversamplers[(size_t) channel].get() : nullptr;
    }

    static const char* surroundOrderName (int order) noexcept;

private:
    void buildOversamplers (int rate);
    void measureSegment (const float* samples, int frames) noexcept;
    void trackPeaks (const float* samples, int frames) noexcept;
    void trackTruePeak (int channel, float peak) noexcept;
    void completeBlock() noexcept;
    void detectDialogue (const float* samples, int frames) noexcept;

    LoudnessHistory history;
    std::vector<float> work;                       // the sanitised feed
    std::array<KWeightingFilter, maxChannels> filters;
    std::array<std::unique_ptr<Oversampler>, maxChannels> oversamplers;
    int truePeakRate = 0;

    int surroundOrder = 0;
    std::array<float, maxChannels> weights { 1.0f, 1.0f, 1.0f, 0.0f, 1.41f, 1.41f };
    int dialogueSlot = 2;

    double smoothedMomentary = 0, currentMomentary = 0;
    double largestMomentary = 0, largestShortTerm = 0;
    int framesInBlock = 0;
    int blockFrames = 441;
    std::array<double, maxChannels> channelSums {};
    float relativeGate = -10.0f;
    bool rangeCached = false;
    float rangeLowValue = 0, rangeHighValue = 0;
    bool ready = false, rateSet = false, channelsSet = false;
    int sampleRate = 44100, channels = 0;
    bool ppmOn = true;
    int oversamplingMode = 1;
    int64_t blockCounter = -1;
    int64_t blocksAdded = 0;

    std::array<float, maxChannels> ppmEnvelopes {}, ppmMaxima {};
    float ppmAttack = 0, ppmRelease = 0;

    std::unique_ptr<DialogueDetector> detector;
    int detectorRate = 0;
    bool dialogueGate = false;
    std::array<float, DialogueDetector::inputChunk> chunk {};
    int chunkFill = 0;

    float blockSamplePeak = 0, blockTruePeak = 0;
    uint8_t blockSamplePeakChannel = 255, blockTruePeakChannel = 255;
};
