/*
 * Measures interleaved audio block by block and keeps what the loudness, peak and dialogue results
 * are read from. A feed is copied with non-finite samples zeroed, cut at block boundaries,
 * filtered and squared, and each full block is stored in the history. Filter state, channel sums,
 * block peaks and the dialogue chunk carry over between feeds, so a block may span several. Rate
 * and channel count must be set before reset, reset must succeed before the first feed, and finish
 * follows the last one.
 */
#include "audio/LoudnessMeterCore.h"


#include <algorithm>
#include <cmath>

namespace
{
    // A mean square m reads as -0.691 + 10 log10 (m) LUFS, so -70 gives the exponent (-70 + 0.691)
    // / 10 = -6.9309.
    const float shortTermFloor = (float) std::pow (10.0, -6.9309);   // -70 LUFS

    // The weights and dialogueSlot go by position in the frame, while slots is indexed by the
    // channel number of the first layout, so the entries of a row must change together.
    struct OrderTable
    {
        const char* name;
        float weights[LoudnessMeterCore::maxChannels];
        int dialogueSlot;
        int slots[LoudnessMeterCore::maxChannels];
    };

    // Channel layouts L R C LFE Ls Rs, L C R Ls Rs LFE and L R Ls Rs C LFE:
    // 0 weighs the LFE, 1.41 the surrounds, the dialogue slot is the centre.
    constexpr OrderTable orders[] = {
        { "SMTPE_ITU_AC3",    { 1.0f, 1.0f, 1.0f, 0.0f, 1.41f, 1.41f }, 2, { 0, 1, 2, 3, 4, 5 } },
        { "FilmDolbyDigital", { 1.0f, 1.0f, 1.0f, 1.41f, 1.41f, 0.0f }, 1, { 0, 2, 1, 5, 3, 4 } },
        { "DTS_ProControl",   { 1.0f, 1.0f, 1.41f, 1.41f, 1.0f, 0.0f }, 4, { 0, 1, 4, 5, 2, 3 } },
    };

    constexpr float fallbackWeights[] = { 1.0f, 1.0f, 1.0f, 1.41f, 0.1f, 1.41f };

    // The pointers lead to the meter's own per-channel arrays. A coefficient is the share of the
    // gap to the input that is left after one sample, so values nearer 1 move more slowly.
    struct PpmState
    {
        float* envelope;
        float* maximum;
        float attack, release;
    };

