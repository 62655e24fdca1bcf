// SPDX-License-Identifier: MIT
#include "tuning/RoomLearner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/ReportScanner.h"
#include "device/TimingCompanion.h"
#include "platform/common/FileUtil.h"

void CRoomLearner::AddTo(std::vector<Gate>& gates, std::span<const uint16_t> values) {
    if (gates.size() < values.size()) {
        gates.resize(values.size());
    }
    for (size_t g = 0; g < values.size(); ++g) {
        const int v = std::min<int>(values[g], 255);
        Gate& gate = gates[g];
        ++gate.Counts[static_cast<size_t>(v)];
        ++gate.Frames;
        gate.Highest = std::max(gate.Highest, v);
    }
}

void CRoomLearner::Add(std::span<const uint16_t> moving, std::span<const uint16_t> motionless,
                       std::optional<uint64_t> timeMs) {
    std::lock_guard guard(Lock);
    AddTo(MovingGates, moving);
    AddTo(MotionlessGates, motionless);
    ++FrameCount;
    if (timeMs) {
        if (!FirstMs) {
            FirstMs = timeMs;
        }
        LastMs = timeMs;
    }
}

void CRoomLearner::Clear() {
    std::lock_guard guard(Lock);
    MovingGates.clear();
    MotionlessGates.clear();
    FrameCount = 0;
    FirstMs.reset();
    LastMs.reset();
}

uint64_t CRoomLearner::Frames() const {
    std::lock_guard guard(Lock);
    return FrameCount;
}

std::vector<GateLearning> CRoomLearner::Summarise(const std::vector<Gate>& gates) {
    std::vector<GateLearning> out(gates.size());
    for (size_t g = 0; g < gates.size(); ++g) {
        const Gate& gate = gates[g];
        GateLearning& l = out[g];
        l.Frames = gate.Frames;
        l.Highest = gate.Highest;
        if (gate.Frames == 0) {
            continue;
        }
        // Nearest rank: the smallest value with at least 99 % of the reports at or below it.
        const uint64_t rank = (gate.Frames * 99 + 99) / 100;
        uint64_t seen = 0;
        for (size_t v = 0; v < gate.Counts.size(); ++v) {
            seen += gate.Counts[v];
            if (seen >= rank) {
                l.Percentile99 = static_cast<int>(v);
                break;
            }
        }
    }
    return out;
}

RoomLearning CRoomLearner::Result() const {
    std::lock_guard guard(Lock);
    RoomLearning r;
    r.Moving = Summarise(MovingGates);
    r.Motionless = Summarise(MotionlessGates);
    r.Frames = FrameCount;
    if (FirstMs && LastMs) {
        r.CoveredMs = *LastMs >= *FirstMs ? *LastMs - *FirstMs : 0;
    }
    return r;
}

int ProposeSensitivity(const GateLearning& gate, int margin) {
    return std::clamp(gate.Highest + std::max(margin, 0), 0, kMaxSensitivity);
}

std::vector<uint16_t> ProposeSensitivities(const std::vector<GateLearning>& learned, int margin,
                                           std::span<const uint16_t> current) {
    std::vector<uint16_t> out(current.begin(), current.end());
    for (size_t g = 0; g < out.size() && g < learned.size(); ++g) {
        if (learned[g].Frames > 0) {
            out[g] = static_cast<uint16_t>(ProposeSensitivity(learned[g], margin));
        }
    }
    return out;
}

std::string LearningShortfall(const RoomLearning& learning) {
    if (learning.Frames == 0) {
        return "no engineering reports (per-gate energies) to learn from";
    }
    if (learning.Frames < kMinLearningFrames) {
        return "only " + std::to_string(learning.Frames) + " engineering report" +
               (learning.Frames == 1 ? "" : "s") + ", too few to learn from (at least " +
               std::to_string(kMinLearningFrames) + " are needed)";
    }
    return {};
}

namespace {

// Hands each report's energies to the learner with the arrival time of the stretch being fed.
class LearningSink : public ITargetReportSink {
public:
    explicit LearningSink(CRoomLearner& learner) : Learner(learner) {}
    void OnTargetReport() override {}
    void OnGateEnergies(const GateEnergies& energies) override { Learner.Add(energies, Now); }
    std::optional<uint64_t> Now;

private:
    CRoomLearner& Learner;
};

}  // namespace

bool LearnFromRecording(const std::filesystem::path& path, CRoomLearner& learner,
                        std::string& error, std::string* timing) {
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
    const eCOMPANION_STATUS status = LoadTimingCompanion(path, companion, reason);
    if (timing != nullptr) {
        *timing = status == eCOMPANION_STATUS::COMPANION_OK ? std::string() : reason;
    }
    TargetReport report;
    LearningSink sink(learner);
    CReportFrameHandler handler(report, &sink);
    CReportScanner scanner(handler);
    std::vector<unsigned char> chunk(1 << 16);
    size_t stretch = 0;
    uint64_t offset = 0;
    bool failed = false;
    for (;;) {
        size_t want = chunk.size();
        sink.Now.reset();
        if (stretch < companion.Stretches.size()) {
            const TimedStretch& s = companion.Stretches[stretch];
            if (s.End <= offset) {
                ++stretch;
                continue;
            }
            want = static_cast<size_t>(std::min<uint64_t>(s.End - offset, chunk.size()));
            sink.Now = static_cast<uint64_t>(std::max<int64_t>(s.Ms, 0));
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
        if (n < want) {
            failed = std::ferror(in) != 0;
            break;
        }
    }
    stream.Close();
    if (failed) {
        error = "error reading " + path.string();
        return false;
    }
    return true;
}
