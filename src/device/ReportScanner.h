// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

#include "device/TargetReport.h"
#include "platform/common/BaseBuffer.h"
#include "platform/device/RadarProtocol.h"

constexpr uint32_t ReportFrameHeader = 0xF1F2F3F4;   // bytes F4 F3 F2 F1
constexpr uint32_t ReportFrameTrailer = 0xF5F6F7F8;  // bytes F8 F7 F6 F5
// The longest length field a report can have: an engineering report of every gate (type, 0xAA,
// seven fixed bytes, the two gate indexes, both energy lists, 0x55 and the spare byte).
constexpr int MaxReportFrameLength = 2 + 9 + 2 * radar_protocol::MaxGateCount + 2;

// Receives every accepted frame's payload (pointer valid only during the call).
class IReportFrameHandler {
public:
    virtual ~IReportFrameHandler() = default;
    virtual void OnReportFrame(bool engineering, const unsigned char* payload, int n) = 0;
};

// Counters of one scanner's life, for statistics.
struct ReportScanStats {
    uint64_t Frames = 0;       // accepted frames handed to the handler
    uint64_t Dropped = 0;      // complete frames with L < 4 or a missing 0xAA / 0x55 marker
    uint64_t BadTrailers = 0;  // headers whose trailer did not match
    uint64_t BadLengths = 0;   // headers with a length no report can have
};

// Cuts report frames out of a byte stream delivered in chunks of any size. The buffer keeps only
// an incomplete frame, or at most 9 unmatched bytes, between calls. A damaged header costs no more
// than its own bytes: a length no report can have, or a trailer that is not where the length says,
// and the scan goes on at the next byte, so every intact frame after the damage is found.
class CReportScanner {
public:
    explicit CReportScanner(IReportFrameHandler& handler) : Handler(handler) {}

    // Appends the bytes and hands every complete frame to the handler. A set stop request ends the
    // scan before the next step; the unscanned rest stays buffered.
    void Feed(const unsigned char* data, int length,
              const std::atomic<bool>* stopRequest = nullptr);

    int BufferedBytes() const { return Buffer.GetAvailSize(); }
    const ReportScanStats& Stats() const { return Counters; }
    // While the handler is called: the stream offset just past the frame being handled (bytes
    // fed before it, from the scanner's start).
    uint64_t FrameEndOffset() const { return FrameEnd; }

private:
    // Scans p[0, size) and returns how many bytes were consumed.
    size_t Scan(const unsigned char* p, size_t size, const std::atomic<bool>* stopRequest);

    IReportFrameHandler& Handler;
    CBaseBuffer Buffer;
    ReportScanStats Counters;
    uint64_t Fed = 0;       // bytes fed so far
    uint64_t ScanBase = 0;  // stream offset of the first byte being scanned
    uint64_t FrameEnd = 0;
};

// The standard frame handler: decodes into the latest report, notifies the sink, writes the
// report's debug line, and after every accepted frame calls the pause hook (used by replay).
class CReportFrameHandler : public IReportFrameHandler {
public:
    CReportFrameHandler(TargetReport& report, ITargetReportSink* sink)
        : Report(report), Sink(sink) {}

    void OnReportFrame(bool engineering, const unsigned char* payload, int n) override;

    // Called after every accepted frame, whatever its outcome.
    virtual void AfterFrame() {}

    // At most perSecond report lines a second (0: every one); the lines left out are counted in
    // one summary line, so a flood of reports cannot flood the log.
    void LimitDebugLines(int perSecond) { LinesPerSecond = perSecond; }

    uint64_t Basic() const { return BasicCount; }
    uint64_t Engineering() const { return EngineeringCount; }
    uint64_t Incomplete() const { return IncompleteCount; }

private:
    bool DebugLineAllowed();

    TargetReport& Report;
    ITargetReportSink* Sink;
    int LinesPerSecond = 0;
    uint64_t LineWindowStart = 0;
    int LinesInWindow = 0;
    uint64_t LinesLeftOut = 0;
    GateEnergies Energies;  // reused, so steady streaming does not allocate
    uint64_t BasicCount = 0;
    uint64_t EngineeringCount = 0;
    uint64_t IncompleteCount = 0;
};
