#include "audio/KWeightingFilter.h"

#include <cmath>

KWeightingFilter::KWeightingFilter() noexcept
{
    design (44100);
    clear();
}

void KWeightingFilter::design (int sampleRate) noexcept
{
    const float fs = (float) sampleRate;

    // The shelf's zero and pole pairs sit at 2*pi*1500 Hz scaled down and up by
    // g, whose fourth power is the +4 dB shelf gain; sqrt(2) gives them Q = 1/sqrt(2).
    const float g = std::pow (10.0f, 0.05f);
    const float omega = 1.41421356f * 3.14159265f * 1500.0f;

    const float thetaZero = (omega / g) / fs;
    const float expZero = std::exp (-thetaZero);
    const float cosZero = expZero * std::cos (thetaZero);
    const float radiusZero = expZero * expZero;

    const float thetaPole = (omega * g) / fs;
    const float expPole = std::exp (-thetaPole);
    const float cosPole = expPole * std::cos (thetaPole);
    const float radiusPole = expPole * expPole;

    // k normalises the shelf to unity gain at DC.
    const float k = (1.0f - 2.0f * cosPole + radiusPole) / (1.0f - 2.0f * cosZero + radiusZero);
    shelf.a1 = -2.0f * cosPole;
    shelf.a2 = radiusPole;
    shelf.b0 = k;
    shelf.b1 = -2.0f * k * cosZero;
    shelf.b2 = k * radiusZero;

    // A double pole at 38 Hz and a double zero at DC; n makes the gain at
    // half the sample rate exactly 1.
    const float u = std::exp (-238.76105f / fs);
    const float n = (2.0f * u + 1.0f + u * u) * 0.25f;
    highPass.a1 = -2.0f * u;
    highPass.a2 = u * u;
    highPass.b0 = n;
    highPass.b1 = -2.0f * n;
    highPass.b2 = n;
}

void KWeightingFilter::clear() noexcept
{
    shelf.w1 = shelf.w2 = highPass.w1 = highPass.w2 = 0.0;
}
