// SPDX-License-Identifier: MIT
#include "sim/SimScene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// A stretch of the cycle stores only its end and begins where the entry before it ended, so the
// table must stay sorted by End.
struct Phase {
    double End;  // seconds into the cycle
    enum Kind { Empty, WalkIn, Stand, Sit, WalkOut } What;
};
// PersonAt takes the first entry whose End lies beyond the time, so second 12 exactly is already
// Stand. The last End equals kCycleSeconds, which the wrapped time never reaches, so an entry is
// found for each moment.
constexpr Phase kPhases[] = {
    {2, Phase::Empty}, {12, Phase::WalkIn},  {15, Phase::Stand},
    {28, Phase::Sit},  {34, Phase::WalkOut}, {CSimScene::kCycleSeconds, Phase::Empty},
};

struct Reflection {
    double Moving;
    double Motionless;
};
constexpr Reflection kWalking{85, 25};
constexpr Reflection kStanding{60, 55};
// With the default thresholds and no room profile a sitter shows up as motionless only: moving
// energy peaks at 20 + 6 jitter + 10 floor = 36, below 50.
constexpr Reflection kSitting{20, 70};

// Rounds first and clamps after, so 100.4 becomes 100 and the result fits a byte.
uint8_t ClampEnergy(double value, long lowest) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), lowest, 100L));
}

// Picks the strongest gate above its threshold up to the farthest gate; -1 when none is.
int DetectGate(const std::vector<uint8_t>& energies, const std::array<uint8_t, kSimMaxGates>& sens,
               int farthest) {
    // Both comparisons are strict: an energy equal to its threshold is no detection, so a
    // threshold of 100 silences a gate, and of two equal gates the nearer one wins.
    int best = -1;
    const int last = std::min<int>(farthest, static_cast<int>(energies.size()) - 1);
    for (int g = 0; g <= last; ++g) {
        if (energies[g] > sens[g] && (best < 0 || energies[g] > energies[best])) {
            best = g;
        }
    }
    return best;
}

// The energy the bursts give a gate of one kind at scene time seconds; 0 when none is on.
int BurstEnergy(const SimRoomProfile& room, double seconds, int gate, bool motionless) {
    // With BurstEvery at 20, second 47 becomes t = 7, so a burst at 6.8 lasting 0.5 s is on again.
    // Without a repeat, t stays the plain scene time.
    double t = seconds;
    if (room.BurstEvery > 0) {
        t = std::fmod(std::max(seconds, 0.0), room.BurstEvery);
    }
    int energy = 0;
    for (const SimBurst& b : room.Bursts) {
        // The interval is half open, and overlapping bursts give the strongest energy, not their
        // sum.
        if (b.Gate == gate && b.Motionless == motionless && t >= b.At && t < b.At + b.Seconds) {
            energy = std::max(energy, b.Energy);
        }
    }
    return energy;
}

}  // namespace

// Reads each field as a number first and checks its meaning afterwards. The caller's burst is
// written only when the whole text is accepted.
bool ParseSimBurst(const std::string& text, bool motionless, SimBurst& burst, std::string& error) {
    std::vector<double> fields;
    size_t at = 0;
    for (;;) {
        const size_t colon = text.find(':', at);
        const std::string field = text.substr(at, colon == std::string::npos ? colon : colon - at);
        char* end = nullptr;
        const double v = std::strtod(field.c_str(), &end);
        // An empty field, as in "3::90", needs its own test because strtod consumes nothing there
        // and the end check would pass. Trailing text such as "12s", infinities and NaN are
        // refused too.
        if (field.empty() || end != field.c_str() + field.size() || !std::isfinite(v)) {
            error =
                "a burst is GATE:AT[:ENERGY[:SECONDS]], e.g. 3:12.5:90:0.5; not \"" + text + "\"";
            return false;
        }
        fields.push_back(v);
        if (colon == std::string::npos) {
            break;
        }
        at = colon + 1;
    }
    // Fields left out keep the defaults of SimBurst: "3:12.5" means energy 90 for 0.5 s.
    SimBurst b;
    b.Motionless = motionless;
    if (fields.size() < 2 || fields.size() > 4) {
        error = "a burst is GATE:AT[:ENERGY[:SECONDS]], e.g. 3:12.5:90:0.5; not \"" + text + "\"";
        return false;
    }
    // The range is checked while the value is still a double, since converting one that does not
    // fit an int is undefined.
    if (fields[0] != std::floor(fields[0]) || fields[0] < 0 || fields[0] >= kSimMaxGates) {
        error = "a burst's gate is a whole number from 0 to " + std::to_string(kSimMaxGates - 1);
        return false;
    }
    b.Gate = static_cast<int>(fields[0]);
    b.At = fields[1];
    if (fields.size() > 2) {
        if (fields[2] != std::floor(fields[2]) || fields[2] < 0 || fields[2] > 100) {
            error = "a burst's energy is a whole number from 0 to 100";
            return false;
        }
        b.Energy = static_cast<int>(fields[2]);
    }
    if (fields.size() > 3) {
        b.Seconds = fields[3];
    }
    if (b.At < 0 || !(b.Seconds > 0)) {
        error = "a burst starts at 0 s or later and lasts more than 0 s";
        return false;
    }
    burst = b;
    return true;
}