    /** One pass over interleaved frames: sample peak per channel, the PPM
        envelope, and the K-weighted squares summed per channel. The filter
        state is kept in locals so the recursion stays in registers. */
    template <int numChannels, bool withPpm>
    void measureFrames (const float* x, int frames, KWeightingFilter* filters, double* sums,
                        float* peaks, PpmState ppm) noexcept
    {
        double s1[numChannels], s2[numChannels], h1[numChannels], h2[numChannels], acc[numChannels];
        float env[numChannels], envMax[numChannels], peak[numChannels];

        for (int c = 0; c < numChannels; ++c)
        {
            s1[c] = filters[c].shelf.w1;  s2[c] = filters[c].shelf.w2;
            h1[c] = filters[c].highPass.w1; h2[c] = filters[c].highPass.w2;
            acc[c] = 0;
            env[c] = ppm.envelope[c];
            envMax[c] = ppm.maximum[c];
            peak[c] = peaks[c];
        }

        for (int f = 0; f < frames; ++f)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const auto& shelf = filters[c].shelf;
                const auto& highPass = filters[c].highPass;
                const float sample = x[f * numChannels + c];
                const float a = std::abs (sample);
                peak[c] = std::max (peak[c], a);

                if constexpr (withPpm)
                {
                    const float e = env[c];
                    // The envelope keeps a share of its old gap to the rectified sample: with e =
                    // 0.2, a = 1 and an attack of 0.99 it becomes 1 - 0.8 * 0.99 = 0.208. An equal
                    // or lower sample takes the release coefficient.
                    env[c] = a + (e - a) * (a > e ? ppm.attack : ppm.release);
                    envMax[c] = std::max (envMax[c], env[c]);
                }

                // Each filter is a second-order section in direct form II: the recursion makes w0,
                // the output mixes it with the two older values, and s2 must take s1 before s1 is
                // overwritten.
                const double w0 = ((double) sample - shelf.a1 * s1[c]) - shelf.a2 * s2[c];
                const double y = (shelf.b1 * s1[c] + shelf.b0 * w0) + shelf.b2 * s2[c];
                s2[c] = s1[c];
                s1[c] = w0;

                // The high-pass takes the shelf's output, and its squared result enters the
                // loudness sum; the peak and the PPM envelope above use the unfiltered sample.
                const double v0 = (y - highPass.a1 * h1[c]) - highPass.a2 * h2[c];
                const double z = (highPass.b1 * h1[c] + highPass.b0 * v0) + highPass.b2 * h2[c];
                h2[c] = h1[c];
                h1[c] = v0;

                acc[c] += z * z;
            }
        }

        for (int c = 0; c < numChannels; ++c)
        {
            filters[c].shelf.w1 = s1[c];  filters[c].shelf.w2 = s2[c];
            filters[c].highPass.w1 = h1[c]; filters[c].highPass.w2 = h2[c];
            // Added rather than assigned, because a block may be cut into several segments that
            // share one sum.
            sums[c] += acc[c];
            ppm.envelope[c] = env[c];
            ppm.maximum[c] = envMax[c];
            peaks[c] = peak[c];
        }
    }

    template <int numChannels>
    void measureFrames (const float* x, int frames, KWeightingFilter* filters, double* sums,
                        float* peaks, PpmState ppm, bool withPpm) noexcept
    {
        if (withPpm)
            measureFrames<numChannels, true> (x, frames, filters, sums, peaks, ppm);
        else
            measureFrames<numChannels, false> (x, frames, filters, sums, peaks, ppm);
    }

}

const char* LoudnessMeterCore::surroundOrderName (int order) noexcept
{
    return order >= 0 && order < 3 ? orders[order].name : "";
}

// The buffer holds the largest feed, 1024 * 6 = 6144 samples, so feed need not allocate. The
// filter design here only matches the default rate; reset replaces it.
LoudnessMeterCore::LoudnessMeterCore()
    : work ((size_t) maxFeedFrames * maxChannels, 0.0f)
{
    for (auto& f : filters)
    {
        f.design (44100);
        f.clear();
    }
}

// Only the oversamplers follow at once. Filters, block length, PPM coefficients and detector keep
// the old rate until reset, so call that before feeding again.
void LoudnessMeterCore::setSampleRate (int rate)
{
    sampleRate = rate;
    rateSet = true;
    buildOversamplers (rate);
}

// Changing the mode swaps in new oversamplers, and what the old ones still held goes with them, so
// choose it before feeding.
void LoudnessMeterCore::setOversampling (int mode)
{
    if (mode == oversamplingMode)
        return;

    oversamplingMode = mode;
    buildOversamplers (sampleRate);
}

bool LoudnessMeterCore::setPeakOption (int id, bool on)
{
    // Both true-peak ids share one mode: turning either on replaces the other's factor, and
    // turning either off stops true-peak tracking altogether.
    switch (id)
    {
        case samplePeak:   return true;
        case truePeakLow:  setOversampling (on ? 1 : 0); return true;
        case truePeakHigh: setOversampling (on ? 2 : 0); return true;
        case ppmCurrent:   ppmOn = on; return true;
        default:           return false;
    }
}

void LoudnessMeterCore::buildOversamplers (int rate)
{
    if (rate <= 0)
        return;

    const int destination = oversamplingMode == 2 ? rate * 8 : oversamplingMode == 1 ? rate * 4 : rate;

    if (destination == truePeakRate)
        return;

    // A 10 % transition band keeps the pass band flat to 0.9 of Nyquist.
    for (auto& o : oversamplers)
        o = std::make_unique<Oversampler> ((double) rate, (double) destination, maxFeedFrames, 10.0);

    truePeakRate = destination;
}

