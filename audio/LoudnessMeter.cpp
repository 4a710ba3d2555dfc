/*
 * Converts the mean squares and peaks gathered by the measuring core into decibel readings,
 * derives a gain from them and applies it to the audio. A file is prepared, fed block by block and
 * finished; feeding only sets a dirty flag, and the next cached reading or gain call recomputes
 * the whole table and decides the gain again. A gain set by hand therefore has to come after that
 * recomputation, or it is replaced. The limiter's ceiling is shared state too, written both by the
 * setters and by the gain decision. Several methods return true for failure, so check each one's
 * sense before using its result.
 */
#include "audio/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    const float defaultCeiling = (float) std::pow (10.0, -0.05);   // -1 dBFS

    // Uses the same -0.691 offset as the histogram bins, so 0.01 gives -20 - 0.691 = -20.691. A
    // mean square of 0 gives minus infinity, which later code has to tolerate.
    float loudnessOf (double meanSquare) noexcept
    {
        return 10.0f * std::log10 ((float) meanSquare) - 0.691f;
    }

    // For amplitudes, hence the factor 20: 0.5 gives about -6.02 dB, and 0 gives minus infinity.
    float decibelsOf (double linear) noexcept
    {
        return 20.0f * std::log10 ((float) linear);
    }

    // Extreme input leaves the float range: +800 dB becomes infinity and -1000 dB becomes 0, so
    // callers that take outside values test the factor.
    float linearOf (double dB) noexcept
    {
        return (float) std::pow (10.0, dB / 20.0);
    }

    // Targets that say nothing about the peak, PPM and RMS included. For these decideGain holds
    // the gain back when it would push the peak above 0 dB.
    bool isLoudnessTarget (int type) noexcept
    {
        switch (type)
        {
            case LoudnessMeter::idLU: case LoudnessMeter::idLUFS: case LoudnessMeter::idLUFSUngated:
            case LoudnessMeter::idLUDialog: case LoudnessMeter::idLUDialogUngated:
            case LoudnessMeter::idLUFSDialog: case LoudnessMeter::idLUFSDialogUngated:
            case LoudnessMeter::idPPM: case LoudnessMeter::idPPMMax: case LoudnessMeter::idRMSMax:
                return true;
            default:
                return false;
        }
    }
}

LoudnessMeter::LoudnessMeter()
    : core (std::make_unique<LoudnessMeterCore>()),
      limiter (20.0f, 20.0f, defaultCeiling)
{
    limiter.setLookAhead (20.0f);
    limiter.setRelease (20.0f);
    limiter.setCeiling (defaultCeiling);
    cached.fill (notMeasured);
    // Two random numbers per sample for the largest feed; applyGain takes half this size as its
    // chunk length.
    noise.assign ((size_t) (2 * LoudnessMeterCore::maxFeedFrames * LoudnessMeterCore::maxChannels), 0.0f);
    setDitherSeed (1);
}

void LoudnessMeter::setDitherSeed (uint64_t seed) noexcept
{
    for (auto& lane : noiseLanes)
    {
        // splitmix64 spreads one seed over the lanes; a lane must not be 0.
        seed += 0x9e3779b97f4a7c15ull;
        uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        // Setting the lowest bit keeps the lane away from 0, a state xorshift can never leave.
        lane = (uint32_t) (z ^ (z >> 31)) | 1u;
    }
}

// Replaces whatever setPeakMode chose with mode 2 and, like prepare, returns true on failure.
bool LoudnessMeter::startAnalysis()
{
    peakMode = 2;
    core->setOversampling (2);
    core->setPpm (true);
    return prepare (channels, core->getSampleRate(), (int) ditherBits);
}

