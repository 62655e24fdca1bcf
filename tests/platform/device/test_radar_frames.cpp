// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/RadarFrames.h"

using radar_frames::AckScan;
using radar_frames::FindAck;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks how radar command frames are built and how an acknowledgement is found in a byte stream.
// Ack and Cat assemble streams from well-formed answers, reports and deliberately broken headers,
// and FindAck must pick out the one answer that matches the asked command. Its result gives the
// body as an offset and length into the scanned buffer, and Consumed as the number of leading
// bytes the caller may drop. The last test uses these together as a receive queue: append, scan,
// copy the body, then erase.
Bytes Ack(uint16_t command, const Bytes& body, int lengthField = -1) {
    Bytes f = {0xFD, 0xFC, 0xFB, 0xFA};
    // A lengthField of 0 or more is written as given, so a frame can lie about its size. Otherwise
    // the length counts the 2-byte command word plus the body: 8 for kBody.
    const auto length = static_cast<uint16_t>(lengthField >= 0 ? lengthField : 2 + body.size());
    // An answer carries the command word with bit 0x0100 set, so 0x00FF goes out as the bytes FF
    // 01. That bit is what separates it from an echo of the command.
    const auto word = static_cast<uint16_t>(command | 0x0100);
    f.insert(f.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), {0x04, 0x03, 0x02, 0x01});
    return f;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const Bytes kBody = {0x00, 0x00, 0x01, 0x00, 0x40, 0x00};
const Bytes kReport = {0xF4, 0xF3, 0xF2, 0xF1, 0x0D, 0x00, 0x02, 0xAA, 0x02, 0x51, 0x00, 0x00,
                       0x00, 0x00, 0x3B, 0x00, 0x00, 0x55, 0x00, 0xF8, 0xF7, 0xF6, 0xF5};

}  // namespace

