// SPDX-License-Identifier: MIT
#pragma once

// The state topic: one retained JSON document with what the sensors show, published when it
// changes and at most a given number of times a second, the newest winning, so that the home
// automation's database does not take every report of the module.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

struct StateValues {
    int State = 0;  // the report's target state: 1 moving, 2 still, 3 both
    int MovingDistance = 0;
    int MovingEnergy = 0;
    int MotionlessDistance = 0;
    int MotionlessEnergy = 0;
    bool HasGates = false;  // an engineering report
    std::vector<uint16_t> MovingGates;
    std::vector<uint16_t> MotionlessGates;
};

// The state document of values; firmware, reports a second and the streaming mode join it.
std::string StateDocument(const StateValues& values, const std::string& firmware,
                          double reportsPerSecond, bool engineering);

// Reports a second over the last ten seconds, rounded to a whole number so that a steady stream
// reads steady.
class CReportRate {
public:
    using Clock = std::chrono::steady_clock;
    void Add(Clock::time_point at);
    double PerSecond(Clock::time_point now) const;

private:
    std::deque<Clock::time_point> Times;
};

// Decides when a changed document goes out: at once when the last one went out long enough ago,
// otherwise when its slot comes; an unchanged document never goes out twice.
class CStateThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit CStateThrottle(double perSecond) : PerSecond(perSecond) {}

    // The document to publish now, if any; a document that must wait is kept (replacing an older
    // waiting one).
    std::optional<std::string> Offer(std::string document, Clock::time_point now);
    // The waiting document, when its slot has come.
    std::optional<std::string> Due(Clock::time_point now);
    // When the waiting document's slot comes; unset when none waits.
    std::optional<Clock::time_point> NextSlot() const;
    // The last document published (to publish it again after a reconnect).
    const std::string& Last() const { return Published; }

private:
    Clock::duration Slot() const;

    double PerSecond;
    std::string Published;
    std::optional<std::string> Waiting;
    std::optional<Clock::time_point> LastAt;
};
