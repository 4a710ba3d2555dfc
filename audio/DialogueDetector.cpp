/*
 * Decides from a stream of samples whether it holds dialogue, after prepare() has sized the
 * buffers. process() scales the input to the 16-bit range, resamples it to 16000 Hz and hands each
 * full block to analyseBlock(), which writes slopes, flux and frame statistics into ring buffers.
 * Every eighth block, once the rings have had time to fill, computeFeatures() condenses them into
 * a few numbers and classify() turns these into a score and a decision. The spectral helpers share
 * fftRe and fftIm as work space, so nothing may be kept there from one step to the next.
 */
#include "audio/DialogueDetector.h"

#include "audio/DetectorFft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr int frameLength = 256;
    constexpr int framesPerBlock = PolyphaseResampler::outputBlock / frameLength;
    // A block adds two slopes and one flux value, so 64 slopes and fluxRingSize = 32 both span 32
    // blocks.
    constexpr int slopeRingSize = 64, peakRingSize = 16;
    constexpr int rhythmRingSize = 64, rhythmHistorySize = 128;
    constexpr int frameRingSize = 128;
    constexpr int fluxRingSize = 32;
    constexpr int blocksPerPeriod = 8;

    // One weak vote: the feature at this index is compared with the threshold, polarity says which
    // side votes positive and weight how much the vote counts.
    struct Stump
    {
        int feature;
        float threshold, polarity, weight;
    };

    constexpr Stump ensemble[] = {
        { 0, 5.694554f, 1.0f, 1.123807f },
        { 3, 1.44407f, 1.0f, 0.765697f },
        { 4, 0.844887f, -1.0f, 0.412701f },
        { 0, 5.807882f, 1.0f, 0.42657f },
        { 6, 0.24544f, -1.0f, 0.458908f },
        { 5, 0.200922f, -1.0f, 0.32631f },
        { 5, 0.196127f, -1.0f, 0.292287f },
        { 0, 5.82425f, 1.0f, 0.306604f },
        { 4, 0.862523f, -1.0f, 0.262362f },
        { 1, -10.885657f, 1.0f, 0.14712f },
        { 2, 6.042284f, 1.0f, 0.084314f },
        { 0, 5.820881f, 1.0f, 0.077929f },
        { 5, 0.194203f, -1.0f, 0.046505f },
        { 2, 5.974709f, 1.0f, 0.101153f },
        { 0, 5.818805f, 1.0f, 0.023984f },
        { 5, 0.194148f, -1.0f, 0.014321f },
        { 4, 0.866923f, -1.0f, 0.045337f },
        { 5, 0.194921f, -1.0f, 0.022334f },
        { 0, 5.820068f, 1.0f, 0.015777f },
        { 4, 0.868066f, -1.0f, 0.01912f },
    };

    std::vector<float> hammingWindow (int n)
    {
        std::vector<float> w ((size_t) n);
        const double pi = 3.14159265358979323846;

        // The half-sample offset makes the window symmetric, with w[i] equal to w[n - 1 - i],
        // about 0.08 at both ends and close to 1 in the middle.
        for (int i = 0; i < n; ++i)
            w[(size_t) i] = (float) (0.54 - 0.46 * std::cos (2.0 * pi * (i + 0.5) / n));

        return w;
    }

    float mean (const std::vector<float>& values) noexcept
    {
        // Summed in double, so that long rings of large energies lose little precision. An empty
        // vector would divide by zero; the rings have fixed sizes after prepare().
        double sum = 0;

        for (auto v : values)
            sum += v;

        return (float) (sum / (double) values.size());
    }

    /** The autocorrelation of re[0 ... n) (already zero-padded) by two
        transforms: the power spectrum's transform, real part, into re. */
    void autocorrelate (float* re, float* im, int n) noexcept
    {
        std::fill (im, im + n, 0.0f);
        DetectorFft::forward (re, im, n);

        for (int k = 0; k < n; ++k)
        {
            re[k] = re[k] * re[k] + im[k] * im[k];
            im[k] = 0.0f;
        }

        // The power spectrum of a real sequence is even, so a forward transform gives the same as
        // an inverse one but for a factor n. The callers divide by lag 0, which cancels it.
        DetectorFft::forward (re, im, n);
    }
}

