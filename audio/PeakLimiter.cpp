/*
 * Holds the audio back by the look-ahead while it steers one shared gain towards what the loudest
 * frame in the window needs. For a frame, process stores its peak in a ring, reads the window
 * maximum from per-block maxima, moves the gain and then swaps the frame with the delayed one. The
 * setters derive lengths and coefficients from the rate and times. Changes of look-ahead, channel
 * count or rate also reset the history, because ring and delay line are laid out by those values.
 */
#include "audio/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace
{
    int framesFor (int sampleRate, float ms) noexcept
    {
        const float frames = (float) sampleRate * ms / 1000.0f;

        // Written as a negated comparison so that NaN gives 0 too, as negative and sub-frame times
        // do. The cap below keeps the conversion to int in range.
        if (! (frames >= 1.0f))
            return 0;

        return frames >= 1.0e9f ? 1000000000 : (int) frames;
    }

    float releaseFor (int sampleRate, float ms) noexcept
    {
        // The distance still to recover shrinks to a tenth in release frames + 1. At 48 kHz and
        // 100 ms that is 4801 frames, a coefficient of about 0.99952.
        return (float) std::pow (0.1, 1.0 / ((double) sampleRate * ms / 1000.0 + 1.0));
    }
}

int PeakLimiter::blockLengthFor (int frames) noexcept
{
    return std::max (1, (int) std::sqrt ((double) (frames + 1)));
}

int PeakLimiter::blockCountFor (int frames) noexcept
{
    const int length = blockLengthFor (frames);
    // Rounds up, so the last block may be partly filled. A window of 15 entries has length 3 and 5
    // blocks, while 16 entries have length 4 and only 4 blocks.
    return (frames + 1 + length - 1) / length;
}

PeakLimiter::PeakLimiter (float lookAheadMsToUse, float releaseMsToUse, float linearCeiling)
{
    const int capacityFrames = std::max (1, framesFor (capacityRate, lookAheadMsToUse));

    // Every shorter look-ahead must fit the arrays, and a shorter length can
    // need more (shorter) blocks than the capacity length itself.
    int ringEntries = 0, blocks = 0;

    for (int frames = 1; frames <= capacityFrames; ++frames)
    {
        ringEntries = std::max (ringEntries, blockLengthFor (frames) * blockCountFor (frames));
        blocks = std::max (blocks, blockCountFor (frames));
    }

    peakRing.assign ((size_t) ringEntries, 0.0f);
    blockMaxima.assign ((size_t) blocks, 0.0f);
    blockPeakPositions.assign ((size_t) blocks, 0);
    delayLine.assign ((size_t) capacityFrames * capacityChannels, 0.0f);

    capacityLookAheadMs = lookAheadMsToUse;
    lookAheadMs = lookAheadMsToUse;
    releaseMs = releaseMsToUse;
    ceiling = linearCeiling;
    setLength (capacityFrames);
    releaseCoefficient = releaseFor (rate, releaseMs);
    reset();
}

// Allocates nothing and leaves the ring's contents alone; callers must reset afterwards, since old
// block maxima and positions do not fit the new layout.
void PeakLimiter::setLength (int frames) noexcept
{
    lookAhead = frames;
    blockLength = blockLengthFor (frames);
    blockCount = blockCountFor (frames);
    attackCoefficient = (float) std::pow (0.1, 1.0 / (double) (frames + 1));
}

int PeakLimiter::setLookAhead (float ms) noexcept
{
    // NaN is refused as well. Zero or negative times are accepted and become one frame.
    if (! (ms <= capacityLookAheadMs))
        return refused;

    lookAheadMs = ms;
    setLength (std::max (1, framesFor (rate, ms)));
    reset();
    return 0;
}

int PeakLimiter::setRelease (float ms) noexcept
{
    releaseMs = ms;
    releaseCoefficient = releaseFor (rate, ms);
    return 0;
}

int PeakLimiter::setCeiling (float linear) noexcept
{
    // The final clip runs from -ceiling to +ceiling: it must be a positive number.
    if (! (linear > 0.0f && std::isfinite (linear)))
        return refused;

    // The window is kept. Entries stored under a higher ceiling stay until they age out: going
    // from 1.0 to 0.5, the target is at most 0.5 until then.
    ceiling = linear;
    return 0;
}

int PeakLimiter::setChannels (int numChannels) noexcept
{
    if (numChannels > capacityChannels || numChannels < 1)
        return refused;

    channels = numChannels;
    reset();
    return 0;
}

int PeakLimiter::setSampleRate (int sampleRate) noexcept
{
    if (sampleRate > capacityRate || sampleRate <= 0)
        return refused;

    // A rate too low for one frame of look-ahead is refused before anything changes.
    const int frames = framesFor (sampleRate, lookAheadMs);

    // With 1 ms of look-ahead, 800 Hz gives 0.8 frames, hence 0, and is refused.
    if (frames < 1 || frames * capacityChannels > (int) delayLine.size())
        return refused;

    rate = sampleRate;
    setLength (frames);
    releaseCoefficient = releaseFor (rate, releaseMs);
    reset();
    return 0;
}

