// SPDX-License-Identifier: MIT
#include "bridge/StateTopic.h"

#include <cmath>

#include <nlohmann/json.hpp>

// Builds the state document and limits how often it goes out. CReportRate counts report times in a
// sliding window, while CStateThrottle holds at most one waiting document: Offer returns it at
// once or keeps it, NextSlot tells when it may go, and Due then hands it over. The caller passes
// in the time.
std::string StateDocument(const StateValues& v, const std::string& firmware,
                          double reportsPerSecond, bool engineering) {
    nlohmann::ordered_json j;
    // State is a bit field: 1 is moving, 2 is still, so 3 turns both ON.
    j["moving_target"] = (v.State & 1) != 0 ? "ON" : "OFF";
    j["still_target"] = (v.State & 2) != 0 ? "ON" : "OFF";
    j["moving_distance"] = v.MovingDistance;
    j["moving_energy"] = v.MovingEnergy;
    j["motionless_distance"] = v.MotionlessDistance;
    j["motionless_energy"] = v.MotionlessEnergy;
    if (v.HasGates) {
        j["moving_gates"] = v.MovingGates;
        j["motionless_gates"] = v.MotionlessGates;
    }
    j["firmware"] = firmware;
    j["reports_per_second"] = reportsPerSecond;
    j["engineering"] = engineering ? "ON" : "OFF";
    return j.dump();
}

namespace {
constexpr auto kRateWindow = std::chrono::seconds(10);
}

void CReportRate::Add(Clock::time_point at) {
    Times.push_back(at);
    while (!Times.empty() && Times.front() <= at - kRateWindow) {
        Times.pop_front();
    }
}

double CReportRate::PerSecond(Clock::time_point now) const {
    size_t n = 0;
    for (const auto& t : Times) {
        // Counted afresh because only Add drops old entries; this way the rate falls to 0 after
        // reports stop.
        n += t > now - kRateWindow ? 1 : 0;
    }
    // The divisor is kRateWindow in seconds and must change with it: 96 reports give round(9.6) =
    // 10.
    return std::round(static_cast<double>(n) / 10.0);
}

CStateThrottle::Clock::duration CStateThrottle::Slot() const {
    if (PerSecond <= 0) {
        return Clock::duration::zero();
    }
    // A PerSecond of 2 gives slots of 500 ms.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / PerSecond));
}

std::optional<std::string> CStateThrottle::Offer(std::string document, Clock::time_point now) {
    if (document == Published) {
        Waiting.reset();  // back to what was last published: nothing to send
        return std::nullopt;
    }
    if (!LastAt || now - *LastAt >= Slot()) {
        Waiting.reset();
        Published = document;
        LastAt = now;
        return document;
    }
    // Replaces a document already waiting, so only the newest goes out when the slot opens.
    Waiting = std::move(document);
    return std::nullopt;
}

std::optional<std::string> CStateThrottle::Due(Clock::time_point now) {
    if (!Waiting || (LastAt && now - *LastAt < Slot())) {
        return std::nullopt;
    }
    Published = std::move(*Waiting);
    Waiting.reset();
    LastAt = now;
    return Published;
}

std::optional<CStateThrottle::Clock::time_point> CStateThrottle::NextSlot() const {
    if (!Waiting) {
        return std::nullopt;
    }
    return LastAt ? *LastAt + Slot() : Clock::time_point{};
}