// Depends on its arguments alone, with no randomness. For 9 gates the range is 675 cm, far is 750
// and near is 150; at second 7 the walk in is half done, so the distance is 450 cm.
SimPerson CSimScene::PersonAt(double seconds, int gateCount) {
    const double range = static_cast<double>(std::max(gateCount, 1) * kSimGateCm);
    const double far = range + kSimGateCm;  // starts and ends just out of view
    // A short range pulls the resting place closer: 3 gates give 75 cm instead of 150, so the
    // person still comes into view.
    const double near = std::min(150.0, range / 3.0);
    double t = std::fmod(std::max(seconds, 0.0), kCycleSeconds);
    SimPerson person;
    double begin = 0;
    for (const Phase& phase : kPhases) {
        if (t < phase.End) {
            const double f = (t - begin) / (phase.End - begin);
            switch (phase.What) {
                case Phase::Empty:
                    return person;
                case Phase::WalkIn:
                    person.DistanceCm = far + (near - far) * f;
                    person.MovingAmplitude = kWalking.Moving;
                    person.MotionlessAmplitude = kWalking.Motionless;
                    break;
                case Phase::Stand:
                    person.DistanceCm = near;
                    person.MovingAmplitude = kStanding.Moving;
                    person.MotionlessAmplitude = kStanding.Motionless;
                    break;
                case Phase::Sit:
                    person.DistanceCm = near;
                    person.MovingAmplitude = kSitting.Moving;
                    person.MotionlessAmplitude = kSitting.Motionless;
                    break;
                case Phase::WalkOut:
                    person.DistanceCm = near + (far - near) * f;
                    person.MovingAmplitude = kWalking.Moving;
                    person.MotionlessAmplitude = kWalking.Motionless;
                    break;
            }
            // The walk in starts outside the range, so the person appears a little into the phase:
            // with 9 gates after 3.25 s, when the distance falls below 675 cm.
            person.InView = person.DistanceCm < range;
            return person;
        }
        begin = phase.End;
    }
    return person;
}