float DialogueDetector::score (const std::array<float, numFeatures>& features) noexcept
{
    float total = 0;

    for (const auto& stump : ensemble)
    {
        // A value equal to the threshold counts as above it. With polarity -1 the vote turns
        // round: feature 4 at 0.9 is above 0.844887 and so adds -0.412701.
        const float side = (features[(size_t) stump.feature] - stump.threshold) < 0.0f ? -1.0f : 1.0f;
        total += side * stump.polarity * stump.weight;
    }

    return total;
}

int DialogueDetector::prepare (int inputRate)
{
    if (polyphase.prepare (inputRate, 16000) != 0)
        return -1;

    // process() leaves less than one inputBlock() behind and then appends inputChunk samples, so
    // twice the larger of the two always has room.
    inputBuffer.assign ((size_t) (2 * std::max (inputChunk, polyphase.inputBlock())), 0.0f);
    inputFill = 0;
    resampled.assign (PolyphaseResampler::outputBlock, 0.0f);

    window512 = hammingWindow (512);
    window1024 = hammingWindow (1024);
    fftRe.assign (1024, 0.0f);
    fftIm.assign (1024, 0.0f);

    slopeRing.assign (slopeRingSize, 0.0f);
    // Starts at full scale, so the first quiet passages are not blown up to a peak of their own.
    peakRing.assign (peakRingSize, 32768.0f);
    slopePosition = peakPosition = 0;

    rhythmRing.assign (rhythmRingSize, 0.0f);
    rhythmHistory.assign (rhythmHistorySize, 0.0f);
    rhythmPosition = 0;

    lowEnergyRing.assign (frameRingSize, 0.0f);
    lowEnergyPosition = 0;

    varianceRing.assign (frameRingSize, 0.0f);
    variancePosition = 0;
    autocorrelation.assign (frameRingSize, 0.0f);
    previousAutocorrelation.assign (frameRingSize, 0.0f);
    olderAutocorrelation.assign (frameRingSize, 0.0f);

    fluxRing.assign (fluxRingSize, 0.0f);
    previousMagnitude.assign (512, 0.0f);
    magnitude.assign (512, 0.0f);
    fluxPosition = 0;

    crossingRing.assign (frameRingSize, 0.0f);
    crossingPosition = 0;
    signState = 0;

    scratch.assign (frameRingSize, 0.0f);

    featureValues = {};
    scoreRing = {};
    scorePosition = 0;
    // Counting from -24 to 8 takes 32 blocks, which fills the slope and flux rings before the
    // first decision; later ones follow every 8 blocks.
    periodCounter = -24;
    // -1 means undecided, and process() returns it until classify() has run once.
    currentDecision = -1;
    latestScore = 0;
    decisionCount = 0;
    return 0;
}

int DialogueDetector::process (const float* samples) noexcept
{
    // The buffer is empty until prepare() has succeeded.
    if (inputBuffer.empty())
        return currentDecision;

    for (int i = 0; i < inputChunk; ++i)
        inputBuffer[(size_t) (inputFill + i)] = samples[i] * 32768.0f;

    inputFill += inputChunk;

    for (;;)
    {
        // Takes just what the resampler lacks for a full block, so each pass of the loop yields
        // one block to analyse.
        const int n = polyphase.inputBlock() - polyphase.pendingCount();

        if (inputFill < n)
            break;

        float* block = inputBuffer.data();
        float largest = 0;

        for (int i = 0; i < n; ++i)
            largest = std::max (largest, std::abs (block[i]));

        // Below one 16-bit step counts as digital silence.
        if (largest < 1.0f)
            std::fill (block, block + n, 0.0f);

        polyphase.process (n, block, resampled.data());

        inputFill -= n;
        // The rest moves to the front, where the next chunk is appended; the ranges can overlap,
        // hence memmove.
        std::memmove (block, block + n, (size_t) inputFill * sizeof (float));

        analyseBlock (resampled.data());
    }

    return currentDecision;
}

