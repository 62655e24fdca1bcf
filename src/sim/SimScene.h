// SPDX-License-Identifier: MIT
#pragma once

// What the simulated module "sees": one person who walks in, stops, sits still and leaves, over
// a 40 s cycle; and how the module turns that into a report under its parameter set.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

inline constexpr int kSimMaxGates = 24;
inline constexpr int kSimGateCm = 75;

// The module's own parameters, as it keeps them. Sensitivities exist for every gate the
// protocol can address; only the first GateCount ones are reported and used.
struct SimParameterSet {
    int GateCount = 9;
    int FarthestMovingGate = 8;
    int FarthestMotionlessGate = 8;
    int NoOneDelay = 5;  // seconds
    std::array<uint8_t, kSimMaxGates> MovingSensitivity{};
    std::array<uint8_t, kSimMaxGates> MotionlessSensitivity{};

    SimParameterSet() {
        MovingSensitivity.fill(50);
        MotionlessSensitivity.fill(40);
    }
};

struct SimReport {
    uint8_t State = 0;  // 0 none, 1 moving, 2 motionless, 3 both
    uint16_t MovingDistance = 0;
    uint8_t MovingEnergy = 0;
    uint16_t MotionlessDistance = 0;
    uint8_t MotionlessEnergy = 0;
    std::vector<uint8_t> MovingGates;  // GateCount energies, 0..100
    std::vector<uint8_t> MotionlessGates;
};

// Where the person is and how strongly they reflect, at a point of the cycle.
struct SimPerson {
    bool InView = false;
    double DistanceCm = 0;
    double MovingAmplitude = 0;
    double MotionlessAmplitude = 0;
};

// A short flicker of the room's energy at one gate (a curtain in a draught, a passing car): for
// Seconds from At (scene seconds) the gate reads Energy, if it would read less.
struct SimBurst {
    int Gate = 0;
    double At = 0;
    double Seconds = 0.5;
    int Energy = 90;
    bool Motionless = false;
};

// "GATE:AT[:ENERGY[:SECONDS]]" (e.g. "3:12.5:90:0.5") into burst; false with the reason.
bool ParseSimBurst(const std::string& text, bool motionless, SimBurst& burst, std::string& error);

// The room itself, apart from the person: per-gate peak energies of what never leaves it (a fan,
// a curtain, a radiator). Each report draws a gate's energy from [peak - Spread, peak]; gates
// beyond a list's end keep the quiet floor.
struct SimRoomProfile {
    std::vector<int> Moving;  // 0..100 per gate
    std::vector<int> Motionless;
    int Spread = 0;
    bool Nobody = false;  // leave the person out: an empty room
    std::vector<SimBurst> Bursts;
    double BurstEvery = 0;  // the bursts come again every this many scene seconds; 0: once
};

class CSimScene {
public:
    static constexpr double kCycleSeconds = 40.0;

    explicit CSimScene(uint32_t seed) : Rng(seed) {}

    void SetRoom(SimRoomProfile room) { Room = std::move(room); }

    static SimPerson PersonAt(double seconds, int gateCount);

    // The report at scene time seconds (non-decreasing between calls).
    void Sample(double seconds, const SimParameterSet& params, SimReport& out);
    // The module restarted: it forgets the target it was holding through the no-one delay.
    void ForgetTarget() { HaveHeld = false; }

private:
    std::mt19937 Rng;
    SimRoomProfile Room;
    bool HaveHeld = false;
    double LastDetection = 0;
    SimReport Held;
};