// Builds each gate's energy from the room, the bursts and the person, in that order, then detects
// on the result and applies the no-one delay. The random draws follow the gate loop, so reordering
// them changes the reports a seed gives.
void CSimScene::Sample(double seconds, const SimParameterSet& params, SimReport& out) {
    // Keeps each gate index inside the sensitivity arrays, which hold kSimMaxGates entries.
    const int gates = std::clamp(params.GateCount, 1, kSimMaxGates);
    out.MovingGates.resize(gates);
    out.MotionlessGates.resize(gates);

    const SimPerson person = Room.Nobody ? SimPerson{} : PersonAt(seconds, gates);
    // Gate index of the person, measured from the centre of gate 0.
    const double at = person.DistanceCm / kSimGateCm - 0.5;
    std::uniform_real_distribution<double> floor(1.0, 10.0);
    std::uniform_real_distribution<double> jitter(-6.0, 6.0);
    std::uniform_int_distribution<int> below(0, std::max(Room.Spread, 0));
    // A profiled gate's energy is the room's own: exactly its peak at most, and down to 0.
    auto base = [&](const std::vector<int>& profile, int g, bool& profiled) {
        // A peak of 40 with Spread 10 draws from 30 to 40; a peak of 5 is held at 0 where the draw
        // would go below it.
        profiled = g < static_cast<int>(profile.size());
        return profiled ? static_cast<double>(std::max(profile[g] - below(Rng), 0)) : floor(Rng);
    };
    for (int g = 0; g < gates; ++g) {
        bool movingProfiled = false;
        bool motionlessProfiled = false;
        double moving = base(Room.Moving, g, movingProfiled);
        double motionless = base(Room.Motionless, g, motionlessProfiled);
        if (!Room.Bursts.empty()) {
            moving = std::max(moving, static_cast<double>(BurstEnergy(Room, seconds, g, false)));
            motionless =
                std::max(motionless, static_cast<double>(BurstEnergy(Room, seconds, g, true)));
        }
        if (person.InView) {
            // The person's energy fades with distance in gates: a factor of 1 at the centre, about
            // 0.73 half a gate away, 0.29 at one gate and under 0.01 at two.
            const double d = g - at;
            const double spread = std::exp(-d * d / 0.8);
            moving += (person.MovingAmplitude + jitter(Rng)) * spread;
            motionless += (person.MotionlessAmplitude + jitter(Rng)) * spread;
        }
        out.MovingGates[g] = ClampEnergy(moving, movingProfiled ? 0 : 1);
        out.MotionlessGates[g] = ClampEnergy(motionless, motionlessProfiled ? 0 : 1);
    }

    // A distance near the person is the person's own; elsewhere the middle of the gate.
    auto distanceOf = [&](int gate) -> uint16_t {
        // For gate 3 the fallback is 225 + 37 = 262 cm, as half a gate is cut to a whole number.
        if (person.InView && std::abs(gate - at) <= 1.5) {
            return static_cast<uint16_t>(std::lround(person.DistanceCm));
        }
        return static_cast<uint16_t>(gate * kSimGateCm + kSimGateCm / 2);
    };
    // Detection uses the rounded energies that go into the report, so the two cannot disagree.
    const int movingGate =
        DetectGate(out.MovingGates, params.MovingSensitivity, params.FarthestMovingGate);
    const int motionlessGate = DetectGate(out.MotionlessGates, params.MotionlessSensitivity,
                                          params.FarthestMotionlessGate);
    out.State = static_cast<uint8_t>((movingGate >= 0 ? 1 : 0) | (motionlessGate >= 0 ? 2 : 0));
    out.MovingDistance = movingGate >= 0 ? distanceOf(movingGate) : 0;
    out.MovingEnergy = movingGate >= 0 ? out.MovingGates[movingGate] : 0;
    out.MotionlessDistance = motionlessGate >= 0 ? distanceOf(motionlessGate) : 0;
    out.MotionlessEnergy = motionlessGate >= 0 ? out.MotionlessGates[motionlessGate] : 0;

    // Only the summary is kept for the delay; the per-gate energies stay live while an old target
    // is held.
    if (out.State != 0) {
        HaveHeld = true;
        LastDetection = seconds;
        Held.State = out.State;
        Held.MovingDistance = out.MovingDistance;
        Held.MovingEnergy = out.MovingEnergy;
        Held.MotionlessDistance = out.MotionlessDistance;
        Held.MotionlessEnergy = out.MotionlessEnergy;
    } else if (HaveHeld && seconds - LastDetection < params.NoOneDelay) {
        // Nobody seen right now, but the module waits out the no-one delay before saying so.
        out.State = Held.State;
        out.MovingDistance = Held.MovingDistance;
        out.MovingEnergy = Held.MovingEnergy;
        out.MotionlessDistance = Held.MotionlessDistance;
        out.MotionlessEnergy = Held.MotionlessEnergy;
    } else {
        // With a delay of 5 s and the last detection at second 30, second 34.9 still reports the
        // target and second 35 drops it. After that only a new detection sets one.
        HaveHeld = false;
    }
}
