// SPDX-License-Identifier: MIT
#include "wave/WaveBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Rounds halves away from zero.
int Rnd(double v) {
    return static_cast<int>(std::lround(v));
}

// Offset of value from the plot's top edge, held on the plot's rows.
int ValueToRow(double value, int height, double yMin, double yMax) {
    const double offset = static_cast<double>(height) * (yMax - value) / (yMax - yMin);
    // Clamp before converting so that far-out values cannot overflow the integer.
    const double held = std::clamp(offset, 0.0, static_cast<double>(height - 1));
    return std::clamp(Rnd(held), 0, height - 1);
}

// A range the value mapping can divide by.
bool RangeUsable(double yMin, double yMax) {
    return yMax > yMin && std::isfinite(yMax - yMin);
}

}  // namespace

void CWaveBuffer::SetSampleCount(int n) {
    n = std::max(n, 1);
    if (n == sampleCount && !samples.empty()) {
        return;
    }
    sampleCount = n;
    samples.assign(static_cast<size_t>(n), 0);
    pending.SetBuffer(nullptr, 0);
}

void CWaveBuffer::Append(const int16_t* chunk, int count) {
    if (count <= 0 || chunk == nullptr) {
        return;
    }
    if (samples.empty()) {
        return;
    }
    // Works on pending + chunk as one sequence without copying the chunk into pending first, so
    // a long chunk costs no allocation; the outcome is that of appending and then cutting.
    const size_t n = static_cast<size_t>(sampleCount);
    const size_t held = static_cast<size_t>(pending.GetAvailSize()) / sizeof(int16_t);
    const size_t total = held + static_cast<size_t>(count);
    const size_t whole = total - total % n;
    if (whole == 0) {
        pending.AppendBuffer(chunk, count * static_cast<int>(sizeof(int16_t)));
        return;
    }
    // The newest complete frame covers positions whole - n ... whole - 1. Pending holds fewer
    // than n samples, so whole >= n > held and the frame ends inside the chunk.
    const size_t start = whole - n;
    auto* out = reinterpret_cast<unsigned char*>(samples.data());
    if (start >= held) {
        std::memcpy(out, chunk + (start - held), n * sizeof(int16_t));
    } else {
        const size_t fromPending = held - start;
        std::memcpy(out, pending.GetBuffer() + start * sizeof(int16_t),
                    fromPending * sizeof(int16_t));
        std::memcpy(out + fromPending * sizeof(int16_t), chunk,
                    (n - fromPending) * sizeof(int16_t));
    }
    const size_t rest = total - whole;
    pending.SetBuffer(chunk + (whole - held), static_cast<int>(rest * sizeof(int16_t)));
}

void CWaveBuffer::Clear() {
    std::fill(samples.begin(), samples.end(), int16_t{0});
    pending.SetBuffer(nullptr, 0);
}

void CWaveBuffer::BuildPoints(const RECT& plot, double yMin, double yMax,
                              std::vector<QPoint>& points, std::vector<QPoint>* above) {
    const int w = plot.right - plot.left;
    const int h = plot.bottom - plot.top;
    if (samples.empty() || w < 2 || h < 1 || !RangeUsable(yMin, yMax)) {
        return;
    }
    const int n = sampleCount;
    // For a single sample the step is infinite and exactly one point results.
    const double step = std::max(1.0, static_cast<double>(w - 1) / static_cast<double>(n - 1));
    const double ratio = static_cast<double>(n - 1) / static_cast<double>(w - 1);
    for (int j = 0;; ++j) {
        // Multiplying rather than summing keeps the columns free of accumulated error.
        const double s = j == 0 ? 0.0 : static_cast<double>(j) * step;
        if (!(s < static_cast<double>(w))) {
            break;
        }
        const int k = std::clamp(Rnd(s * ratio), 0, n - 1);
        const int x = plot.left + std::clamp(Rnd(s), 0, w - 1);
        const int16_t v = samples[static_cast<size_t>(k)];
        const int y = plot.top + ValueToRow(v, h, yMin, yMax);
        points.emplace_back(x, y);
        if (above != nullptr && v > yMax) {
            above->emplace_back(x, y);
        }
    }
}

bool CWaveBuffer::SampleAt(const RECT& plot, double yMin, double yMax, int x, int* index,
                           double* value, double* y) {
    const int w = plot.right - plot.left;
    const int h = plot.bottom - plot.top;
    if (samples.empty() || w < 2 || h < 1 || !RangeUsable(yMin, yMax) || x < 0 || x >= w) {
        return false;
    }
    const int n = sampleCount;
    const int k = std::clamp(
        Rnd(static_cast<double>(x) * static_cast<double>(n - 1) / static_cast<double>(w - 1)), 0,
        n - 1);
    const double v = samples[static_cast<size_t>(k)];
    if (index != nullptr) {
        *index = k;
    }
    if (value != nullptr) {
        *value = v;
    }
    if (y != nullptr) {
        *y = ValueToRow(v, h, yMin, yMax);
    }
    return true;
}

int CWaveBuffer::GetSampleCount() const {
    return sampleCount;
}

int CWaveBuffer::GetPendingCount() const {
    return pending.GetAvailSize() / static_cast<int>(sizeof(int16_t));
}

std::vector<int16_t> CWaveBuffer::GetSamples() const {
    return samples;
}
