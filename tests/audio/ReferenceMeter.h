#pragma once

// libebur128 on the same samples: the audio suite's reference meter.

#include "TestSignals.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace testsignals
{
    /** A libebur128 state for the audio's layout: L R C LFE Ls Rs, or L R C Ls Rs without the LFE. */
    inline ebur128_state* referenceState (const Audio& a, int mode)
    {
        auto* state = ebur128_init ((unsigned) a.channels, (unsigned long) a.rate, mode);
        const int map6[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
        const int map5[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };

        for (int c = 0; c < a.channels; ++c)
            ebur128_set_channel (state, (unsigned) c, a.channels == 6 ? map6[c] : a.channels == 5 ? map5[c] : (c == 0 ? EBUR128_LEFT : EBUR128_RIGHT));

        return state;
    }

    /** Integrated loudness, range, momentary and short-term maxima, sample
        and (when asked, as it is slow) true peak of the samples, after libebur128. */
    inline Measured reference (const Audio& a, bool withTruePeak = false)
    {
        auto* state = referenceState (a, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK
                                             | EBUR128_MODE_M | EBUR128_MODE_S
                                             | (withTruePeak ? EBUR128_MODE_TRUE_PEAK : 0));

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

    /** The loudness range of EBU Tech 3342 over libebur128's short-term
        loudness, read every 100 ms from the first sample on, at the ends of
        the windows the standard counts (from 3 s on): the values above -70 LUFS
        and then above 20 LU below their mean, sorted, and the values of rank
        round ((n - 1) p) for p = 0.1 and 0.95. libebur128's own range reads
        one value a second, too few for a programme of a few seconds. */
    struct ReferenceRange
    {
        double range = 0, low = NAN, high = NAN;
        size_t values = 0;
    };

    inline ReferenceRange referenceRange (const Audio& a)
    {
        auto* state = referenceState (a, EBUR128_MODE_S);
        const int64_t step = a.rate / 10;
        std::vector<double> values;
        int64_t fed = 0;

        for (int64_t end = step; end <= a.frames(); end += step)
        {
            ebur128_add_frames_float (state, a.samples.data() + fed * a.channels, (size_t) (end - fed));
            fed = end;
            double v = 0;

            if (end >= 3 * (int64_t) a.rate && ebur128_loudness_shortterm (state, &v) == EBUR128_SUCCESS && v > -70.0)
                values.push_back (v);
        }

        ebur128_destroy (&state);
        ReferenceRange r;
        double energy = 0;

        for (auto v : values)
            energy += std::pow (10.0, v / 10.0);

        if (values.empty())
            return r;

        const double gate = 10.0 * std::log10 (energy / (double) values.size()) - 20.0;
        std::vector<double> gated;

        for (auto v : values)
            if (v >= gate)
                gated.push_back (v);

        std::sort (gated.begin(), gated.end());
        r.values = gated.size();
        r.low = gated[(size_t) ((double) (gated.size() - 1) * 0.1 + 0.5)];
        r.high = gated[(size_t) ((double) (gated.size() - 1) * 0.95 + 0.5)];
        r.range = r.high - r.low;
        return r;
    }
}