TEST(RadarFrames, CommandFrameLayout) {
    const uint8_t enable[2] = {0x01, 0x00};
    EXPECT_EQ(radar_frames::BuildCommandFrame(0x00FF, enable, 2),
              (Bytes{0xFD, 0xFC, 0xFB, 0xFA, 0x04, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x04, 0x03, 0x02,
                     0x01}));
    EXPECT_EQ(radar_frames::BuildCommandFrame(0x00FE, nullptr, 0),
              (Bytes{0xFD, 0xFC, 0xFB, 0xFA, 0x02, 0x00, 0xFE, 0x00, 0x04, 0x03, 0x02, 0x01}));
    // A null value with a nonzero length yields an empty frame.
    EXPECT_TRUE(radar_frames::BuildCommandFrame(0x0060, nullptr, 3).empty());

    const uint16_t words[3] = {0x0000, 0x0001, 0x0002};
    const int32_t values[3] = {8, 0x12345, -1};
    // Each pair takes 6 bytes, low byte first: a 2-byte word, then a 4-byte value. So 0x12345
    // becomes 45 23 01 00, and -1 becomes four FF bytes.
    EXPECT_EQ(radar_frames::BuildParameterValue(3, words, values),
              (Bytes{0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x45, 0x23, 0x01, 0x00, 0x02,
                     0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(RadarFrames, FindsTheAckOfTheCommandOnly) {
    struct Case {
        const char* What;
        Bytes Stream;
    };
    // Every stream ends with the wanted ack, whatever precedes it. In the wrong-trailer case the
    // length 3 leaves room for one body byte, so the trailer is looked for one byte early, at 07
    // 04 03 02.
    const std::vector<Case> cases = {
        {"alone", Ack(0x00FF, kBody)},
        {"after noise and a report", Cat({{0x00, 0xFD, 0xFC, 0x11}, kReport, Ack(0x00FF, kBody)})},
        {"after an ack of another command", Cat({Ack(0x00A0, kBody), Ack(0x00FF, kBody)})},
        {"after the command's own echo", Cat({Bytes{0xFD, 0xFC, 0xFB, 0xFA, 0x04, 0x00, 0xFF, 0x00,
                                                    0x01, 0x00, 0x04, 0x03, 0x02, 0x01},
                                              Ack(0x00FF, kBody)})},
        {"after a false header with a wrong trailer",
         Cat({Ack(0x00FF, {0x07, 0x07}, 2 + 1), Ack(0x00FF, kBody)})},
        {"after a false header whose length is never filled",
         Cat({{0xFD, 0xFC, 0xFB, 0xFA, 0x40, 0x00}, Ack(0x00FF, kBody)})},
        {"after a false header with a huge length",
         Cat({{0xFD, 0xFC, 0xFB, 0xFA, 0xFF, 0xFF}, Ack(0x00FF, kBody)})},
        {"after a header with length below 2",
         Cat({{0xFD, 0xFC, 0xFB, 0xFA, 0x01, 0x00, 0xFF, 0x01}, Ack(0x00FF, kBody)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const AckScan scan = FindAck(c.Stream.data(), c.Stream.size(), 0x00FF);
        ASSERT_TRUE(scan.Found);
        EXPECT_EQ(Bytes(c.Stream.begin() + static_cast<long>(scan.BodyOffset),
                        c.Stream.begin() + static_cast<long>(scan.BodyOffset + scan.BodyLength)),
                  kBody);
        // The ack is the last thing in each stream, so consuming through its trailer means
        // consuming everything.
        EXPECT_EQ(scan.Consumed, c.Stream.size());
    }

    const Bytes others = Cat({kReport, Ack(0x00A0, kBody), Ack(0x0061, kBody)});
    const AckScan none = FindAck(others.data(), others.size(), 0x00FF);
    EXPECT_FALSE(none.Found);
    // Complete frames that do not match are dropped too, or they would be scanned again on each
    // read.
    EXPECT_EQ(none.Consumed, others.size());

    // A length beyond any ack is noise, not a frame to wait for: nothing stays queued for it.
    const Bytes noise = {0xFD, 0xFC, 0xFB, 0xFA, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(FindAck(noise.data(), noise.size(), 0x00FF).Consumed, noise.size());
}

// The receive queue drops what a scan consumed; an ack arriving byte by byte behind noise and a
// half-sent false frame must still be found once, with its body intact, and what follows kept.
TEST(RadarFrames, AckSplitAcrossReadsIsFoundOnceComplete) {
    const Bytes tail = {0xF4, 0xF3};
    // The 0x30 and the report's first byte 0xF4 together read as the length 0xF430, a false frame
    // that must not hold back the real ack.
    const Bytes stream = Cat({{0x55, 0xFD, 0xFC, 0xFB, 0xFA, 0x30},
                              kReport,
                              Ack(0x0061, kBody),
                              Ack(0x00FE, {0x00, 0x00}),
                              tail});
    Bytes queue;
    int found = 0;
    Bytes body;
    for (size_t i = 0; i < stream.size(); ++i) {
        queue.push_back(stream[i]);
        const AckScan scan = FindAck(queue.data(), queue.size(), 0x00FE);
        if (scan.Found) {
            ++found;
            // BodyOffset counts from the front of the queue as scanned, so the body is copied
            // before the erase below shifts it.
            body.assign(queue.begin() + static_cast<long>(scan.BodyOffset),
                        queue.begin() + static_cast<long>(scan.BodyOffset + scan.BodyLength));
        }
        ASSERT_LE(scan.Consumed, queue.size());
        queue.erase(queue.begin(), queue.begin() + static_cast<long>(scan.Consumed));
        if (scan.Found) {
            // Bytes after the ack belong to whoever reads next.
            queue.insert(queue.end(), stream.begin() + static_cast<long>(i) + 1, stream.end());
            break;
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(body, (Bytes{0x00, 0x00}));
    EXPECT_EQ(queue, tail);
}
