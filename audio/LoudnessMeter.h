#pragma once

#include "audio/LoudnessMeterCore.h"
#include "audio/PeakLimiter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** Measures one audio file at a time (integrated, momentary and short-term
    loudness, loudness range, dialogue loudness, sample and true peak, PPM) and
    derives the gain toward a target; then applies that gain with TPDF dither
    and either the look-ahead limiter or a hard clip.

    Results are read by measurement id and computed lazily: a fed block marks
    them dirty, the next read recomputes them all. Settings written by the
    level engine persist across preparations.

    Construction and preparation allocate; feeding and the gain stage do not.
    Owned by one level engine and used only on its script job's worker thread.
*/
class LoudnessMeter
{
public:
    /** Measurement ids: every result and every gain target type. */
    enum Id
    {
        idLU = 0, idMaxM = 1, idMaxS = 2, idMaxMFS = 3, idMaxSFS = 4, idLUFS = 5, idLUFSUngated = 6,
        idLUFSDialog = 7, idLowestMomentary = 8, idDialogPercentage = 9, idLRA = 10, idLRALow = 11,
        idLRAHigh = 12, idLRAMin = 13, idLRAMax = 14, idPeak = 15, idTruePeakLP = 16, idTruePeakHP = 17,
        idAutoPeak = 18, idAdjustLevel = 19, idAdjustLevelNoLimit = 20, idPPM = 35, idPPMMax = 36,
        idPeakLoudness = 37, idEffectiveLimit = 38, idLUDialog = 39, idPSRMin = 40, idRMSMax = 41,
        idLUDialogUngated = 42, idLUFSDialogUngated = 43, numIds = 44
    };

    static constexpr float notMeasured = -999.0f;

    LoudnessMeter();

    /** Peak mode 2 (true peak at 8x) and PPM on, then prepares again with the current channels, rate and dither bits. */
    bool startAnalysis();

    /** Readies the meter for a new file; true on failure (more than 6 channels). */
    bool prepare (int channels, int sampleRate, int ditherBits);

    /** Feeds exactly 1024 interleaved frames; true when not valid. */
    bool processBlock (const float* samples);

    /** Feeds up to 1024 frames; true when not valid. */
    bool feed (const float* samples, int frames);

    /** Measures the end of the file (what the oversamplers still hold). */
    void finishAnalysis();

    float getResult (int id);

    /** The gain stage, in place; true when there was nothing to do. */
    bool applyGain (float* samples, int frames) noexcept;

    /** Limiter ceiling in dB (below 0 also sets the linear ceiling). */
    bool setLimitThreshold (float dB) noexcept;

    /** When nothing could be measured: the gains become 0 dB and no limiting is asked. */
    void useNeutralGain() noexcept;

    // Settings.
    void setTargetType (int id) noexcept           { targetType = id; }
    int getTargetType() const noexcept             { return targetType; }
    void setTargetLevel (float level) noexcept     { targetLevel = level; }
    float getTargetLevel() const noexcept          { return targetLevel; }
    bool setCalibration (int type, float value) noexcept;
    float getCalibration (int type) const noexcept;
    void setNeedLimiting (bool need) noexcept      { needLimiting = need; }
    bool getNeedLimiting() const noexcept          { return needLimiting; }
    float getLimitThreshold() const noexcept       { return limitThresholdDb; }

    /** The limiter's linear ceiling, as given; false when not a positive finite value. */
    bool setLimiterCeiling (float linear) noexcept;

    /** gain = 10^(dB/20); false when that is not a finite positive factor. */
    bool setGainDb (double dB) noexcept;
    bool getLevelLowered() const noexcept          { return levelLowered; }
    int getLimiterLatency() const noexcept         { return needLimiting ? limiter.getLookAheadFrames() : 0; }

    /** True when the last gain decision had no measurement to rely on. */
    bool gainWasNeutral() const noexcept           { return neutralGain; }

    bool isValid() const noexcept                  { return valid; }
    int getChannels() const noexcept               { return channels; }
    int getPeakMode() const noexcept               { return peakMode; }
    void setPeakMode (int mode) noexcept           { peakMode = mode; }
    float getDitherScale() const noexcept          { return ditherScale; }

    /** Seeds the dither noise; the same seed gives the same noise. */
    void setDitherSeed (uint64_t seed) noexcept;

    LoudnessMeterCore& getCore() noexcept          { return *core; }
    const LoudnessMeterCore& getCore() const noexcept { return *core; }
    PeakLimiter& getLimiter() noexcept             { return limiter; }

private:
    bool computeResults();
    void decideGain();
    float peakForGain() const noexcept;
    void fillNoise (float* out, int count) noexcept;

    std::unique_ptr<LoudnessMeterCore> core;
    PeakLimiter limiter;
    float limitThresholdDb = -1.0f;
    bool needLimiting = false;
    float effectiveLimitDb = 0.0f;
    float ditherScale = 2147483648.0f;
    int channels = 1;
    float ditherBits = 32.0f;
    float targetLevel = 0.0f;
    int targetType = 0;
    bool valid = false, resultsDirty = false, levelLowered = false, fedSinceReset = false;
    int peakMode = 2;
    float calibrationLU = -23.0f, calibrationPPM = -9.0f, calibrationPeak = 0.0f;
    float gain = 1.0f, gainWithoutLimit = 1.0f;
    bool neutralGain = false;
    std::array<float, numIds> cached {};
    // Eight independent xorshift generators, one per vector lane.
    std::array<uint32_t, 8> noiseLanes {};
    std::vector<float> noise;
};
