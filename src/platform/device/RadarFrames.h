// SPDX-License-Identifier: MIT
#pragma once

// Byte layout of the module's command frames and acks, kept apart from the serial link so that
// framing can be checked on plain byte arrays.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace radar_frames {

inline constexpr uint8_t kHeader[4] = {0xFD, 0xFC, 0xFB, 0xFA};
inline constexpr uint8_t kTrailer[4] = {0x04, 0x03, 0x02, 0x01};
// Header, length field and trailer around the command word and value.
inline constexpr size_t kOverhead = 4 + 2 + 4;
// Longest ack the scanner believes; a longer length field is line noise, not a frame, and must
// not make the scanner wait for bytes that never come.
inline constexpr size_t kMaxAckLength = 1024;
inline constexpr uint16_t kAckFlag = 0x0100;

// Header, u16 length (2 + value length), u16 command word, value, trailer. Empty when the value
// does not fit the length field.
std::vector<uint8_t> BuildCommandFrame(uint16_t command, const uint8_t* value, size_t length);

// The (u16 word, u32 value) pairs of a parameter command, little-endian.
std::vector<uint8_t> BuildParameterValue(int count, const uint16_t* words, const int32_t* values);

struct AckScan {
    bool Found = false;
    size_t BodyOffset = 0;  // where the ack body starts in the scanned bytes
    size_t BodyLength = 0;
    // Bytes that can be dropped: nothing before this offset starts the ack being looked for
    // (with Found, the end of that ack).
    size_t Consumed = 0;
};

// Looks for the ack of command in data. Report frames, noise, false headers and whole acks of
// other commands are passed over; a frame that has begun but is not complete yet stops the scan so
// that it can be completed by later bytes.
AckScan FindAck(const uint8_t* data, size_t size, uint16_t command);

inline uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(ReadU16(p)) | (static_cast<uint32_t>(ReadU16(p + 2)) << 16);
}

}  // namespace radar_frames
