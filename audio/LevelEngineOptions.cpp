/*
 * Carries option values from a juce::var object into the meter and writes the meter's settings and
 * figures back into a new result object. analyseFile calls refusedAnalysisOption before the meter
 * is touched, then applyAnalysisOptions ahead of startAnalysis, applyChannelOptions once prepare
 * knows the file's channels, and buildResult after finishAnalysis. The state these share is the
 * meter and its core. Settings go out under the keys they are read from.
 */
#include "audio/LevelEngine.h"

#include "audio/LevelEngineSupport.h"
#include "audio/LoudnessMeter.h"

#include <cmath>

using namespace levelengine;

namespace
{
    struct TargetName
    {
        int id;
        const char* name;
    };

    // Gain target types, in the order they are matched (the last match wins:
    // "PPM" names 36).
    constexpr TargetName targetNames[] = {
        { 0, "LU" }, { 5, "LUFS" }, { 6, "LUFS_UNGATED" }, { 39, "LU_Dialog" },
        { 42, "LU_Dialog_UNGATED" }, { 7, "LUFS_Dialog" }, { 43, "LUFS_Dialog_UNGATED" },
        { 35, "PPM" }, { 36, "PPM" }, { 41, "RMS" }, { 15, "Peak" }, { 16, "TruePeakLP" },
        { 17, "TruePeakHP" }, { 18, "AutoPeak" },
    };

    // The comparison ignores case and the highest id wins, whatever the order of the table: "ppm"
    // first matches 35, then 36 replaces it. A name the table lacks, an empty one included, ends
    // as type 0, the same as "LU".
    int targetTypeFor (const juce::String& text)
    {
        int best = -1, type = 0;

        for (const auto& entry : targetNames)
        {
            if (text.equalsIgnoreCase (entry.name) && entry.id > best)
            {
                best = entry.id;
                type = entry.id;
            }
        }

        return type;
    }

    // The reverse of targetTypeFor, except that 35 and 36 both give "PPM", which reads back as 36.
    // An id outside the table gives an empty string.
    juce::String targetNameOf (int id)
    {
        for (const auto& entry : targetNames)
            if (entry.id == id)
                return entry.name;

        return {};
    }

    // The core owns the names, so the text is compared with what it reports for orders 0 to 2. -1
    // means that none matched, and applyChannelOptions hands that on to the core unchanged.
    int surroundOrderFor (const juce::String& text)
    {
        for (int order = 0; order < 3; ++order)
            if (text.equalsIgnoreCase (LoudnessMeterCore::surroundOrderName (order)))
                return order;

        return -1;
    }
}

juce::String LevelEngine::refusedAnalysisOption (const juce::var& options)
{
    // Levels, gates and calibrations are decibels and weights are factors:
    // past these bounds no measurement means anything, and a float would
    // turn them into infinite figures.
    constexpr double largestDecibels = 1000.0, largestWeight = 1000.0;

    // Returns an empty string for an acceptable or absent option and the message for a refused
    // one. Both bounds are inclusive: a CalibrationLU of -1000 passes, -1000.5 does not.
    auto check = [&] (const juce::String& key, double low, double high) -> juce::String
    {
        if (! has (options, key.toRawUTF8()))
            return {};

        const auto& value = objectOf (options)->getProperty (key);
        const double x = value.isBool() ? (double) (bool) value : (double) value;

        // The test is made on the double, before numberOf narrows the value to float; a finite
        // 1e300 would be infinite after that.
        if (std::isfinite (x) && x >= low && x <= high)
            return {};

        return key + " must be a finite number from " + juce::String (low, 0) + " to " + juce::String (high, 0);
    };

    // The first refusal ends the check, so a call with several bad options reports only one of
    // them.
    for (const char* key : { "AdjustTargetLevel", "RelativeGate", "CalibrationLU", "CalibrationPPM", "CalibrationPeak" })
        if (auto refusal = check (key, -largestDecibels, largestDecibels); refusal.isNotEmpty())
            return refusal;

    // Keys count channels from 1. A weight of 0 is accepted, a negative one is refused.
    for (int n = 1; n <= LoudnessMeterCore::maxChannels; ++n)
        if (auto refusal = check ("ChannelWeightCh" + juce::String (n), 0.0, largestWeight); refusal.isNotEmpty())
            return refusal;

    return {};
}

// Expects options that refusedAnalysisOption has passed. A key that is absent leaves the meter's
// present value alone; the target type is the exception.
void LevelEngine::applyAnalysisOptions (const juce::var& options)
{
    auto& m = *meter;
    auto& core = m.getCore();

    // Set on every call: without the key the type goes back to 0 rather than staying at what an
    // earlier file used.
    m.setTargetType (has (options, "AdjustTargetType")
                         ? targetTypeFor (objectOf (options)->getProperty ("AdjustTargetType").toString())
                         : 0);

    if (has (options, "AdjustTargetLevel"))
        m.setTargetLevel (numberOf (options, "AdjustTargetLevel"));

    if (has (options, "RelativeGate"))
        core.setRelativeGate (numberOf (options, "RelativeGate"));

    if (has (options, "DialogGate"))
        core.setDialogueGate ((bool) objectOf (options)->getProperty ("DialogGate"));

    // The first argument of setCalibration is an id from targetNames: 0 for LU, 36 for PPM, 15 for
    // Peak. buildResult reads the calibrations back by the same three ids.
    if (has (options, "CalibrationLU"))
        m.setCalibration (0, numberOf (options, "CalibrationLU"));

    if (has (options, "CalibrationPPM"))
        m.setCalibration (36, numberOf (options, "CalibrationPPM"));

    if (has (options, "CalibrationPeak"))
        m.setCalibration (15, numberOf (options, "CalibrationPeak"));
}

