// SPDX-License-Identifier: MIT
#include "device/ReportScanner.h"

#include <cstring>

#include "platform/common/DbgOutput.h"
#include "platform/common/TimeUtil.h"

namespace {

// Bytes widened to chart samples in place: vector::assign from a range of another type copies
// element by element through its general path, which was the decoder's largest cost.
void WidenInto(std::vector<uint16_t>& out, const unsigned char* from, size_t count) {
    out.resize(count);
    uint16_t* to = out.data();
    for (size_t i = 0; i < count; ++i) {
        to[i] = from[i];
    }
}

// Builds the value byte by byte, lowest first, so p needs no alignment and the host's byte order
// plays no part.
inline uint32_t Read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A null stop pointer means the scan cannot be interrupted.
inline bool Stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

}  // namespace

// Steps i through p and returns the index of the first byte not consumed, which Feed keeps for the
// next call. A frame is 4 header bytes, a 2-byte length L, L bytes and 4 trailer bytes: L + 10 in
// all.
size_t CReportScanner::Scan(const unsigned char* p, size_t size, const std::atomic<bool>* stop) {
    size_t i = 0;
    while (!Stopped(stop)) {
        // Ten bytes is the smallest frame (L = 0), so past this check the header and both length
        // bytes can be read.
        if (size < i + 10) {
            break;
        }
        if (Read32(p + i) != ReportFrameHeader) {
            // Skipping one byte at a time until the next F4 is the same as jumping to it; a header
            // can only start where ten bytes remain.
            const size_t limit = size - 9;
            // The count cannot go negative: size >= i + 10 makes limit at least i + 1. With size
            // 20 and i = 0 it searches bytes 1 to 10; without a hit i becomes 11 and 9 bytes stay.
            const void* next = std::memchr(p + i + 1, 0xF4, limit - (i + 1));
            i = next ? static_cast<size_t>(static_cast<const unsigned char*>(next) - p) : limit;
            continue;
        }
        const size_t L = static_cast<size_t>(p[i + 4]) | static_cast<size_t>(p[i + 5]) << 8;
        if (L > static_cast<size_t>(MaxReportFrameLength)) {
            // Waiting for that many bytes would blind the stream for as long.
            ++Counters.BadLengths;
            ++i;
            continue;
        }
        // i stays on the header, so the next Feed meets the same frame again with more bytes
        // behind it.
        if (size < i + L + 10) {
            break;  // wait for the rest of the frame
        }
        if (Read32(p + i + L + 6) != ReportFrameTrailer) {
            DbgOutputA(2, "Tailer TAG Invalid!\r\n");
            ++Counters.BadTrailers;
            // A damaged length or a false header: the next frame may start inside the span.
            ++i;
            continue;
        }
        // L counts the type byte, 0xAA, the payload, 0x55 and a spare byte, hence the payload's L
        // - 4. For L = 13 the payload is the 9 bytes from i + 8, 0x55 is at i + 17 and the trailer
        // at i + 19. Testing L first keeps the payload length from going negative.
        if (L >= 4 && p[i + 7] == 0xAA && p[i + L + 4] == 0x55) {
            ++Counters.Frames;
            // Set before the handler runs, because the handler may ask for FrameEndOffset during
            // the call.
            FrameEnd = ScanBase + i + L + 10;
            Handler.OnReportFrame(p[i + 6] == 1, p + i + 8, static_cast<int>(L - 4));
        } else {
            ++Counters.Dropped;
        }
        i += L + 10;
    }
    return i;
}

void CReportScanner::Feed(const unsigned char* data, int length,
                          const std::atomic<bool>* stopRequest) {
    if (data == nullptr || length <= 0) {
        return;
    }
    // Must come before Fed grows: the carried-over bytes are the last ones already counted. With
    // 100 bytes fed and 6 buffered, the scan starts at stream offset 94.
    ScanBase = Fed - static_cast<uint64_t>(Buffer.GetAvailSize());
    Fed += static_cast<uint64_t>(length);
    if (Buffer.GetAvailSize() == 0) {
        // Nothing carried over: scan the caller's bytes where they are and keep only the tail.
        const size_t used = Scan(data, static_cast<size_t>(length), stopRequest);
        Buffer.SetBuffer(data + used, length - static_cast<int>(used));
        return;
    }
    Buffer.AppendBuffer(data, length);
    const size_t used =
        Scan(Buffer.GetBuffer(), static_cast<size_t>(Buffer.GetAvailSize()), stopRequest);
    if (used > 0) {
        Buffer.SetBuffer(Buffer.GetBuffer() + used, Buffer.GetAvailSize() - static_cast<int>(used));
    }
}

