// SPDX-License-Identifier: MIT
// The device library's ack framing on bytes as they come from the port: noise, report frames,
// false headers and acks of other commands, in chunks of any size, collected the way the link
// collects them (append, look for the ack, drop what the scan consumed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzChunks.h"
#include "platform/device/RadarFrames.h"

namespace {

using namespace radar_frames;

// A found ack must be a whole frame of the wanted command inside the scanned bytes.
void CheckScan(const AckScan& scan, const uint8_t* data, size_t size, uint16_t command) {
    if (scan.Consumed > size) {
        std::abort();
    }
    if (!scan.Found) {
        // Whatever is kept must be able to complete into one ack; otherwise noise could make the
        // buffer grow without end.
        if (size - scan.Consumed >= kOverhead + kMaxAckLength) {
            std::abort();
        }
        return;
    }
    const size_t start = scan.BodyOffset - 8;
    if (scan.BodyOffset < 8 || scan.BodyOffset + scan.BodyLength + 4 != scan.Consumed ||
        std::memcmp(data + start, kHeader, sizeof kHeader) != 0 ||
        ReadU16(data + start + 4) != scan.BodyLength + 2 ||
        ReadU16(data + start + 6) != static_cast<uint16_t>(command | kAckFlag) ||
        std::memcmp(data + scan.Consumed - 4, kTrailer, sizeof kTrailer) != 0 ||
        scan.BodyLength + 2 > kMaxAckLength) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzChunks chunks(data, size);
    const uint8_t* stream = chunks.StreamData();
    size_t length = chunks.StreamLength();
    if (length < 1) {
        return 0;
    }
    // The first stream byte picks the command: mostly the module's own words, now and then any.
    const uint8_t pick = stream[0];
    const uint16_t command =
        pick < 240 ? static_cast<uint16_t>(0x60 + pick % 6) : static_cast<uint16_t>(pick << 4);
    ++stream;
    --length;

    // Everything at once: is there an ack to be found?
    const AckScan whole = FindAck(stream, length, command);
    CheckScan(whole, stream, length, command);

    // The same bytes arriving in chunks.
    std::vector<uint8_t> rx;
    size_t found = 0;
    for (size_t at = 0; at < length;) {
        const size_t n = chunks.Next(length - at);
        rx.insert(rx.end(), stream + at, stream + at + n);
        at += n;
        for (;;) {
            const AckScan scan = FindAck(rx.data(), rx.size(), command);
            CheckScan(scan, rx.data(), rx.size(), command);
            rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(scan.Consumed));
            if (!scan.Found) {
                break;
            }
            ++found;
        }
    }
    // Dropping consumed bytes between reads must never lose an ack that the whole stream holds.
    if (whole.Found && found == 0) {
        std::abort();
    }

    // The frame builder and the scanner agree: the bytes as the value of an ack are found again.
    const size_t valueLength = length < 1100 ? length : 1100;
    const std::vector<uint8_t> frame =
        BuildCommandFrame(static_cast<uint16_t>(command | kAckFlag), stream, valueLength);
    const AckScan again = FindAck(frame.data(), frame.size(), command);
    CheckScan(again, frame.data(), frame.size(), command);
    // A value too long for an ack must not be taken for one (the bytes inside it may still hold
    // an ack of their own).
    const bool fits = valueLength + 2 <= kMaxAckLength;
    const bool atStart = again.Found && again.BodyOffset == 8;
    if (fits != atStart ||
        (fits && (again.BodyLength != valueLength ||
                  std::memcmp(frame.data() + again.BodyOffset, stream, valueLength) != 0))) {
        std::abort();
    }
    return 0;
}
