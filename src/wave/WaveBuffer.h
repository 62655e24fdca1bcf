// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include <QPoint>

#include "platform/common/BaseBuffer.h"
#include "platform/common/PixelBuffer.h"  // RECT

// The samples of one curve. Chunks of any length are appended; only whole frames of sampleCount
// samples are ever shown, the newest one winning, so a paint never sees a half-copied frame.
class CWaveBuffer {
public:
    CWaveBuffer() = default;
    virtual ~CWaveBuffer() = default;
    CWaveBuffer(const CWaveBuffer&) = delete;
    CWaveBuffer& operator=(const CWaveBuffer&) = delete;

    // A new count (or the first call) zeroes the frame and drops pending samples; the current
    // count changes nothing. Counts below 1 are taken as 1.
    void SetSampleCount(int n);
    void Append(const int16_t* samples, int count);
    // Zeroes the frame and drops pending samples; the count and the storage stay.
    void Clear();

    // Appends the plot points of the displayed frame to points (plot in window pixels). Nothing
    // for a plot narrower than 2 or lower than 1 pixel, an empty range or no storage. Points of
    // samples above yMax, held on the plot's top row, are appended to above as well.
    void BuildPoints(const RECT& plot, double yMin, double yMax, std::vector<QPoint>& points,
                     std::vector<QPoint>* above = nullptr);
    // The sample under x (pixels from the plot's left edge), its value and its y offset from the
    // plot's top edge. False outside the plot or without storage.
    bool SampleAt(const RECT& plot, double yMin, double yMax, int x, int* index, double* value,
                  double* y);

    int GetSampleCount() const;
    int GetPendingCount() const;
    // The displayed frame; empty without storage.
    std::vector<int16_t> GetSamples() const;

private:
    int sampleCount = 0;
    std::vector<int16_t> samples;
    CBaseBuffer pending;  // raw bytes, 2 per sample in host order, always fewer than N samples
};
