// SPDX-License-Identifier: MIT
#pragma once

// Learning an empty room: what every gate's energies reach while nobody is there, and the
// sensitivities that would keep the module quiet in it. No window and no device code; fed from a
// live stream or a recording.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/TargetReport.h"

// What one gate's energies of one kind (moving or motionless) did while learning.
struct GateLearning {
    uint64_t Frames = 0;   // engineering reports that carried this gate
    int Highest = 0;       // highest energy seen
    int Percentile99 = 0;  // the energy 99 % of the reports stayed at or below (nearest rank)
};

struct RoomLearning {
    // One entry per gate the longest report carried; a gate is covered when Frames > 0.
    std::vector<GateLearning> Moving;
    std::vector<GateLearning> Motionless;
    uint64_t Frames = 0;  // engineering reports taken
    // Milliseconds between the first and the last report; unset when the reports had no times.
    std::optional<uint64_t> CoveredMs;
};

// The fewest engineering reports a proposal is made from: two seconds at the module's usual ten
// reports a second; fewer say too little about the room.
inline constexpr uint64_t kMinLearningFrames = 20;
inline constexpr int kDefaultLearningMargin = 10;
inline constexpr int kMaxSensitivity = 100;

// Collects per-gate statistics of engineering reports. Safe to feed from one thread (a reader)
// while another reads the result.
class CRoomLearner {
public:
    // Takes one complete engineering report; timeMs is when it arrived, if known.
    void Add(std::span<const uint16_t> moving, std::span<const uint16_t> motionless,
             std::optional<uint64_t> timeMs = std::nullopt);
    void Add(const GateEnergies& energies, std::optional<uint64_t> timeMs = std::nullopt) {
        Add(energies.Moving, energies.Motionless, timeMs);
    }
    void Clear();
    uint64_t Frames() const;
    RoomLearning Result() const;

private:
    // Energies are the module's bytes, so a count per value gives exact percentiles.
    using Histogram = std::array<uint32_t, 256>;
    struct Gate {
        Histogram Counts{};
        uint64_t Frames = 0;
        int Highest = 0;
    };
    static void AddTo(std::vector<Gate>& gates, std::span<const uint16_t> values);
    static std::vector<GateLearning> Summarise(const std::vector<Gate>& gates);

    mutable std::mutex Lock;
    std::vector<Gate> MovingGates;
    std::vector<Gate> MotionlessGates;
    uint64_t FrameCount = 0;
    std::optional<uint64_t> FirstMs;
    std::optional<uint64_t> LastMs;
};

// Proposed sensitivity of one gate: min(100, highest + margin).
int ProposeSensitivity(const GateLearning& gate, int margin);

// Proposals for gates 0 .. current.size() - 1: the learned gates get ProposeSensitivity, gates the
// reports never covered keep their current value.
std::vector<uint16_t> ProposeSensitivities(const std::vector<GateLearning>& learned, int margin,
                                           std::span<const uint16_t> current);

// Why a learning cannot give proposals (no engineering reports, too few), or empty when it can.
std::string LearningShortfall(const RoomLearning& learning);

// Feeds every engineering report of a recorded report stream into the learner, timed by the
// record's timing companion when it has a sound one (timing, when given, is set to why not, or
// emptied). False with a reason when the file cannot be read.
// stop, when given, ends the reading early (an endless input): what was read so far is learned.
bool LearnFromRecording(const std::filesystem::path& path, CRoomLearner& learner,
                        std::string& error, std::string* timing = nullptr,
                        const std::atomic<bool>* stop = nullptr);