// All six weights are overwritten, so a weight from setChannelWeight lasts only if it is set
// afterwards.
bool LoudnessMeterCore::setSurroundOrder (int order) noexcept
{
    surroundOrder = order;

    if (order >= 0 && order < 3)
    {
        std::copy (std::begin (orders[order].weights), std::end (orders[order].weights), weights.begin());
        dialogueSlot = orders[order].dialogueSlot;
        return false;
    }

    std::copy (std::begin (fallbackWeights), std::end (fallbackWeights), weights.begin());
    dialogueSlot = 2;
    return true;
}

// In order 1 the centre, number 2, maps to slot 1 and the LFE, number 3, to slot 5. Numbers
// outside 0 to 5, or an order without a row, pass through unchanged, so getChannelWeight checks
// the range again.
int LoudnessMeterCore::channelSlot (int channelNumber) const noexcept
{
    if (channelNumber < 0 || channelNumber >= maxChannels || surroundOrder < 0 || surroundOrder > 2)
        return channelNumber;

    return orders[surroundOrder].slots[channelNumber];
}

bool LoudnessMeterCore::setChannelWeight (int channelNumber, float weight) noexcept
{
    if (channelNumber < 0 || channelNumber >= channels || channelNumber >= maxChannels)
        return true;

    weights[(size_t) channelNumber] = weight;
    return false;
}

float LoudnessMeterCore::getChannelWeight (int channelNumber) const noexcept
{
    const int slot = channelSlot (channelNumber);
    return (slot >= 0 && slot < channels && slot < maxChannels) ? weights[(size_t) slot] : 0.0f;
}

bool LoudnessMeterCore::reset()
{
    // Neither flag is ever cleared and ready is set only below, so this early return can only give
    // false.
    if (! (rateSet && channelsSet))
        return ready;

    history.reset();

    for (auto& f : filters)
    {
        f.design (sampleRate);
        f.clear();
    }

    channelSums = {};
    framesInBlock = 0;
    // The cast drops part frames: 48000 gives 480 frames per 10 ms block, 11025 gives 110 instead
    // of 110.25. A length of 0 would keep the loop in feed from advancing, hence the minimum of 1.
    blockFrames = std::max (1, (int) ((float) sampleRate / 1000.0f * (float) LoudnessHistory::blockMilliseconds));

    buildOversamplers (sampleRate);

    // The oversamplers must not carry the end of the previous file into this one.
    for (auto& o : oversamplers)
        if (o != nullptr)
            o->clear();

    smoothedMomentary = currentMomentary = 0;
    rangeCached = false;
    rangeLowValue = rangeHighValue = 0;
    blockCounter = 0;
    blocksAdded = 0;
    blockSamplePeak = blockTruePeak = 0;
    blockSamplePeakChannel = blockTruePeakChannel = 255;
    largestMomentary = largestShortTerm = 0;

    // ln (0.01) is spread over the samples of 9.5 ms, after which 1 % of the gap is left. At 48000
    // that is 456 samples and a coefficient of about 0.98995; the release needs 4.69 s for the
    // same change.
    ppmAttack = (float) std::exp (std::log (0.01) / ((double) sampleRate * 9.5 * 0.001));
    ppmRelease = (float) std::exp (std::log (0.01) / ((double) sampleRate * 4690.0 * 0.001));
    ppmEnvelopes = {};
    ppmMaxima = {};

    chunkFill = 0;

    // The detector exists for these three rates only. At others, or when prepare does not return
    // 0, the pointer ends up null and detectDialogue withdraws nothing.
    if (sampleRate == 32000 || sampleRate == 44100 || sampleRate == 48000)
    {
        if (detector == nullptr || detectorRate != sampleRate)
            detector = std::make_unique<DialogueDetector>();

        detectorRate = sampleRate;

        if (detector->prepare (sampleRate) != 0)
            detector.reset();
    }
    else
    {
        detector.reset();
        detectorRate = 0;
    }

    ready = true;
    return true;
}