void LevelEngine::applyChannelOptions (const juce::var& options)
{
    auto& core = meter->getCore();

    // Against the channels of the file being measured; the surround order
    // comes last and replaces all six weights.
    for (int n = 1; n <= LoudnessMeterCore::maxChannels; ++n)
    {
        // The option's number is one above the core's channel index: ChannelWeightCh1 sets channel
        // 0.
        const auto key = "ChannelWeightCh" + juce::String (n);

        if (has (options, key.toRawUTF8()))
            core.setChannelWeight (n - 1, numberOf (options, key.toRawUTF8()));
    }

    if (has (options, "SurroundOrder"))
        core.setSurroundOrder (surroundOrderFor (objectOf (options)->getProperty ("SurroundOrder").toString()));
}

// fileChannels is the channel count of the measured file and decides which weights are reported as
// present. The returned var always holds an object, which analyseFile relies on when it adds its
// own warning.
juce::var LevelEngine::buildResult (int fileChannels)
{
    auto& m = *meter;
    auto& core = m.getCore();
    auto* result = new juce::DynamicObject();
    // The var takes a counted reference to the object, so the raw pointer stays good for as long
    // as value lives and needs no delete.
    juce::var value (result);

    auto number = [&] (const char* key, int id) { result->setProperty (key, (double) m.getResult (id)); };

    result->setProperty ("AdjustTargetType", targetNameOf (m.getTargetType()));
    result->setProperty ("AdjustTargetLevel", (double) m.getTargetLevel());

    for (int n = 1; n <= LoudnessMeterCore::maxChannels; ++n)
    {
        // Weights are stored by slot, not by channel number. A slot that is negative or not below
        // fileChannels is reported as 0: with a stereo file, a channel mapped to slot 2 gets 0
        // whatever weight the core holds for it.
        const int slot = core.channelSlot (n - 1);
        const float weight = (slot >= 0 && slot < fileChannels && slot < LoudnessMeterCore::maxChannels)
                                 ? core.getSlotWeight (slot) : 0.0f;
        result->setProperty ("ChannelWeightCh" + juce::String (n), (double) weight);
    }

    result->setProperty ("RelativeGate", (double) core.getRelativeGate());
    result->setProperty ("DialogGate", core.getDialogueGate());
    result->setProperty ("CalibrationLU", (double) m.getCalibration (0));
    result->setProperty ("CalibrationPPM", (double) m.getCalibration (36));
    result->setProperty ("CalibrationPeak", (double) m.getCalibration (15));
    result->setProperty ("SurroundOrder", juce::String (LoudnessMeterCore::surroundOrderName (core.getSurroundOrder())));

    // Reading the first result computes them all, the gain decision included.
    const double noLimit = m.getResult (LoudnessMeter::idAdjustLevelNoLimit);
    // processFile reads AdjustLevel_NoLimit, NeedLimiting and LimitThresholddB under these same
    // names, so a result can be passed to it as options. Renaming a key here would make it skip
    // that setting silently.
    result->setProperty ("AdjustLevel_NoLimit", noLimit);
    result->setProperty ("NeedLimiting", m.getNeedLimiting());
    result->setProperty ("LimitThresholddB", (double) m.getLimitThreshold());
    number ("AdjustLevel", LoudnessMeter::idAdjustLevel);
    result->setProperty ("AdjustLevelLowered", m.getLevelLowered());
    number ("LU", LoudnessMeter::idLU);
    number ("LUFS", LoudnessMeter::idLUFS);
    number ("LUFS_UNGATED", LoudnessMeter::idLUFSUngated);
    number ("LU_Dialog", LoudnessMeter::idLUDialog);
    number ("LU_Dialog_UNGATED", LoudnessMeter::idLUDialogUngated);
    number ("LUFS_Dialog", LoudnessMeter::idLUFSDialog);
    number ("LUFS_Dialog_UNGATED", LoudnessMeter::idLUFSDialogUngated);
    number ("Dialog_percentage", LoudnessMeter::idDialogPercentage);
    number ("Max_M", LoudnessMeter::idMaxM);
    number ("Max_S", LoudnessMeter::idMaxS);
    number ("Max_M_FS", LoudnessMeter::idMaxMFS);
    number ("Max_S_FS", LoudnessMeter::idMaxSFS);
    number ("LRA", LoudnessMeter::idLRA);
    number ("LRA_Low", LoudnessMeter::idLRALow);
    number ("LRA_High", LoudnessMeter::idLRAHigh);
    number ("LRA_Min", LoudnessMeter::idLRAMin);
    number ("LRA_Max", LoudnessMeter::idLRAMax);
    number ("Peak", LoudnessMeter::idPeak);
    number ("TruePeak", LoudnessMeter::idTruePeakHP);
    number ("PPM_Max", LoudnessMeter::idPPMMax);
    number ("PSR_Min", LoudnessMeter::idPSRMin);
    number ("RMS_Max", LoudnessMeter::idRMSMax);
    number ("PeakLoudness", LoudnessMeter::idPeakLoudness);

    // The gain is 0 dB here because there was no figure to work from, not because the level was
    // right. analyseFile puts the input's own warning in front of this text, joined by "; ".
    if (m.gainWasNeutral())
        result->setProperty ("warning", m.getTargetType() == LoudnessMeter::idRMSMax
                                            ? "no RMS measurement: gain 0 dB"
                                            : "nothing measured to adjust to: gain 0 dB");

    return value;
}