void DialogueDetector::analyseBlock (float* block) noexcept
{
    for (int half = 0; half < 2; ++half)
    {
        slopeRing[(size_t) slopePosition] = spectralSlope (block + half * 512);
        slopePosition = (slopePosition + 1) % slopeRingSize;
    }

    for (int f = 0; f < framesPerBlock; ++f)
    {
        const float* x = block + f * frameLength;
        float sum = 0, squares = 0;
        int crossings = 0;

        for (int i = 0; i < frameLength; ++i)
        {
            sum += x[i];
            squares += x[i] * x[i];

            // A sample of exactly zero leaves the sign as it was: 1, 0, -1 is one crossing and 1,
            // 0, 1 none. signState lives on between frames, so a crossing at a frame border is
            // counted too.
            if (x[i] < 0.0f && signState == 0)
            {
                signState = 1;
                ++crossings;
            }
            else if (x[i] > 0.0f && signState == 1)
            {
                signState = 0;
                ++crossings;
            }
        }

        const float energy = squares / frameLength;
        const float m = sum / frameLength;
        float deviation = 0;

        for (int i = 0; i < frameLength; ++i)
            deviation += (x[i] - m) * (x[i] - m);

        rhythmRing[(size_t) rhythmPosition] = energy;
        rhythmPosition = (rhythmPosition + 1) % rhythmRingSize;
        lowEnergyRing[(size_t) lowEnergyPosition] = energy;
        lowEnergyPosition = (lowEnergyPosition + 1) % frameRingSize;
        // The variance needs the frame's mean and so a second pass over the samples.
        varianceRing[(size_t) variancePosition] = deviation / frameLength;
        variancePosition = (variancePosition + 1) % frameRingSize;
        crossingRing[(size_t) crossingPosition] = (float) crossings;
        crossingPosition = (crossingPosition + 1) % frameRingSize;
    }

    fluxRing[(size_t) fluxPosition] = spectralFluxOf (block);
    fluxPosition = (fluxPosition + 1) % fluxRingSize;

    if (++periodCounter >= blocksPerPeriod)
    {
        periodCounter = 0;
        computeFeatures();
        classify();
    }
}

float DialogueDetector::spectralSlope (const float* x) noexcept
{
    float absolute = 0, sum = 0, largest = 0;

    for (int i = 0; i < 512; ++i)
    {
        absolute += std::abs (x[i]);
        sum += x[i];
        largest = std::max (largest, std::abs (x[i]));
    }

    // A mean absolute value below 10 (16-bit scale) has no slope worth taking.
    if (absolute < 5120.0f)
        return 0.0f;

    const float m = sum / 512.0f;
    // Only halves that passed the level test enter the peak ring. Their peaks are held for 16 such
    // halves, and the floor of 1 keeps q from being zero.
    peakRing[(size_t) peakPosition] = std::max (1.0f, largest);
    peakPosition = (peakPosition + 1) % peakRingSize;

    float q = 1.0f;

    for (auto p : peakRing)
        q = std::max (q, p);

    for (int i = 0; i < 512; ++i)
    {
        fftRe[(size_t) i] = (x[i] - m) * window512[(size_t) i] / q;
        fftIm[(size_t) i] = 0.0f;
    }

    DetectorFft::forward (fftRe.data(), fftIm.data(), 512);

    double sumKL = 0, sumL = 0;

    for (int k = 0; k < 256; ++k)
    {
        const float power = fftRe[(size_t) k] * fftRe[(size_t) k] + fftIm[(size_t) k] * fftIm[(size_t) k];
        // A bin without power has no logarithm and is set to -120 dB.
        const float level = power > 0.0f ? 10.0f * std::log10 (power) : -120.0f;
        sumKL += (double) k * level;
        sumL += level;
    }

    // Least-squares slope over k = 0 ... 255: 357908480 = 256 sum k^2 - (sum k)^2.
    return (float) ((256.0 * sumKL - sumL * 32640.0) / 357908480.0);
}

