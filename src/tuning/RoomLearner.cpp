// SPDX-License-Identifier: MIT
#include "tuning/RoomLearner.h"

#include <algorithm>

#include "device/RecordingReader.h"

// Counts how often each gate reports each energy value, and turns those counts into proposed
// sensitivities. Add files a report's moving and motionless energies into separate per-gate
// histograms, and Result condenses them into a snapshot; both hold the same lock, so a reader
// thread can feed while another looks. The proposal functions work on such a snapshot and need no
// lock. LearnFromRecording takes the same path through Add, with a sink passing on the reports
// read from a file.
void CRoomLearner::AddTo(std::vector<Gate>& gates, std::span<const uint16_t> values) {
    // The list only grows, so a shorter report leaves the higher gates untouched and their Frames
    // falls behind FrameCount.
    if (gates.size() < values.size()) {
        gates.resize(values.size());
    }
    for (size_t g = 0; g < values.size(); ++g) {
        // Capping at 255 keeps the index inside the 256-entry histogram; Highest is capped with
        // it.
        const int v = std::min<int>(values[g], 255);
        Gate& gate = gates[g];
        ++gate.Counts[static_cast<size_t>(v)];
        ++gate.Frames;
        gate.Highest = std::max(gate.Highest, v);
    }
}

void CRoomLearner::Add(std::span<const uint16_t> moving, std::span<const uint16_t> motionless,
                       std::optional<uint64_t> timeMs) {
    // One lock spans both kinds and the count, so Result never sees half a report.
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
        // The rank is rounded up: 250 frames give 248. With 247 reports at 10 and three at 40,
        // seen is 247 at value 10, still short, so the percentile is 40.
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
        // Times that run backwards give 0 instead of wrapping the unsigned difference.
        r.CoveredMs = *LastMs >= *FirstMs ? *LastMs - *FirstMs : 0;
    }
    return r;
}

int ProposeSensitivity(const GateLearning& gate, int margin) {
    // A negative margin counts as 0. Highest 42 with margin 10 gives 52; 95 with 10 is cut to 100.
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

// Hands each report's energies to the learner with the arrival time of its stretch.
class LearningSink : public IRecordedReportSink {
public:
    explicit LearningSink(CRoomLearner& learner) : Learner(learner) {}
    void OnRecordedReport(const TargetReport&, const GateEnergies* gates,
                          std::optional<int64_t> ms) override {
        // Reports without gate energies are skipped, so they don't count towards
        // kMinLearningFrames.
        if (gates != nullptr) {
            Learner.Add(*gates,
                        ms ? std::optional<uint64_t>(static_cast<uint64_t>(*ms)) : std::nullopt);
        }
    }

private:
    CRoomLearner& Learner;
};

}  // namespace

bool LearnFromRecording(const std::filesystem::path& path, CRoomLearner& learner,
                        std::string& error, std::string* timing, const std::atomic<bool>* stop) {
    // The learner is not cleared first, so the recording adds to whatever it already holds.
    LearningSink sink(learner);
    RecordingReadResult read;
    const bool ok = ReadRecording(path, sink, read, error, stop);
    // On failure timing keeps the caller's old value.
    if (ok && timing != nullptr) {
        *timing = read.Timing;
    }
    return ok;
}
