// SPDX-License-Identifier: MIT
#include "platform/device/RadarFrames.h"

#include <algorithm>
#include <cstring>

namespace radar_frames {

namespace {

// Builds outgoing command frames and finds the ack of one command in received bytes. Both
// directions share one little-endian layout. The scan keeps no state between calls: the caller
// drops the Consumed bytes, appends newer ones and scans again from the front.
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<uint8_t> BuildCommandFrame(uint16_t command, const uint8_t* value, size_t length) {
    std::vector<uint8_t> frame;
    // The length field also counts the two-byte command word, so a value may have at most 65533
    // bytes. Subtracting from the constant avoids the wrap that length + 2 could suffer.
    if (length > 0xFFFF - 2 || (length > 0 && value == nullptr)) {
        return frame;
    }
    frame.reserve(kOverhead + 2 + length);
    frame.insert(frame.end(), std::begin(kHeader), std::end(kHeader));
    PutU16(frame, static_cast<uint32_t>(2 + length));
    PutU16(frame, command);
    if (length > 0) {
        frame.insert(frame.end(), value, value + length);
    }
    frame.insert(frame.end(), std::begin(kTrailer), std::end(kTrailer));
    return frame;
}

std::vector<uint8_t> BuildParameterValue(int count, const uint16_t* words, const int32_t* values) {
    std::vector<uint8_t> value;
    if (count <= 0 || words == nullptr || values == nullptr) {
        return value;
    }
    value.reserve(static_cast<size_t>(count) * 6);
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<uint32_t>(values[i]);
        PutU16(value, words[i]);
        // Low half first: 0x00012345 is written as 45 23 01 00, and -1 as four FF bytes.
        PutU16(value, v & 0xFFFF);
        PutU16(value, v >> 16);
    }
    return value;
}

AckScan FindAck(const uint8_t* data, size_t size, uint16_t command) {
    AckScan scan;
    const auto wanted = static_cast<uint16_t>(command | kAckFlag);
    size_t pending = size;  // first frame that has begun and may still complete
    size_t i = 0;
    while (i + sizeof kHeader <= size) {
        const void* hit = std::memchr(data + i, kHeader[0], size - i);
        if (hit == nullptr) {
            i = size;
            break;
        }
        i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
        if (i + sizeof kHeader > size) {
            break;
        }
        if (std::memcmp(data + i, kHeader, sizeof kHeader) != 0) {
            // Advance by one byte only, as a real header may start inside the rejected bytes.
            ++i;
            continue;
        }
        if (i + 6 > size) {
            pending = std::min(pending, i);
            break;
        }
        const size_t length = ReadU16(data + i + 4);
        if (length < 2 || length > kMaxAckLength) {
            ++i;
            continue;
        }
        const size_t total = kOverhead + length;
        if (i + total > size) {
            // Could be a frame still arriving or a false header; a later complete ack wins.
            pending = std::min(pending, i);
            ++i;
            continue;
        }
        if (std::memcmp(data + i + total - sizeof kTrailer, kTrailer, sizeof kTrailer) != 0) {
            ++i;
            continue;
        }
        if (ReadU16(data + i + 6) == wanted) {
            scan.Found = true;
            // With a length field of 4, the body is the 2 bytes at i + 8 and the frame ends at i +
            // 14.
            scan.BodyOffset = i + 8;
            scan.BodyLength = length - 2;
            scan.Consumed = i + total;
            return scan;
        }
        i += total;  // an ack of another command: never ours, skip it whole
    }
    // Keep a header that may be split across reads.
    const size_t tail = size >= sizeof kHeader - 1 ? size - (sizeof kHeader - 1) : 0;
    // The earliest incomplete frame limits what is dropped: with 9 bytes and a header at 4, the
    // length field is cut off, pending is 4, tail is 6, and Consumed is 4.
    scan.Consumed = std::min({pending, std::max(i, tail), size});
    return scan;
}

}  // namespace radar_frames
