// A synthetic sung line for the plug-in's tests and the VST3 test host.
#pragma once

#include <cmath>

// A sung line: a stack of six harmonics (amplitude 1/k) on a pitch with a
// 5.5 Hz vibrato of 30 cents, 0.2 at the fundamental; silence where the pitch
// is 0 Hz.
class SungTone
{
  public:
    explicit SungTone(double sampleRate) : rate(sampleRate) {}

    void fill(float* out, int n, double frequency)
    {
        for (int i = 0; i < n; ++i, ++sample)
        {
            if (frequency <= 0.0)
            {
                out[i] = 0.0f;
                continue;
            }
            const double t = static_cast<double>(sample) / rate;
            const double f =
                frequency * std::pow(2.0, 30.0 / 1200.0 * std::sin(2.0 * M_PI * 5.5 * t));
            phase += 2.0 * M_PI * f / rate;
            double value = 0.0;
            for (int k = 1; k <= 6; ++k)
                value += std::sin(k * phase) / k;
            out[i] = static_cast<float>(0.2 * value);
        }
    }

  private:
    double rate;
    double phase = 0.0;
    long sample = 0;
};