bool LoudnessMeterCore::feed (const float* samples, int frames) noexcept
{
    if (! ready)
        return true;

    frames = std::clamp (frames, 0, maxFeedFrames);
    const int numChannels = std::clamp (channels, 1, maxChannels);
    const int numSamples = frames * numChannels;

    // Non-finite samples count as silence everywhere in the meter.
    for (int i = 0; i < numSamples; ++i)
        work[(size_t) i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;

    rangeCached = false;

    int position = 0;

    while (position < frames)
    {
        // A segment stops at the end of the feed or of the block, whichever comes first. At 48000
        // a first feed of 1024 frames splits into 480, 480 and 64, and the next one begins with
        // the missing 416.
        const int length = std::min (frames - position, blockFrames - framesInBlock);
        measureSegment (work.data() + (size_t) position * (size_t) numChannels, length);
        framesInBlock += length;
        position += length;

        if (framesInBlock >= blockFrames)
            completeBlock();
    }

    // This follows the loop because chunk positions are worked out from blockCounter as it stands
    // at the end of the feed.
    detectDialogue (work.data(), frames);
    return false;
}

void LoudnessMeterCore::measureSegment (const float* x, int frames) noexcept
{
    float peaks[maxChannels] = {};
    const PpmState ppm { ppmEnvelopes.data(), ppmMaxima.data(), ppmAttack, ppmRelease };
    auto* f = filters.data();
    auto* sums = channelSums.data();

    switch (channels)
    {
        case 1:  measureFrames<1> (x, frames, f, sums, peaks, ppm, ppmOn); break;
        case 2:  measureFrames<2> (x, frames, f, sums, peaks, ppm, ppmOn); break;
        case 3:  measureFrames<3> (x, frames, f, sums, peaks, ppm, ppmOn); break;
        case 4:  measureFrames<4> (x, frames, f, sums, peaks, ppm, ppmOn); break;
        case 5:  measureFrames<5> (x, frames, f, sums, peaks, ppm, ppmOn); break;
        default: measureFrames<6> (x, frames, f, sums, peaks, ppm, ppmOn); break;
    }

    // Ties keep the earlier channel (and, within a channel, the earlier frame).
    for (int c = 0; c < channels; ++c)
    {
        if (peaks[c] > blockSamplePeak)
        {
            blockSamplePeak = peaks[c];
            blockSamplePeakChannel = (uint8_t) c;
        }
    }

    trackPeaks (x, frames);
}

void LoudnessMeterCore::trackPeaks (const float* x, int frames) noexcept
{
    if (oversamplingMode == 0 || channels <= 0)
        return;

    for (int c = 0; c < channels; ++c)
    {
        auto* oversampler = oversamplers[(size_t) c].get();

        if (oversampler == nullptr)
            continue;

        // Starting at x + c with a stride of channels picks one channel. The oversampler carries
        // state from call to call, so segments must arrive in order and without gaps.
        trackTruePeak (c, oversampler->processPeak (x + c, channels, frames));
    }
}

void LoudnessMeterCore::trackTruePeak (int channel, float peak) noexcept
{
    const float largest = peak;

    if (largest > blockTruePeak)
    {
        blockTruePeak = largest;
        blockTruePeakChannel = (uint8_t) channel;
    }
}

void LoudnessMeterCore::completeBlock() noexcept
{
    const double n = blockFrames;
    double meanSquare = 0, dialogue = 0;

    if (channels == 5)
    {
        // No LFE in the file: from the first zero-weight slot on, channels
        // take the weight of the next slot.
        bool skipped = false;

        for (int c = 0; c < 5; ++c)
        {
            if (weights[(size_t) c] == 0.0f)
                skipped = true;

            // Order 0 has its zero at slot 3, so channels 3 and 4 use slots 4 and 5, both 1.41.
            // Order 1 has it at slot 5, which the loop does not test, so nothing shifts. The test
            // looks at the weight alone, so a zero from setChannelWeight starts the shift too.
            const int slot = skipped ? c + 1 : c;
            meanSquare += channelSums[(size_t) c] / n * weights[(size_t) slot];

            if (slot == dialogueSlot)
                dialogue = channelSums[(size_t) c] / n;
        }
    }
    else
    {
        for (int c = 0; c < channels; ++c)
            if (channelSums[(size_t) c] > 0)
                meanSquare += channelSums[(size_t) c] / n * weights[(size_t) c];

        // With five or six channels the dialogue value is the centre's own mean square without its
        // weight; with fewer it is the weighted sum of the channels.
        if (channels == 6)
            dialogue = channelSums[(size_t) dialogueSlot] > 0 ? channelSums[(size_t) dialogueSlot] / n : 0.0;
        else
            dialogue = meanSquare;
    }

    channelSums = {};

    int64_t index;

    // The counter grows by one either way, but the first block after reset gets index 1 with the
    // gate on and 0 with it off. Switching between blocks would skip or repeat an index, so set
    // the gate before feeding.
    if (dialogueGate)
        index = ++blockCounter;
    else
        index = blockCounter++;

    history.addBlock (index, blockSamplePeak, blockSamplePeakChannel, blockTruePeak, blockTruePeakChannel,
                      (float) meanSquare, (float) dialogue);
    ++blocksAdded;

    currentMomentary = history.currentMomentary();
    // A one-pole smoother stepped once per block: from 0, a steady momentary value of 1 gives
    // about 0.770, then 0.947.
    smoothedMomentary = 0.76958525 * currentMomentary + 0.23041476 * smoothedMomentary;
    largestMomentary = std::max (largestMomentary, history.largestMomentary());

    const double shortTerm = history.currentShortTerm();

    if (shortTerm > shortTermFloor && shortTerm > largestShortTerm)
        largestShortTerm = shortTerm;

    blockSamplePeak = blockTruePeak = 0;
    blockSamplePeakChannel = blockTruePeakChannel = 255;
    framesInBlock = 0;
}

// An unfinished block adds its peaks but not its energy: at 48000, 1000 frames give two blocks,
// and the last 40 frames count for peaks alone. The flush comes first so that its peaks are among
// those handed to notePeaks.
void LoudnessMeterCore::finish() noexcept
{
    if (! ready)
        return;

    if (oversamplingMode != 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            if (auto* oversampler = oversamplers[(size_t) c].get())
                trackTruePeak (c, oversampler->flushPeak());
        }
    }

    if (blockSamplePeak > 0 || blockTruePeak > 0)
        history.notePeaks (blockSamplePeak, blockSamplePeakChannel, blockTruePeak, blockTruePeakChannel);

    blockSamplePeak = blockTruePeak = 0;
    blockSamplePeakChannel = blockTruePeakChannel = 255;
}

