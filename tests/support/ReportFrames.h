// SPDX-License-Identifier: MIT
#pragma once

// Builders of report-stream bytes for tests.

#include <cstdint>
#include <random>
#include <vector>

namespace testframes {

using Bytes = std::vector<uint8_t>;

// Builds byte sequences in layers: a payload builder lays out the values, the frame builder wraps
// that payload with its length and markers, and the stream builder strings intact and damaged
// frames together. Nothing is kept between calls; each builder returns a fresh vector, and joining
// goes through this helper, which extends its first argument in place. Two-byte values go low byte
// first throughout.
inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// A frame around an arbitrary payload: header, L = payload + 4, type, 0xAA, payload, 0x55, one
// spare byte, trailer. The markers can be broken on purpose.
inline Bytes Frame(uint8_t type, const Bytes& payload, uint8_t head = 0xAA, uint8_t tail = 0x55,
                   bool goodTrailer = true) {
    // The 4 counts type, head, tail and the spare byte, so a 7-byte payload gives L = 11, sent as
    // 0x0B 0x00. The field holds 16 bits, which limits a payload to 65531 bytes.
    const size_t L = payload.size() + 4;
    Bytes f = {0xF4, 0xF3, 0xF2, 0xF1, static_cast<uint8_t>(L & 0xFF), static_cast<uint8_t>(L >> 8),
               type, head};
    Append(f, payload);
    f.push_back(tail);
    f.push_back(0x00);
    if (goodTrailer) {
        Append(f, {0xF8, 0xF7, 0xF6, 0xF5});
    } else {
        // Only the last byte differs, so the frame keeps its size and L still matches.
        Append(f, {0xF8, 0xF7, 0xF6, 0x00});
    }
    return f;
}

// Always 7 bytes; a distance of 300 (0x012C) becomes 0x2C, 0x01.
inline Bytes BasicPayload(uint8_t state, uint16_t movDist, uint8_t movEnergy, uint16_t stillDist,
                          uint8_t stillEnergy) {
    return {
        state,      static_cast<uint8_t>(movDist & 0xFF),   static_cast<uint8_t>(movDist >> 8),
        movEnergy,  static_cast<uint8_t>(stillDist & 0xFF), static_cast<uint8_t>(stillDist >> 8),
        stillEnergy};
}

// Each count is stored as size minus one, so 3 gates are written as 2. Both lists need at least
// one gate, as an empty one would wrap to 255.
inline Bytes EngineeringPayload(const Bytes& basic7, const Bytes& moving, const Bytes& still) {
    Bytes p = basic7;
    p.push_back(static_cast<uint8_t>(moving.size() - 1));
    p.push_back(static_cast<uint8_t>(still.size() - 1));
    Append(p, moving);
    Append(p, still);
    return p;
}

inline Bytes BasicFrame(uint8_t state, uint16_t movDist, uint8_t movEnergy, uint16_t stillDist,
                        uint8_t stillEnergy) {
    return Frame(2, BasicPayload(state, movDist, movEnergy, stillDist, stillEnergy));
}

inline Bytes EngineeringFrame(uint8_t state, uint16_t movDist, uint8_t movEnergy,
                              uint16_t stillDist, uint8_t stillEnergy, const Bytes& moving,
                              const Bytes& still) {
    return Frame(1,
                 EngineeringPayload(BasicPayload(state, movDist, movEnergy, stillDist, stillEnergy),
                                    moving, still));
}

// A long stream of valid basic and engineering frames mixed with every kind of damage.
inline Bytes MixedStream(uint32_t seed, size_t frames) {
    std::mt19937 rng(seed);
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    auto gates = [&](size_t n) {
        Bytes g(n);
        for (auto& v : g) {
            v = byte();
        }
        return g;
    };
    Bytes s;
    for (size_t k = 0; k < frames; ++k) {
        const auto basic = BasicPayload(byte() & 3, static_cast<uint16_t>(rng() & 0xFFFF), byte(),
                                        static_cast<uint16_t>(rng() & 0xFFFF), byte());
        switch (rng() % 14) {
            case 0:  // noise, sometimes with header-like bytes
                for (size_t n = rng() % 40; n > 0; --n) {
                    s.push_back(rng() % 4 == 0 ? 0xF4 : byte());
                }
                break;
            case 1:  // false header with a small length
                Append(s, {0xF4, 0xF3, 0xF2, 0xF1, static_cast<uint8_t>(rng() % 30), 0x00});
                break;
            case 2:  // wrong trailer
                Append(s, Frame(2, basic, 0xAA, 0x55, false));
                break;
            case 3:  // short payload
                // Keeps 0 to 6 of the 7 bytes; L is computed from the cut payload, so only the
                // content is too short.
                Append(s,
                       Frame(rng() % 2 ? 1 : 2, Bytes(basic.begin(), basic.begin() + rng() % 7)));
                break;
            case 4: {  // L < 4
                // Built by hand because Frame cannot produce an L below 4. Exactly L random bytes
                // follow, then a good trailer.
                Bytes f = {0xF4, 0xF3, 0xF2, 0xF1, static_cast<uint8_t>(rng() % 4), 0x00};
                for (size_t n = f[4]; n > 0; --n) {
                    f.push_back(byte());
                }
                Append(f, {0xF8, 0xF7, 0xF6, 0xF5});
                Append(s, f);
                break;
            }
            case 5:  // missing 0xAA
                Append(s, Frame(2, basic, 0xAB));
                break;
            case 6:  // missing 0x55
                Append(s, Frame(1, EngineeringPayload(basic, gates(3), gates(3)), 0xAA, 0x54));
                break;
            case 7: {  // engineering with mismatched N/M
                Bytes p = EngineeringPayload(basic, gates(1 + rng() % 24), gates(1 + rng() % 24));
                // Index 7 holds the moving count, right after the basic bytes. 5 gates are stored
                // as 4 and become 5 to 7, while L still fits the real bytes.
                p[7] = static_cast<uint8_t>(p[7] + 1 + rng() % 3);
                Append(s, Frame(1, p));
                break;
            }
            case 8:  // large false length (only near the end is it ever resolved)
                if (rng() % 150 == 0) {
                    // Setting the top bit makes the claimed length at least 32768.
                    Append(s,
                           {0xF4, 0xF3, 0xF2, 0xF1, byte(), static_cast<uint8_t>(0x80 | byte())});
                }
                break;
            case 9:  // basic with extra bytes
                Append(s, Frame(static_cast<uint8_t>(rng() % 2 ? 0 : 2), [&] {
                           Bytes p = basic;
                           Append(p, gates(rng() % 10));
                           return p;
                       }()));
                break;
            case 10:
            case 11:
                Append(s, Frame(2, basic));
                break;
            default:
                // At least one gate per list keeps the stored counts from wrapping.
                Append(s, Frame(1, EngineeringPayload(basic, gates(1 + rng() % 24),
                                                      gates(1 + rng() % 24))));
                break;
        }
    }
    return s;
}

}  // namespace testframes