void PeakLimiter::reset() noexcept
{
    ringPosition = blockIndex = delayPosition = blockStart = blockFill = 0;
    gain = gainFloor = 1.0f;
    largestBlockMaximum = currentBlockMaximum = 0;
    largestBlock = 0;
    std::fill (peakRing.begin(), peakRing.end(), 0.0f);
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    std::fill (blockMaxima.begin(), blockMaxima.end(), 0.0f);
    std::fill (blockPeakPositions.begin(), blockPeakPositions.end(), 0);
}

void PeakLimiter::rescanLargestBlock() noexcept
{
    largestBlockMaximum = blockMaxima[0];
    largestBlock = 0;

    for (int b = 1; b < blockCount; ++b)
    {
        if (blockMaxima[(size_t) b] > largestBlockMaximum)
        {
            largestBlockMaximum = blockMaxima[(size_t) b];
            largestBlock = b;
        }
    }
}

int PeakLimiter::process (float* samples, int numFrames) noexcept
{
    const int numChannels = channels;
    const int windowLength = lookAhead + 1;
    float* ring = peakRing.data();
    float* delay = delayLine.data();

    for (int frame = 0; frame < numFrames; ++frame)
    {
        float* x = samples + (size_t) frame * (size_t) numChannels;

        // Every ring entry is at least the ceiling, so quiet stretches need no gain.
        float peak = ceiling;

        for (int c = 0; c < numChannels; ++c)
            peak = std::max (peak, std::abs (x[c]));

        ring[ringPosition] = peak;

        // The slot just overwritten held this block's maximum, so the block must be searched
        // again; otherwise comparing with the new peak is enough. The part not yet overwritten
        // holds the oldest frames of the window and still counts. In a short last block the search
        // also reads entries past the window, which stay at zero after reset.
        if (blockPeakPositions[(size_t) blockIndex] == ringPosition)
        {
            float maximum = ring[blockStart];
            int position = blockStart;

            for (int p = blockStart + 1; p < blockStart + blockLength; ++p)
            {
                if (ring[p] > maximum)
                {
                    maximum = ring[p];
                    position = p;
                }
            }

            currentBlockMaximum = maximum;
            blockPeakPositions[(size_t) blockIndex] = position;
        }
        else if (peak > currentBlockMaximum)
        {
            currentBlockMaximum = peak;
            blockPeakPositions[(size_t) blockIndex] = ringPosition;
        }

        ++blockFill;
        ++ringPosition;
        const float windowPeak = std::max (currentBlockMaximum, largestBlockMaximum);

        if (blockFill >= blockLength || ringPosition >= windowLength)
        {
            blockFill = 0;
            blockMaxima[(size_t) blockIndex] = currentBlockMaximum;
            const int oldBlock = blockIndex;

            if (++blockIndex >= blockCount)
                blockIndex = 0;

            // The next block becomes current with its old maximum, and its stored value is zeroed
            // so that largestBlockMaximum covers the other blocks only.
            currentBlockMaximum = blockMaxima[(size_t) blockIndex];
            blockMaxima[(size_t) blockIndex] = 0.0f;

            // A full rescan is needed when the largest block leaves the closed set, or when the
            // index points at the block just closed. Else one comparison will do.
            if (largestBlock == blockIndex || largestBlock == oldBlock)
                rescanLargestBlock();
            else if (blockMaxima[(size_t) oldBlock] > largestBlockMaximum)
            {
                largestBlockMaximum = blockMaxima[(size_t) oldBlock];
                largestBlock = oldBlock;
            }

            blockStart += blockLength;
        }

        if (ringPosition >= windowLength)
        {
            ringPosition = 0;
            blockStart = 0;
        }

        // With ceiling 0.5 and window peak 1.0 the target is 0.5. From gain 1 the floor becomes
        // (0.5 - 0.1) / 0.9 = 0.444, and after L + 1 frames a tenth of the distance is left: 0.444
        // + 0.0556 = 0.5. Taking the minimum below keeps that floor while the gain falls;
        // recomputing it from a smaller gain would raise it and slow the attack.
        const float target = (windowPeak > ceiling && windowPeak > 0.0f) ? ceiling / windowPeak : 1.0f;

        // The floor from which an attack of L + 1 frames ends exactly at the target.
        if (gain > target)
            gainFloor = std::min (gainFloor, (target - 0.1f * gain) * 1.1111112f);
        else
            gainFloor = target;

        if (gain > gainFloor)
        {
            gain = (gain - gainFloor) * attackCoefficient + gainFloor;

            // The floor lies below the target, so the fall is stopped here before it overshoots.
            if (target > gain)
                gain = target;
        }
        else
        {
            gain = (gain - gainFloor) * releaseCoefficient + gainFloor;
        }

        // Reading the old frame before storing the new one in the same slot gives a delay of
        // exactly lookAhead frames.
        float* d = delay + (size_t) delayPosition * (size_t) numChannels;

        for (int c = 0; c < numChannels; ++c)
        {
            const float delayed = d[c];
            d[c] = x[c];
            x[c] = std::clamp (delayed * gain, -ceiling, ceiling);
        }

        if (++delayPosition >= lookAhead)
            delayPosition = 0;
    }

    return 0;
}