// Target, calibration, gain and needLimiting carry over from the previous file; readings and flags
// do not. The validity flag is returned inverted.
bool LoudnessMeter::prepare (int numChannels, int sampleRate, int bits)
{
    channels = numChannels;

    // A smaller word length is ignored and the previous dither setting stays.
    if (bits >= 8)
    {
        ditherBits = (float) bits;

        // Steps per unit of amplitude: 16 bits give 65536 / 2 = 32768, so one dither step is
        // 1/32768.
        if (ditherBits < 64.0f)
            ditherScale = std::pow (2.0f, ditherBits) / 2.0f;
    }

    // With the flag clear and the table refilled, a loudness read before the first feed returns
    // notMeasured.
    resultsDirty = false;
    fedSinceReset = false;
    levelLowered = false;
    neutralGain = false;
    cached.fill (notMeasured);
    valid = true;

    core->setOversampling (peakMode == 0 ? 0 : peakMode == 1 ? 1 : 2);
    core->setPpm (true);

    limiter.setSampleRate (sampleRate);

    if (numChannels >= 1 && numChannels <= LoudnessMeterCore::maxChannels)
        limiter.setChannels (numChannels);
    else
        valid = false;

    if (sampleRate <= 0)
        valid = false;

    // The core is reconfigured only for acceptable arguments, and its own reset can still fail the
    // preparation.
    if (valid)
    {
        core->setSampleRate (sampleRate);
        core->setChannels (numChannels);
        valid = core->reset();
    }

    return ! valid;
}

bool LoudnessMeter::processBlock (const float* samples)
{
    return feed (samples, LoudnessMeterCore::maxFeedFrames);
}

// The flags are set before the core runs, so even a feed that it reports as failed leads to a
// recomputation.
bool LoudnessMeter::feed (const float* samples, int frames)
{
    if (! valid)
        return true;

    resultsDirty = true;
    fedSinceReset = true;
    return core->feed (samples, frames);
}

void LoudnessMeter::finishAnalysis()
{
    // With nothing fed the results stay those of the preparation.
    if (! valid || ! fedSinceReset)
        return;

    core->finish();
    resultsDirty = true;
}

// Returns true for an unknown type, unlike the limiter and gain setters, where true means
// accepted. Set the loudness and PPM offsets before results are computed, because cached values
// already have them subtracted.
bool LoudnessMeter::setCalibration (int type, float value) noexcept
{
    switch (type)
    {
        case 0: case 5:            calibrationLU = value; return false;
        case 15: case 16: case 17: calibrationPeak = value; return false;
        case 35: case 36:          calibrationPPM = value; return false;
        default:                   return true;
    }
}

float LoudnessMeter::getCalibration (int type) const noexcept
{
    switch (type)
    {
        case 0: case 5:            return calibrationLU;
        case 15: case 16: case 17: return calibrationPeak;
        case 35: case 36:          return calibrationPPM;
        default:                   return 0.0f;
    }
}

// The ceiling holds only until the next gain decision, which sets it again from limitThresholdDb.
bool LoudnessMeter::setLimiterCeiling (float linear) noexcept
{
    if (! (std::isfinite (linear) && linear > 0.0f))
        return false;

    limiter.setCeiling (linear);
    return true;
}

// Rejects NaN as well as values whose factor overflows or underflows to 0. Both gains become
// equal, so no peak protection applies to a gain set here.
bool LoudnessMeter::setGainDb (double dB) noexcept
{
    const float factor = linearOf (dB);

    if (! (std::isfinite (factor) && factor > 0.0f))
        return false;

    gain = gainWithoutLimit = factor;
    return true;
}

// From 0 dB upward the limiter keeps its present ceiling, but the stored threshold still steers
// the next decideGain.
bool LoudnessMeter::setLimitThreshold (float dB) noexcept
{
    if (! std::isfinite (dB))
        return false;

    limitThresholdDb = dB;

    if (dB < 0.0f)
    {
        limiter.setCeiling (linearOf (dB));
        effectiveLimitDb = dB;
    }
    else
    {
        effectiveLimitDb = 0.0f;
    }

    return true;
}

void LoudnessMeter::useNeutralGain() noexcept
{
    gain = gainWithoutLimit = 1.0f;
    needLimiting = false;
    effectiveLimitDb = 0.0f;
    neutralGain = true;
}

