// SPDX-License-Identifier: MIT
#pragma once

// A second, deliberately plain decoder of the report stream, written from the frame format alone,
// to check the real scanner and decoder against. It works on the whole stream at once.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace reference {

struct Report {
    bool Engineering = false;  // a complete engineering report (energies present)
    int32_t State = 0, MovingDistance = 0, MovingEnergy = 0, MotionlessDistance = 0,
            MotionlessEnergy = 0;
    // Energies from gate 0 upwards; Decode leaves both empty in a basic report.
    std::vector<int> Moving, Motionless;
    bool operator==(const Report&) const = default;
};

inline std::string Json(const Report& r);

// Readable failure messages in tests.
inline void PrintTo(const Report& r, std::ostream* os) {
    *os << Json(r);
}

struct Result {
    // Reports.size() equals Basic + EngineeringCount, and adding Incomplete gives Frames. The
    // other three count input that never became a frame.
    std::vector<Report> Reports;
    uint64_t Frames = 0, Basic = 0, EngineeringCount = 0, Incomplete = 0, Dropped = 0,
             BadTrailers = 0, BadLengths = 0;
};

inline Result Decode(const std::vector<uint8_t>& s) {
    Result r;
    Report last;  // fields persist from report to report, as in the shared record
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<unsigned>(s[k]); };
    // Ten bytes are the least a frame takes: header 4, length 2, trailer 4. This also keeps the
    // header and length reads in range.
    while (i + 10 <= s.size()) {
        if (!(at(i) == 0xF4 && at(i + 1) == 0xF3 && at(i + 2) == 0xF2 && at(i + 3) == 0xF1)) {
            i += 1;
            continue;
        }
        // Low byte first, so 0x0D 0x00 gives 13.
        const size_t L = at(i + 4) + 256 * at(i + 5);
        // No report is longer than an engineering report of 24 gates on each side.
        if (L > 61) {
            ++r.BadLengths;
            i += 1;
            continue;
        }
        if (i + L + 10 > s.size()) {
            // A frame running past the end stops the decoding, and the tail is counted nowhere.
            break;
        }
        const size_t t = i + L + 6;
        if (!(at(t) == 0xF8 && at(t + 1) == 0xF7 && at(t + 2) == 0xF6 && at(t + 3) == 0xF5)) {
            ++r.BadTrailers;
            // The length can't be believed here, so the search moves one byte, not a whole frame,
            // and still finds a frame starting inside the claimed span.
            i += 1;
            continue;
        }
        // The four bytes around the payload are the type, 0xAA, 0x55 and a last one that is not
        // checked. L < 4 is ruled out first because L - 4 below would wrap. The frame is well
        // delimited, so it is skipped whole.
        if (L < 4 || at(i + 7) != 0xAA || at(i + L + 4) != 0x55) {
            ++r.Dropped;
            i += L + 10;
            continue;
        }
        ++r.Frames;
        const bool eng = at(i + 6) == 1;
        std::vector<unsigned> p(s.begin() + static_cast<long>(i + 8),
                                s.begin() + static_cast<long>(i + 8 + L - 4));
        i += L + 10;
        const size_t n = p.size();
        // A short payload updates just the fields it holds in full: with n = 5, the state and both
        // moving values change, and the lone p[4] is ignored.
        if (n >= 1)
            last.State = static_cast<int32_t>(p[0]);
        if (n >= 3)
            last.MovingDistance = static_cast<int32_t>(p[1] + 256 * p[2]);
        if (n >= 4)
            last.MovingEnergy = static_cast<int32_t>(p[3]);
        if (n >= 6)
            last.MotionlessDistance = static_cast<int32_t>(p[4] + 256 * p[5]);
        if (n >= 7)
            last.MotionlessEnergy = static_cast<int32_t>(p[6]);
        // No report comes of this frame, but what it wrote to last stays and shows in later
        // reports.
        if (n < 7) {
            ++r.Incomplete;
            continue;
        }
        Report out = last;
        out.Engineering = false;
        out.Moving.clear();
        out.Motionless.clear();
        // p[7] and p[8] are the highest gate numbers, so each side has one more energy than its
        // number says. With both 8, n must be 27: moving energies in p[9] to p[17], motionless in
        // p[18] to p[26]. Any other length makes it a basic report.
        if (eng && n >= 9 && n == p[7] + p[8] + 11) {
            out.Engineering = true;
            for (size_t g = 0; g <= p[7]; ++g)
                out.Moving.push_back(static_cast<int>(p[9 + g]));
            for (size_t g = 0; g <= p[8]; ++g)
                out.Motionless.push_back(static_cast<int>(p[10 + p[7] + g]));
            ++r.EngineeringCount;
        } else {
            ++r.Basic;
        }
        r.Reports.push_back(out);
    }
    return r;
}

// The JSON line kestro-cli prints for a report.
inline std::string Json(const Report& r) {
    std::string s = std::string("{\"type\":\"") + (r.Engineering ? "engineering" : "basic") +
                    "\",\"state\":" + std::to_string(r.State) +
                    ",\"moving_distance\":" + std::to_string(r.MovingDistance) +
                    ",\"moving_energy\":" + std::to_string(r.MovingEnergy) +
                    ",\"motionless_distance\":" + std::to_string(r.MotionlessDistance) +
                    ",\"motionless_energy\":" + std::to_string(r.MotionlessEnergy);
    // A basic report has no gate keys at all, rather than empty lists.
    if (r.Engineering) {
        auto list = [](const std::vector<int>& v) {
            std::string t = "[";
            for (size_t k = 0; k < v.size(); ++k) {
                t += (k ? "," : "") + std::to_string(v[k]);
            }
            return t + "]";
        };
        s += ",\"moving_gates\":" + list(r.Moving) + ",\"motionless_gates\":" + list(r.Motionless);
    }
    return s + "}";
}

// The CSV line kestro-cli prints for a report (after its header line).
inline std::string Csv(const Report& r) {
    // Spaces keep a whole list within one CSV field.
    auto list = [](const std::vector<int>& v) {
        std::string t;
        for (size_t k = 0; k < v.size(); ++k) {
            t += (k ? " " : "") + std::to_string(v[k]);
        }
        return t;
    };
    // A basic report ends in two empty fields, so every line has eight columns.
    return std::string(r.Engineering ? "engineering" : "basic") + "," + std::to_string(r.State) +
           "," + std::to_string(r.MovingDistance) + "," + std::to_string(r.MovingEnergy) + "," +
           std::to_string(r.MotionlessDistance) + "," + std::to_string(r.MotionlessEnergy) + "," +
           list(r.Moving) + "," + list(r.Motionless);
}

}  // namespace reference