void LoudnessMeterCore::detectDialogue (const float* x, int frames) noexcept
{
    if (! dialogueGate || detector == nullptr)
        return;

    const double u = 1000 / LoudnessHistory::blockMilliseconds;
    const double t = sampleRate;
    const int d = frames / DialogueDetector::inputChunk;
    // u is the number of blocks per second, 100 for 10 ms blocks. v is a block position two past
    // the counter, less the length of the whole chunks in this feed; adding a chunk's offset in
    // blocks places it in the programme.
    const double v = (double) (blockCounter + 2) - (double) d * DialogueDetector::inputChunk / t * u;
    int64_t previousStart = -1, previousEnd = -1;
    // The pending chunk may have begun in an earlier feed: with 100 samples held, it starts at
    // -100 relative to this one.
    int chunkStart = -chunkFill;

    // The mono feed: one channel as it is, two to four averaged, five or six the centre alone.
    const int numChannels = channels;
    const int centre = dialogueSlot;

    auto monoAt = [&] (int f) noexcept
    {
        const float* frame = x + f * numChannels;

        if (numChannels == 1)
            return frame[0];

        if (numChannels >= 5)
            return frame[centre];

        float sum = 0;

        for (int c = 0; c < numChannels; ++c)
            sum += frame[c];

        return sum / (float) numChannels;
    };

    for (int f = 0; f < frames; ++f)
    {
        const float mono = monoAt (f);
        chunk[(size_t) chunkFill++] = mono;

        if (chunkFill < DialogueDetector::inputChunk)
            continue;

        chunkFill = 0;
        const int decision = detector->process (chunk.data());

        // The decision describes the 2.048 s before the current position;
        // it lands on the 100 ms step blocks that far back.
        const double b = chunkStart;
        // Cuts to whole blocks, then to a multiple of ten, both toward zero: 237.6 gives 230, -7.5
        // gives 0, and -12.3 gives -10, which is dropped below as negative.
        auto toStep = [] (double value) { return (int64_t) (std::trunc (value) / 10.0) * 10; };
        const int64_t start = toStep (b / t * u + v - 2.048 * u);
        int64_t end = toStep ((b + DialogueDetector::inputChunk) / t * u + v - 2.048 * u);
        chunkStart += DialogueDetector::inputChunk;

        if (end == start)
            end = start + 10;

        // The range is remembered before the decision is looked at, so when consecutive chunks of
        // a feed share a range, the first one decides for it.
        if (start < 0 || (start == previousStart && end == previousEnd))
            continue;

        previousStart = start;
        previousEnd = end;

        if (decision == 1 || decision == -1)
            continue;

        // Each 100 ms boundary k ends the step window of block k - 1.
        for (int64_t k = start; k < end; k += LoudnessHistory::blocksPerStep)
            history.clearDialogue (k - 1);
    }
}