// Checks the length before each read, so a short payload updates only the fields it reaches. With
// n = 4 the state and both moving fields are new, the motionless ones keep their earlier values,
// and the result is DECODE_INCOMPLETE.
eDECODE_OUTCOME DecodeTargetReport(bool engineering, const unsigned char* p, int n,
                                   TargetReport& report, GateEnergies& energies) {
    if (p == nullptr || n < 1) {
        return DECODE_INCOMPLETE;
    }
    report.State.store(p[0], std::memory_order_relaxed);
    if (n < 3) {
        return DECODE_INCOMPLETE;
    }
    // Low byte first: 0x2C 0x01 gives 300.
    report.MovingDistance.store(p[1] | p[2] << 8, std::memory_order_relaxed);
    if (n < 4) {
        return DECODE_INCOMPLETE;
    }
    report.MovingEnergy.store(p[3], std::memory_order_relaxed);
    if (n < 6) {
        return DECODE_INCOMPLETE;
    }
    report.MotionlessDistance.store(p[4] | p[5] << 8, std::memory_order_relaxed);
    if (n < 7) {
        return DECODE_INCOMPLETE;
    }
    report.MotionlessEnergy.store(p[6], std::memory_order_relaxed);
    if (!engineering || n < 9) {
        return DECODE_BASIC;
    }
    const int N = p[7];
    const int M = p[8];
    // N and M are the last gate indexes, so the lists hold N + 1 and M + 1 bytes after 9 fixed
    // ones. For N = M = 8 that is 27 bytes: moving from p + 9, motionless from p + 18. The exact
    // match keeps both copies inside the payload.
    if (n != N + M + 11) {
        return DECODE_BASIC;
    }
    WidenInto(energies.Moving, p + 9, static_cast<size_t>(N) + 1);
    WidenInto(energies.Motionless, p + 10 + N, static_cast<size_t>(M) + 1);
    return DECODE_ENGINEERING;
}

// The sink hears of the report before its energies, and not at all when the payload was
// incomplete, though Report may then be partly updated.
void CReportFrameHandler::OnReportFrame(bool engineering, const unsigned char* payload, int n) {
    const eDECODE_OUTCOME outcome = DecodeTargetReport(engineering, payload, n, Report, Energies);
    if (outcome == DECODE_INCOMPLETE) {
        ++IncompleteCount;
    } else {
        if (Sink != nullptr) {
            Sink->OnTargetReport();
        }
        if (LinesPerSecond <= 0 || DebugLineAllowed()) {
            DbgOutputA(2,
                       "State=%d, MotionDistance=%d, MotionSensing=%d, MotionlessDistance=%d, "
                       "MotionlessSensing=%d\r\n",
                       Report.State.load(std::memory_order_relaxed),
                       Report.MovingDistance.load(std::memory_order_relaxed),
                       Report.MovingEnergy.load(std::memory_order_relaxed),
                       Report.MotionlessDistance.load(std::memory_order_relaxed),
                       Report.MotionlessEnergy.load(std::memory_order_relaxed));
        }
        if (outcome == DECODE_ENGINEERING) {
            ++EngineeringCount;
            if (Sink != nullptr) {
                Sink->OnGateEnergies(Energies);
            }
        } else {
            ++BasicCount;
        }
    }
    AfterFrame();
}

// Counts in windows of at least a second, opened by a call and not by a timer. With a limit of 5
// and 8 reports in one window, 5 lines pass, and the summary of 3 appears at the first call 1000
// ms or more after the window began.
bool CReportFrameHandler::DebugLineAllowed() {
    const uint64_t now = MS_GetTime();
    if (now - LineWindowStart >= 1000) {
        if (LinesLeftOut > 0) {
            DbgOutputA(2, "%llu report lines left out in the last second\r\n",
                       static_cast<unsigned long long>(LinesLeftOut));
        }
        LineWindowStart = now;
        LinesInWindow = 0;
        LinesLeftOut = 0;
    }
    if (LinesInWindow < LinesPerSecond) {
        ++LinesInWindow;
        return true;
    }
    ++LinesLeftOut;
    return false;
}