// The order matters: LU values derive from the LUFS values just stored, and decideGain reads the
// finished table. On an invalid meter nothing changes.
bool LoudnessMeter::computeResults()
{
    if (! valid)
        return true;

    resultsDirty = false;
    using V = LoudnessMeterCore::Value;
    auto& c = *core;

    cached[idLUFS] = loudnessOf (c.value (V::integrated));
    // With the default calibration of -23, a reading of -20 LUFS becomes 3 LU.
    cached[idLU] = cached[idLUFS] - calibrationLU;
    cached[idLUFSUngated] = loudnessOf (c.value (V::ungated));
    cached[idLUFSDialog] = loudnessOf (c.value (V::dialogueGated));
    cached[idLUFSDialogUngated] = loudnessOf (c.value (V::dialogueUngated));
    cached[idLRALow] = loudnessOf (c.value (V::rangeLow));
    cached[idLRAHigh] = loudnessOf (c.value (V::rangeHigh));
    cached[idLowestMomentary] = loudnessOf (c.value (V::lowestMomentary)) - calibrationLU;
    cached[idMaxMFS] = loudnessOf (c.value (V::largestMomentaryFS));
    cached[idMaxM] = cached[idMaxMFS] - calibrationLU;
    cached[idLRAMin] = loudnessOf (c.value (V::lowestShortTerm)) - calibrationLU;
    cached[idLRAMax] = loudnessOf (c.value (V::highestMomentary)) - calibrationLU;
    cached[idMaxSFS] = loudnessOf (c.value (V::largestShortTermFS));
    cached[idMaxS] = cached[idMaxSFS] - calibrationLU;

    cached[idPeak] = decibelsOf (c.value (V::samplePeak)) - calibrationPeak;

    // Both true peak ids share one measurement. In mode 0 they keep what prepare stored.
    if (peakMode == 1 || peakMode == 2)
        cached[idTruePeakLP] = cached[idTruePeakHP] = decibelsOf (c.value (V::truePeakHigh)) - calibrationPeak;

    // Peak minus loudness: a peak of -1 dB over -23 LUFS gives 22.
    cached[idPeakLoudness] = (peakMode > 0 ? cached[idTruePeakHP] : cached[idPeak]) - cached[idLUFS];
    cached[idPSRMin] = 0.0f;
    cached[idPPM] = cached[idPPMMax] = decibelsOf (c.value (V::ppmMaximum)) - calibrationPPM;
    cached[idRMSMax] = decibelsOf (0.0);

    decideGain();
    return false;
}

float LoudnessMeter::peakForGain() const noexcept
{
    return peakMode > 0 ? cached[idTruePeakHP] : cached[idPeak];
}

// Works out two gains: the wanted one reaches the target, the protected one also respects the
// peak. For a target of -16 LUFS, a reading of -24 and a peak of -5 dB, wanted is +8; the peak
// would land at +3, so the protected gain is +5. With a threshold of -1 dB, limiting is requested
// and the effective limit is -1 - 8 = -9 dB.
void LoudnessMeter::decideGain()
{
    using H = LoudnessHistory::Histogram;
    auto& c = *core;
    const float t = targetLevel;
    const float p = peakForGain();

    // Dialogue measures are used once the programme is long enough and speaks enough.
    const bool dialogueAvailable = c.measuredDuration() > 120.0
                                && (float) c.value (LoudnessMeterCore::dialogueShare) > 10.0f;

    // The gated mean of nothing reads as -99 LUFS, which for a -23 target would ask for +76 dB.
    // These counts tell such a reading from a real one; the second argument selects the ungated
    // count.
    const bool gatedMeasured = c.measuredWindows (H::momentary, false) > 0;
    const bool ungatedMeasured = c.measuredWindows (H::momentary, true) > 0;
    const bool dialogueMeasured = c.measuredWindows (H::dialogue, false) > 0;
    const bool dialogueUngatedMeasured = c.measuredWindows (H::dialogue, true) > 0;

    float wanted = 0.0f;
    bool measured = true;

    switch (targetType)
    {
        case idLU:          wanted = t - cached[idLU]; measured = gatedMeasured; break;
        case idLUFS:        wanted = t - cached[idLUFS]; measured = gatedMeasured; break;
        case idLUFSUngated: wanted = t - cached[idLUFSUngated]; measured = ungatedMeasured; break;

        case idLUDialog:
            // Without enough dialogue the whole-programme reading with the same gating stands in.
            // The measured flag below must follow the same choice, or it would vouch for the wrong
            // reading.
            wanted = dialogueAvailable ? t - (cached[idLUFSDialog] - calibrationLU) : t - cached[idLU];
            measured = dialogueAvailable ? dialogueMeasured : gatedMeasured;
            break;

        case idLUDialogUngated:
            wanted = dialogueAvailable ? t - (cached[idLUFSDialogUngated] - calibrationLU)
                                       : t - (cached[idLUFSUngated] - calibrationLU);
            measured = dialogueAvailable ? dialogueUngatedMeasured : ungatedMeasured;
            break;

        case idLUFSDialog:
            wanted = dialogueAvailable ? t - cached[idLUFSDialog] : t - cached[idLUFS];
            measured = dialogueAvailable ? dialogueMeasured : gatedMeasured;
            break;

        case idLUFSDialogUngated:
            wanted = dialogueAvailable ? t - cached[idLUFSDialogUngated] : t - cached[idLUFSUngated];
            measured = dialogueAvailable ? dialogueUngatedMeasured : ungatedMeasured;
            break;

        case idPPM:
        case idPPMMax:      wanted = t - cached[idPPMMax]; break;

        // There is no RMS measurement behind this target.
        case idRMSMax:      wanted = t - cached[idRMSMax]; measured = false; break;

        // All peak targets use the reading chosen by the peak mode, whichever id was set.
        case idPeak: case idTruePeakLP: case idTruePeakHP: case idAutoPeak:
            wanted = t - p;
            break;

        // Other ids leave the level alone without counting as neutral.
        default:            wanted = 0.0f; break;
    }

    neutralGain = false;

    // Also catches silence under a peak or PPM target, where a reading of minus infinity makes the
    // wanted gain infinite.
    if (! measured || ! std::isfinite (wanted) || ! std::isfinite (linearOf (wanted)))
    {
        wanted = 0.0f;
        neutralGain = true;
    }

    float protectedGain = wanted;

    // Puts the peak exactly at 0 dB. Peak targets skip this because they place the peak
    // themselves.
    if (isLoudnessTarget (targetType) && ! neutralGain && p + wanted > 0.0f)
        protectedGain = -p;

    // An infinite peak would give a gain of minus infinity dB, so the wanted gain is used instead.
    if (! std::isfinite (protectedGain))
        protectedGain = wanted;

    const float threshold = limitThresholdDb;
    needLimiting = false;
    effectiveLimitDb = 0.0f;
    limiter.setCeiling (linearOf (threshold));

    // Tests the wanted gain, not the protected one, so limiting can be requested even after the
    // gain was held back.
    if (p + wanted > threshold)
    {
        needLimiting = true;
        // The threshold as seen on the input, before the gain.
        effectiveLimitDb = threshold - wanted;
    }

    cached[idAdjustLevel] = protectedGain;
    gain = linearOf (protectedGain);
    gainWithoutLimit = linearOf (wanted);
}