double LoudnessMeterCore::measuredDuration() const noexcept
{
    return (double) blocksAdded * LoudnessHistory::blockMilliseconds / 1000.0;
}

double LoudnessMeterCore::heldDuration() const noexcept
{
    return (double) history.heldBlocks() * LoudnessHistory::blockMilliseconds / 1000.0;
}

int64_t LoudnessMeterCore::measuredWindows (LoudnessHistory::Histogram h, bool isUngated) const noexcept
{
    return history.windowsAboveGate (h, isUngated);
}

// The relative gate is applied at query time, so changing it alters the gated results without
// feeding again. The LU and FS ids of a measure return the same unconverted value.
double LoudnessMeterCore::value (int id)
{
    using H = LoudnessHistory::Histogram;
    uint8_t channel = 0;

    switch (id)
    {
        case integrated:          return history.gatedMeanSquare (H::momentary, false, relativeGate);
        case ungated:             return history.gatedMeanSquare (H::momentary, true, relativeGate);
        case dialogueGated:
        case dialogueGatedLU:     return history.gatedMeanSquare (H::dialogue, false, relativeGate);
        case dialogueUngatedLU:
        case dialogueUngated:     return history.gatedMeanSquare (H::dialogue, true, relativeGate);
        case dialogueShare:       return history.dialogueShare();
        case rangeLow:
        case rangeHigh:
            // One call works out both bounds, so asking for low and then high computes them once,
            // until feed or reset drops the cache.
            if (! rangeCached)
            {
                history.loudnessRangeBounds (rangeLowValue, rangeHighValue);
                rangeCached = true;
            }

            return id == rangeLow ? rangeLowValue : rangeHighValue;
        case lowestMomentary:     return history.lowestOccupiedBin (H::momentary);
        case lowestShortTerm:     return history.lowestOccupiedBin (H::shortTerm);
        case highestMomentary:    return history.highestOccupiedBin (H::momentary);
        case largestMomentaryLU:
        case largestMomentaryFS:  return largestMomentary;
        case largestShortTermLU:
        case largestShortTermFS:  return largestShortTerm;
        case currentMomentaryLU:
        case currentMomentaryFS:  return currentMomentary;
        case smoothedMomentaryLU:
        case smoothedMomentaryFS: return smoothedMomentary;
        case currentShortTermLU:
        case currentShortTermFS:
        {
            const double s = history.currentShortTerm();
            return s > shortTermFloor ? s : 0.0;
        }
        case samplePeak:          return history.maxSamplePeak (channel);
        case truePeakLow:
        case truePeakHigh:        return history.maxTruePeak (channel);
        case ppmCurrent:          return *std::max_element (ppmEnvelopes.begin(), ppmEnvelopes.end());
        case ppmMaximum:          return *std::max_element (ppmMaxima.begin(), ppmMaxima.end());
        default:                  return 0.0;
    }
}