float DialogueDetector::spectralFluxOf (const float* x) noexcept
{
    // The floor of 1 lets a silent block through without a division by zero.
    float largest = 1.0f;

    for (int i = 0; i < 1024; ++i)
        largest = std::max (largest, std::abs (x[i]));

    for (int i = 0; i < 1024; ++i)
    {
        fftRe[(size_t) i] = x[i] / largest * window1024[(size_t) i];
        fftIm[(size_t) i] = 0.0f;
    }

    DetectorFft::forward (fftRe.data(), fftIm.data(), 1024);

    double energy = 0;

    for (int k = 0; k < 512; ++k)
    {
        const float power = fftRe[(size_t) k] * fftRe[(size_t) k] + fftIm[(size_t) k] * fftIm[(size_t) k];
        magnitude[(size_t) k] = power > 0.0f ? std::sqrt (power) : 0.0f;
        energy += (double) previousMagnitude[(size_t) k] * previousMagnitude[(size_t) k]
                + (double) magnitude[(size_t) k] * magnitude[(size_t) k];
    }

    // The root mean square over the 512 old and 512 new magnitudes together. Dividing by it makes
    // the flux a matter of spectral shape change rather than loudness; two silent blocks give a
    // flux of 0.
    const float e = energy > 0 ? (float) std::sqrt (energy / 1024.0) : 1.0f;
    float flux = 0;

    // Bins are 16000 / 1024 = 15.625 Hz apart, so this covers about 109 to 7797 Hz and leaves out
    // the lowest and highest bins.
    for (int k = 7; k < 500; ++k)
    {
        const float d = (magnitude[(size_t) k] - previousMagnitude[(size_t) k]) / e;
        flux += d * d;
    }

    // The new magnitudes become the old ones without a copy; the other buffer is fully overwritten
    // next time.
    std::swap (previousMagnitude, magnitude);
    return flux;
}

