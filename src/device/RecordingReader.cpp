// SPDX-License-Identifier: MIT
#include "device/RecordingReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/ReportScanner.h"
#include "device/TimingCompanion.h"
#include "platform/common/FileUtil.h"

namespace {

// Decodes each frame and hands it on with the time of the stretch being fed; no debug line per
// report, so a day's recording reads in seconds.
class TimedFrameHandler : public IReportFrameHandler {
public:
    explicit TimedFrameHandler(IRecordedReportSink& sink) : Sink(sink) {}
    void OnReportFrame(bool engineering, const unsigned char* payload, int n) override {
        const eDECODE_OUTCOME outcome =
            DecodeTargetReport(engineering, payload, n, Report, Energies);
        // An incomplete decode reaches no sink, though its frame still counts in Frames, which
        // comes from the scanner. Report and Energies are reused for the next frame.
        if (outcome != DECODE_INCOMPLETE) {
            Sink.OnRecordedReport(Report, outcome == DECODE_ENGINEERING ? &Energies : nullptr, Now);
        }
    }
    std::optional<int64_t> Now;

private:
    IRecordedReportSink& Sink;
    TargetReport Report;
    GateEnergies Energies;
};

}  // namespace

bool ReadRecording(const std::filesystem::path& path, IRecordedReportSink& sink,
                   RecordingReadResult& result, std::string& error, const std::atomic<bool>* stop) {
    result = {};
    COwnedFile stream(path, "rb");
    FILE* in = stream.Get();
    if (in == nullptr) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // With a sound timing companion the file is fed stretch by stretch as it arrived, so a
    // report completed by a stretch carries that stretch's time.
    TimingCompanion companion;
    std::string reason;
    result.Timed = LoadTimingCompanion(path, companion, reason) == eCOMPANION_STATUS::COMPANION_OK;
    result.Timing = result.Timed ? std::string() : reason;
    TimedFrameHandler handler(sink);
    CReportScanner scanner(handler);
    std::vector<unsigned char> chunk(1 << 16);
    size_t stretch = 0;
    uint64_t offset = 0;
    bool failed = false;
    // A set stop is noticed between reads, so up to one chunk may still be fed after it.
    while (stop == nullptr || !stop->load(std::memory_order_relaxed)) {
        size_t want = chunk.size();
        handler.Now.reset();
        if (stretch < companion.Stretches.size()) {
            const TimedStretch& s = companion.Stretches[stretch];
            // Empty stretches are passed over before want is worked out, as they would ask for
            // zero bytes. With ends 100, 100 and 250, the read after offset 100 skips the second
            // and asks for 150.
            if (s.End <= offset) {
                ++stretch;
                continue;
            }
            // A read stops at the stretch's end, so Feed sees bytes of a single arrival time. A
            // stretch of 100000 bytes takes two reads, 65536 and 34464, under the same time.
            want = static_cast<size_t>(std::min<uint64_t>(s.End - offset, chunk.size()));
            handler.Now = std::max<int64_t>(s.Ms, 0);
        }
        const size_t n = std::fread(chunk.data(), 1, want, in);
        if (n > 0) {
            scanner.Feed(chunk.data(), static_cast<int>(n));
            offset += n;
            if (stretch < companion.Stretches.size() &&
                offset >= companion.Stretches[stretch].End) {
                ++stretch;
            }
        }
        // A short read means end of file or an error, and ferror must tell them apart before the
        // stream is closed. Bytes after the last stretch are still read, without a time.
        if (n < want) {
            failed = std::ferror(in) != 0;
            break;
        }
    }
    stream.Close();
    // The counts are filled in before the failure return, so they also tell how far a broken read
    // came.
    result.Bytes = offset;
    result.Frames = scanner.Stats().Frames;
    if (failed) {
        error = "error reading " + path.string();
        return false;
    }
    return true;
}
