// SPDX-License-Identifier: MIT
#pragma once

// Byte-level pieces of the module's serial protocol: command frames in, acks and report frames
// out. No I/O here, so each piece can be checked on byte arrays.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint8_t kSimCommandHeader[4] = {0xFD, 0xFC, 0xFB, 0xFA};
inline constexpr uint8_t kSimCommandTrailer[4] = {0x04, 0x03, 0x02, 0x01};
inline constexpr uint8_t kSimReportHeader[4] = {0xF4, 0xF3, 0xF2, 0xF1};
inline constexpr uint8_t kSimReportTrailer[4] = {0xF8, 0xF7, 0xF6, 0xF5};
// Longest command value the module takes; a longer length field is treated as line noise.
inline constexpr int kSimMaxCommandLength = 256;

struct SimCommand {
    uint16_t Word = 0;
    std::vector<uint8_t> Value;
};

// Cuts command frames out of the received bytes. Bytes that do not start a well-formed frame are
// dropped one at a time, so the parser finds the next header inside garbage.
class CSimCommandParser {
public:
    void Feed(const uint8_t* data, size_t length);
    // Takes the next complete, well-formed frame. False when none is complete yet.
    bool Next(SimCommand& out);
    // The line went quiet: a frame that is still incomplete will never complete, so drop bytes
    // until a complete frame or nothing usable is left.
    void DropStale();
    void Clear() { Buffer.clear(); }
    size_t Pending() const { return Buffer.size(); }

private:
    enum class Scan { Frame, Incomplete, Garbage };
    Scan ScanAtFront(SimCommand* out, size_t* frameLength) const;

    std::vector<uint8_t> Buffer;
};

// Appends a whole ack frame: header, length, word | 0x0100, body, trailer.
void AppendSimAckFrame(std::vector<uint8_t>& out, uint16_t command, const uint8_t* body,
                       size_t bodyLength);

struct SimReport;
// Appends one report frame; engineering adds the per-gate energies of every gate.
void AppendSimReportFrame(std::vector<uint8_t>& out, const SimReport& report, bool engineering);

inline void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}
inline uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(GetU16(p)) | (static_cast<uint32_t>(GetU16(p + 2)) << 16);
}