void DialogueDetector::computeFeatures() noexcept
{
    {
        const float m = mean (fluxRing);
        // Equal blocks throughout give a mean of 0, which has no logarithm; the feature is then 0.
        featureValues[spectralFlux] = m > 0.0f ? std::log (m) : 0.0f;
    }

    {
        const float m = mean (slopeRing);
        double third = 0;

        for (auto s : slopeRing)
            third += (double) (s - m) * (s - m) * (s - m);

        const float m3 = (float) (third / slopeRingSize);
        // The logarithm takes the size of the moment alone, so its sign is lost.
        featureValues[slopeThirdMoment] = std::abs (m3) > 0.0f ? std::log (std::abs (m3)) : 0.0f;
    }

    {
        const float m = mean (lowEnergyRing);
        int drops = 0;

        // Counts falls through a quarter of the mean energy. With a mean of 100, a 30 followed by
        // a 20 counts, since 120 > 100 and 80 < 100.
        for (int k = 1; k < frameRingSize; ++k)
            if (4.0f * lowEnergyRing[(size_t) (k - 1)] > m && 4.0f * lowEnergyRing[(size_t) k] < m)
                ++drops;

        featureValues[lowEnergyDrops] = (float) drops;
    }

    {
        const float m = mean (crossingRing);
        double second = 0, third = 0;

        for (auto z : crossingRing)
        {
            const double d = z - m;
            second += d * d;
            third += d * d * d;
        }

        const float m2 = (float) (second / frameRingSize), m3 = (float) (third / frameRingSize);
        // Third central moment over the variance to the power 1.5. Frames with equal counts have
        // no variance and give 0.
        featureValues[zeroCrossingSkewness] = (m3 == 0.0f || ! (m2 > 0.0f)) ? 0.0f : m3 / (m2 * std::sqrt (m2));

        std::copy (crossingRing.begin(), crossingRing.end(), scratch.begin());
        std::sort (scratch.begin(), scratch.end());
        // The ring holds 128 values, so the median is the mean of the two middle ones. Sorting a
        // copy leaves the ring in its order.
        const float median = (scratch[63] + scratch[64]) * 0.5f;
        featureValues[zeroCrossingMedianRatio] = m == 0.0f ? 0.0f : median / m;
    }

    {
        // Rhythm of the frame variances: autocorrelation of the normalised
        // sequence, smoothed over the last three periods.
        const float m = mean (varianceRing);
        // 128 values padded with zeros to 256 keep lags up to 127 from wrapping round. Without any
        // variance the zeros stay and serve as the autocorrelation.
        std::fill (fftRe.begin(), fftRe.begin() + 256, 0.0f);

        if (m > 0.0f)
        {
            double ratioSum = 0;

            for (auto v : varianceRing)
                ratioSum += v / m;

            const float ratioMean = (float) (ratioSum / frameRingSize);

            // variancePosition is the next slot to be written and so holds the oldest value;
            // starting there puts the sequence in time order.
            for (int j = 0; j < frameRingSize; ++j)
                fftRe[(size_t) j] = varianceRing[(size_t) ((variancePosition + j) % frameRingSize)] / m - ratioMean;

            autocorrelate (fftRe.data(), fftIm.data(), 256);
        }

        for (int t = 0; t < frameRingSize; ++t)
            autocorrelation[(size_t) t] = fftRe[(size_t) t];

        float smoothedZero = 0, largest = 0;

        for (int t = 0; t < frameRingSize; ++t)
        {
            const float s = autocorrelation[(size_t) t] + 0.5f * previousAutocorrelation[(size_t) t]
                          + 0.25f * olderAutocorrelation[(size_t) t];

            // Lag 0 is the reference for the ratio. Lags 1 to 9 are skipped, as neighbouring
            // frames resemble each other without any rhythm; a frame is 16 ms, so the search
            // starts at 160 ms.
            if (t == 0)
                smoothedZero = s;
            else if (t >= 10)
                largest = std::max (largest, s);
        }

        // The order matters: the previous result becomes the older one, then the current one the
        // previous. The oldest buffer ends up in autocorrelation, to be overwritten next period.
        std::swap (olderAutocorrelation, previousAutocorrelation);
        std::swap (previousAutocorrelation, autocorrelation);
        featureValues[varianceRhythm] = (m > 0.0f && smoothedZero != 0.0f) ? largest / smoothedZero : 0.0f;
    }

    {
        // Rhythm of the frame energies over the history and the ring, oldest
        // first, with their mean removed.
        constexpr int length = rhythmHistorySize + rhythmRingSize;
        double sum = 0;

        for (int j = 0; j < rhythmHistorySize; ++j)
            sum += fftRe[(size_t) j] = rhythmHistory[(size_t) j];

        for (int j = 0; j < rhythmRingSize; ++j)
            sum += fftRe[(size_t) (rhythmHistorySize + j)] = rhythmRing[(size_t) ((rhythmPosition + j) % rhythmRingSize)];

        const float m = (float) (sum / length);

        for (int j = 0; j < length; ++j)
            fftRe[(size_t) j] -= m;

        // 192 values padded to 512 keep the lags searched below, 30 to 255, free of wrap-round.
        std::fill (fftRe.begin() + length, fftRe.begin() + 512, 0.0f);
        autocorrelate (fftRe.data(), fftIm.data(), 512);

        float largest = 0;

        for (int t = 30; t < 256; ++t)
            largest = std::max (largest, fftRe[(size_t) t]);

        featureValues[energyRhythm] = fftRe[0] > 0.0f ? largest / fftRe[0] : 0.0f;

        // The history takes over the oldest ring entries, which the next period overwrites.
        constexpr int shift = blocksPerPeriod * framesPerBlock;
        // The move must come before the append, which fills the space it frees at the end. With 4
        // frames per block, shift would be 32: history entries 32 to 127 move to 0 to 95, and 32
        // ring entries follow.
        std::memmove (rhythmHistory.data(), rhythmHistory.data() + shift, (size_t) (rhythmHistorySize - shift) * sizeof (float));

        for (int j = 0; j < shift; ++j)
            rhythmHistory[(size_t) (rhythmHistorySize - shift + j)] = rhythmRing[(size_t) ((rhythmPosition + j) % rhythmRingSize)];
    }
}

void DialogueDetector::classify() noexcept
{
    latestScore = score (featureValues);
    scoreRing[(size_t) scorePosition] = latestScore;
    scorePosition = (scorePosition + 1) % 4;

    // Adds the last four scores, so one outlying period seldom flips the decision: 2, 1, 1 and -3
    // still give 1. Slots not yet filled count as 0, and a sum of exactly 0 decides for 1.
    const float sum = ((scoreRing[0] + 0.0f) + scoreRing[1]) + scoreRing[2] + scoreRing[3];
    currentDecision = sum >= 0.0f ? 1 : 0;
    ++decisionCount;
}
