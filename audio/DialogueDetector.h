#pragma once

#include "audio/PolyphaseResampler.h"

#include <array>
#include <vector>

/** Decides about every 0.512 s whether the last 2.048 s of a mono programme
    are speech: the input is resampled to 16 kHz, cut into 16 ms frames, seven
    features (spectral flux, third moment of the spectral slope, low-energy
    drops, zero-crossing skewness and median ratio, variance and energy rhythm)
    are taken over the last 128 frames, and an ensemble of 20 weighted decision
    stumps scores them; the last four scores decide.

    Values inside are in 16-bit scale. prepare allocates; process does not.
    Used only on the thread that runs the meter.
*/
class DialogueDetector
{
public:
    enum Feature
    {
        spectralFlux, slopeThirdMoment, lowEnergyDrops, zeroCrossingSkewness,
        zeroCrossingMedianRatio, varianceRhythm, energyRhythm, numFeatures
    };

    static constexpr int inputChunk = 512;

    /** Sets up for the input rate (32000, 44100 or 48000) and clears every
        ring; returns 0, or -1 for another rate. */
    int prepare (int inputRate);

    /** 512 mono samples at the input rate (full scale +-1); returns the
        current decision: -1 before the first, then 1 speech or 0 not speech. */
    int process (const float* samples) noexcept;

    int decision() const noexcept                                { return currentDecision; }
    float lastScore() const noexcept                             { return latestScore; }
    const std::array<float, numFeatures>& features() const noexcept { return featureValues; }
    int decisionsMade() const noexcept                           { return decisionCount; }
    const PolyphaseResampler& resampler() const noexcept         { return polyphase; }

    /** The ensemble's score for a set of features. */
    static float score (const std::array<float, numFeatures>& features) noexcept;

private:
    void analyseBlock (float* block) noexcept;
    float spectralSlope (const float* x) noexcept;
    float spectralFluxOf (const float* x) noexcept;
    void computeFeatures() noexcept;
    void classify() noexcept;

    PolyphaseResampler polyphase;

    std::vector<float> inputBuffer;
    int inputFill = 0;
    std::vector<float> resampled;

    std::vector<float> window512, window1024;
    std::vector<float> fftRe, fftIm;

    std::vector<float> slopeRing, peakRing;
    int slopePosition = 0, peakPosition = 0;

    std::vector<float> rhythmRing, rhythmHistory;
    int rhythmPosition = 0;

    std::vector<float> lowEnergyRing;
    int lowEnergyPosition = 0;

    std::vector<float> varianceRing;
    int variancePosition = 0;
    std::vector<float> autocorrelation, previousAutocorrelation, olderAutocorrelation;

    std::vector<float> fluxRing, previousMagnitude, magnitude;
    int fluxPosition = 0;

    std::vector<float> crossingRing;
    int crossingPosition = 0;
    int signState = 0;

    std::vector<float> scratch;

    std::array<float, numFeatures> featureValues {};
    std::array<float, 4> scoreRing {};
    int scorePosition = 0;
    int periodCounter = -24;
    int currentDecision = -1;
    float latestScore = 0;
    int decisionCount = 0;
};
