// SPDX-License-Identifier: MIT
// The report stream as the reader thread sees it: arbitrary bytes in arbitrary chunks, through
// the scanner, the decoder and the debug line. The frames handed on must not depend on how the
// stream was split, nor on a stop request that interrupts a scan and lets a later read resume it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzChunks.h"
#include "device/ReportScanner.h"
#include "platform/common/DbgOutput.h"

namespace {

struct Frame {
    bool Engineering = false;
    std::vector<unsigned char> Payload;
    bool operator==(const Frame&) const = default;
};

class CRecordingHandler : public IReportFrameHandler {
public:
    void OnReportFrame(bool engineering, const unsigned char* payload, int n) override {
        if (n < 0 || (n > 0 && payload == nullptr)) {
            std::abort();
        }
        Frames.push_back({engineering, std::vector<unsigned char>(payload, payload + n)});
        if (StopAfterEach != nullptr) {
            StopAfterEach->store(true);
        }
    }
    std::vector<Frame> Frames;
    std::atomic<bool>* StopAfterEach = nullptr;
};

// Checks what the sink receives against the frame's own bytes.
class CCheckingSink : public ITargetReportSink {
public:
    void OnTargetReport() override { ++Reports; }
    void OnGateEnergies(const GateEnergies& energies) override {
        if (energies.Moving.empty() || energies.Motionless.empty() ||
            energies.Moving.size() > 256 || energies.Motionless.size() > 256) {
            std::abort();
        }
        for (const uint16_t v : energies.Moving) {
            if (v > 255) {
                std::abort();
            }
        }
        for (const uint16_t v : energies.Motionless) {
            if (v > 255) {
                std::abort();
            }
        }
        ++Energies;
    }
    uint64_t Reports = 0;
    uint64_t Energies = 0;
};

int CountLine(void* user, int, const char* line, int length) {
    if (line == nullptr || length <= 0) {
        std::abort();
    }
    ++*static_cast<uint64_t*>(user);
    return length;
}

uint64_t DebugLines = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A listener makes the scanner and decoder format their debug lines, as when logging.
    DbgOutputSetTimeType(0);
    DbgOutputAddCallback(CountLine, &DebugLines);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzChunks chunks(data, size);
    const uint8_t* stream = chunks.StreamData();
    const size_t length = chunks.StreamLength();

    DebugLines = 0;
    // The whole stream at once.
    CRecordingHandler whole;
    CReportScanner wholeScanner(whole);
    wholeScanner.Feed(stream, static_cast<int>(length));

    // The same stream in chunks, through the standard handler as well.
    CRecordingHandler split;
    CReportScanner splitScanner(split);
    TargetReport report;
    CCheckingSink sink;
    CReportFrameHandler decoder(report, &sink);
    CReportScanner decodeScanner(decoder);
    // Stopped after every frame; the next chunk resumes the scan.
    std::atomic<bool> stop{false};
    CRecordingHandler stopped;
    stopped.StopAfterEach = &stop;
    CReportScanner stoppedScanner(stopped);

    for (size_t at = 0; at < length;) {
        const size_t n = chunks.Next(length - at);
        splitScanner.Feed(stream + at, static_cast<int>(n));
        decodeScanner.Feed(stream + at, static_cast<int>(n));
        stop.store(false);
        stoppedScanner.Feed(stream + at, static_cast<int>(n), &stop);
        at += n;
    }

    if (split.Frames != whole.Frames ||
        splitScanner.BufferedBytes() != wholeScanner.BufferedBytes()) {
        std::abort();
    }
    const ReportScanStats& stats = splitScanner.Stats();
    if (stats.Frames != whole.Frames.size() || decodeScanner.Stats().Frames != stats.Frames) {
        std::abort();
    }
    // Interrupted scans lose nothing and repeat nothing: what they found is a prefix of the rest.
    if (stopped.Frames.size() > whole.Frames.size()) {
        std::abort();
    }
    for (size_t i = 0; i < stopped.Frames.size(); ++i) {
        if (!(stopped.Frames[i] == whole.Frames[i])) {
            std::abort();
        }
    }
    // Every frame ends in one outcome; every notified report writes one line, and so does every
    // bad trailer each scanner met.
    const uint64_t notified = decoder.Basic() + decoder.Engineering();
    const uint64_t badTrailers = wholeScanner.Stats().BadTrailers + stats.BadTrailers +
                                 decodeScanner.Stats().BadTrailers +
                                 stoppedScanner.Stats().BadTrailers;
    if (notified + decoder.Incomplete() != stats.Frames || sink.Reports != notified ||
        sink.Energies != decoder.Engineering() || DebugLines != notified + badTrailers) {
        std::abort();
    }

    // The decoder on its own, on the raw stream as one payload of either type.
    GateEnergies energies;
    const int n = static_cast<int>(length);
    const eDECODE_OUTCOME basic = DecodeTargetReport(false, stream, n, report, energies);
    if ((n >= 7) != (basic == DECODE_BASIC)) {
        std::abort();
    }
    const eDECODE_OUTCOME engineering = DecodeTargetReport(true, stream, n, report, energies);
    if (engineering == DECODE_ENGINEERING &&
        energies.Moving.size() + energies.Motionless.size() + 9 != length) {
        std::abort();
    }
    return 0;
}