float LoudnessMeter::getResult (int id)
{
    // These ids do not read the table, so polling them between blocks avoids a full recomputation
    // and a new gain decision.
    const bool computedOnRequest = (id >= 21 && id <= 34) || id == idPSRMin;

    if (! computedOnRequest && resultsDirty)
        computeResults();

    using V = LoudnessMeterCore::Value;
    auto& c = *core;

    switch (id)
    {
        case idLU: case idMaxM: case idMaxS: case idMaxMFS: case idMaxSFS: case idLUFS: case idLUFSUngated:
        case idLUFSDialog: case idLowestMomentary: case idLRALow: case idLRAHigh: case idLRAMin: case idLRAMax:
        case idPPM: case idPPMMax: case idPeakLoudness: case idRMSMax: case idLUFSDialogUngated:
            return cached[(size_t) id];

        case idDialogPercentage:
            return (float) c.value (V::dialogueShare);

        case idLRA:
            // Two unmeasured bounds would subtract to 0 and pass for a real range.
            if (cached[idLRAHigh] == notMeasured || cached[idLRALow] == notMeasured)
                return notMeasured;

            return cached[idLRAHigh] - cached[idLRALow];

        case idLUDialog:
            // Subtracting the calibration from the marker would turn -999 into -976, which callers
            // could not recognise.
            return cached[idLUFSDialog] == notMeasured ? notMeasured : cached[idLUFSDialog] - calibrationLU;

        case idLUDialogUngated:
            return cached[idLUFSDialogUngated] == notMeasured ? notMeasured : cached[idLUFSDialogUngated] - calibrationLU;

        case idPeak: case idTruePeakLP: case idTruePeakHP: case idAutoPeak:
            // Peaks are converted afresh on each read, so a changed peak calibration shows without
            // another feed.
            if (valid)
            {
                cached[idPeak] = decibelsOf (c.value (V::samplePeak)) - calibrationPeak;

                if (peakMode == 1 || peakMode == 2)
                    cached[idTruePeakLP] = cached[idTruePeakHP] = decibelsOf (c.value (V::truePeakHigh)) - calibrationPeak;
            }

            if (id == idAutoPeak)
                return (peakMode == 1 || peakMode == 2) ? cached[idTruePeakHP] : cached[idPeak];

            return cached[(size_t) id];

        // Derived from the linear factor in use, so a gain set by setGainDb or useNeutralGain is
        // reported too.
        case idAdjustLevel:        return decibelsOf (gain);
        case idAdjustLevelNoLimit: return decibelsOf (gainWithoutLimit);

        case V::currentMomentaryLU:  return loudnessOf (c.value (id)) - calibrationLU;
        case V::smoothedMomentaryLU: return loudnessOf (c.value (id)) - calibrationLU;
        case V::currentShortTermLU:  return loudnessOf (c.value (id)) - calibrationLU;
        case V::currentMomentaryFS:
        case V::smoothedMomentaryFS:
        case V::currentShortTermFS:  return loudnessOf (c.value (id));

        case idEffectiveLimit:     return needLimiting ? effectiveLimitDb : 0.0f;
        case idPSRMin:             return 0.0f;

        default:
            // Ids in this range without a case above read as minus infinity.
            if (id >= 24 && id <= 34)
                return loudnessOf (0.0);

            return decibelsOf (c.value (id));
    }
}

