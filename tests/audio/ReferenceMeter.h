#pragma once

// libebur128 on the same samples: the audio suite's reference meter.

#include "TestSignals.h"

#include <ebur128.h>

#include <cmath>

namespace testsignals
{
    /** Integrated loudness, range, momentary and short-term maxima, sample
        and (when asked, as it is slow) true peak of the samples, after libebur128. */
    inline Measured reference (const Audio& a, bool withTruePeak = false)
    {
        auto* state = ebur128_init ((unsigned) a.channels, (unsigned long) a.rate,
                                    EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK
                                        | EBUR128_MODE_M | EBUR128_MODE_S
                                        | (withTruePeak ? EBUR128_MODE_TRUE_PEAK : 0));

        // L R C LFE Ls Rs, or L R C Ls Rs without the LFE.
        const int map6[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
        const int map5[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };

        for (int c = 0; c < a.channels; ++c)
            ebur128_set_channel (state, (unsigned) c, a.channels == 6 ? map6[c] : a.channels == 5 ? map5[c] : (c == 0 ? EBUR128_LEFT : EBUR128_RIGHT));

        Measured m;
        m.maxMomentary = m.maxShortTerm = -HUGE_VAL;
        // Momentary and short-term values every 100 ms, as the windows step.
        const int64_t hop = a.rate / 10;

        for (int64_t start = 0; start < a.frames(); start += hop)
        {
            const auto n = (size_t) std::min<int64_t> (hop, a.frames() - start);
            ebur128_add_frames_float (state, a.samples.data() + start * a.channels, n);
            double v = 0;

            if (ebur128_loudness_momentary (state, &v) == EBUR128_SUCCESS && std::isfinite (v))
                m.maxMomentary = std::max (m.maxMomentary, v);

            if (ebur128_loudness_shortterm (state, &v) == EBUR128_SUCCESS && std::isfinite (v))
                m.maxShortTerm = std::max (m.maxShortTerm, v);
        }

        ebur128_loudness_global (state, &m.integrated);
        ebur128_loudness_range (state, &m.range);
        double peak = 0, truePeak = 0;

        for (int c = 0; c < a.channels; ++c)
        {
            double p = 0;
            ebur128_sample_peak (state, (unsigned) c, &p);
            peak = std::max (peak, p);

            if (withTruePeak && ebur128_true_peak (state, (unsigned) c, &p) == EBUR128_SUCCESS)
                truePeak = std::max (truePeak, p);
        }

        m.samplePeakDb = 20.0 * std::log10 (peak);
        m.truePeakDb = 20.0 * std::log10 (truePeak);
        ebur128_destroy (&state);
        return m;
    }
}