void LoudnessMeter::fillNoise (float* out, int count) noexcept
{
    // Uniform on [0, 1) with 24 bits, from per-meter generators: seedable and
    // lock-free, unlike the C library's rand.
    auto lanes = noiseLanes;
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        for (int l = 0; l < 8; ++l)
        {
            uint32_t x = lanes[(size_t) l];
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            lanes[(size_t) l] = x;
            // The shift leaves at most 16777215, which a float holds exactly, so the largest
            // result stays just below 1.
            out[i + l] = (float) (int32_t) (x >> 8) * (1.0f / 16777216.0f);
        }
    }

    // Fewer than eight values remain here, so the lane number stays in range. Only the lanes used
    // advance, which makes the noise depend on the block sizes as well as on the seed.
    for (int l = 0; i < count; ++i, ++l)
    {
        uint32_t x = lanes[(size_t) l];
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        lanes[(size_t) l] = x;
        out[i] = (float) (int32_t) (x >> 8) * (1.0f / 16777216.0f);
    }

    // Without this, the next call would repeat the same noise.
    noiseLanes = lanes;
}

// Expects interleaved samples, frames times channels of them, and changes them in place. The first
// call after feeding also settles the gain.
bool LoudnessMeter::applyGain (float* samples, int frames) noexcept
{
    if (resultsDirty)
        computeResults();

    const int n = std::max (0, channels) * std::max (0, frames);

    if (n == 0)
        return true;

    // Two uniform draws per sample make triangular noise on -1 ... +1 steps
    // of the output word; it is added before the clip and the limiter.
    const float step = 1.0f / ditherScale;
    const float g = gain;
    const bool clip = ! needLimiting;

    // Chunks are counted in samples, not frames: with 1024 frames and 6 channels the buffer serves
    // 6144 samples, so 8192 samples take two passes.
    for (int start = 0; start < n; start += (int) noise.size() / 2)
    {
        const int count = std::min (n - start, (int) noise.size() / 2);
        fillNoise (noise.data(), 2 * count);
        float* x = samples + start;
        const float* r = noise.data();

        for (int i = 0; i < count; ++i)
        {
            const float in = x[i];
            // NaN fails the comparison with itself and infinity exceeds the largest float; both
            // become silence.
            const float finite = (in == in && std::abs (in) <= std::numeric_limits<float>::max()) ? in : 0.0f;

            // Bounded so that nothing downstream meets an infinity.
            const float y = std::clamp (finite * g, -65536.0f, 65536.0f);
            // Draws of 0.75 and 0.5 add 0.25 of a step.
            const float out = y + (r[2 * i] + r[2 * i + 1] - 1.0f) * step;
            // When limiting, overshoots must survive to this point, since clipping here would
            // leave the limiter no true peaks to work on.
            x[i] = clip ? std::clamp (out, -1.0f, 1.0f) : out;
        }
    }

    // Runs once over the whole buffer because a chunk can end inside a frame: 6144 samples are not
    // a multiple of 5 channels.
    if (needLimiting)
        limiter.process (samples, frames);

    return false;
}
