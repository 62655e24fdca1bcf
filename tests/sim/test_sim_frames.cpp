// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "PtyClient.h"
#include "sim/SimFrames.h"
#include "sim/SimScene.h"

namespace {

// Feeds hand-built byte streams to the command parser and checks the simulator's ack and report
// frames against literal bytes. ParseAll passes the stream in pieces of chunk bytes and empties
// the parser after each piece, because one piece can complete several frames. Chunk must not be
// zero, or the loop would not advance. Cat joins frames and noise into one stream.
std::vector<SimCommand> ParseAll(const Bytes& stream, size_t chunk) {
    CSimCommandParser parser;
    std::vector<SimCommand> out;
    for (size_t i = 0; i < stream.size(); i += chunk) {
        const size_t n = std::min(chunk, stream.size() - i);
        parser.Feed(stream.data() + i, n);
        SimCommand c;
        while (parser.Next(c)) {
            out.push_back(c);
        }
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

}  // namespace

TEST(SimCommandParser, FindsFramesInsideNoiseWhateverTheChunking) {
    const Bytes enable = CommandFrame(0x00FF, {0x01, 0x00});
    const Bytes read = CommandFrame(0x0061);
    Bytes badTrailer = CommandFrame(0x0062);
    badTrailer.back() = 0x00;
    // Declares 0xFFFF = 65535 bytes. A parser that waited for them would swallow the enable frame
    // that follows.
    Bytes hugeLength = {0xFD, 0xFC, 0xFB, 0xFA, 0xFF, 0xFF};
    // A length of 1 cannot even hold the two-byte command word.
    Bytes tinyLength = {0xFD, 0xFC, 0xFB, 0xFA, 0x01, 0x00, 0x04, 0x03, 0x02, 0x01};
    struct Case {
        const char* Name;
        Bytes Stream;
        std::vector<uint16_t> Words;
    };
    // In the last case the broken frame's length 6 reaches into the real frame, so the search must
    // resume inside the broken one, not after it.
    const Case cases[] = {
        {"clean", Cat({enable, read}), {0x00FF, 0x0061}},
        {"noise before and between",
         Cat({{0x00, 0xFD, 0xFC, 0x13}, enable, {0xFD}, read}),
         {0x00FF, 0x0061}},
        {"bad trailer is dropped", Cat({badTrailer, read}), {0x0061}},
        {"length beyond any command", Cat({hugeLength, enable}), {0x00FF}},
        {"length below the command word", Cat({tinyLength, read}), {0x0061}},
        {"header inside a broken frame",
         Cat({{0xFD, 0xFC, 0xFB, 0xFA, 0x06, 0x00}, read}),
         {0x0061}},
    };
    for (const Case& c : cases) {
        // Chunk 1 puts a break between all bytes, header and length included; the full size
        // delivers several frames in one Feed.
        for (size_t chunk : {size_t{1}, size_t{3}, c.Stream.size()}) {
            const auto got = ParseAll(c.Stream, chunk);
            std::vector<uint16_t> words;
            for (const auto& cmd : got) {
                words.push_back(cmd.Word);
            }
            EXPECT_EQ(words, c.Words) << c.Name << ", chunk " << chunk;
        }
    }
    const auto got = ParseAll(Cat({{0x55}, enable}), 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Value, (Bytes{0x01, 0x00}));
}

TEST(SimCommandParser, StaleIncompleteFrameIsGivenUp) {
    CSimCommandParser parser;
    // A header whose length promises more than will ever come, then a real command.
    const Bytes stream = Cat({{0xFD, 0xFC, 0xFB, 0xFA, 0x40, 0x00}, CommandFrame(0x00FE)});
    parser.Feed(stream.data(), stream.size());
    SimCommand c;
    EXPECT_FALSE(parser.Next(c));
    // Gives up the waiting header but keeps the bytes behind it, so Next finds 0x00FE without
    // another Feed.
    parser.DropStale();
    ASSERT_TRUE(parser.Next(c));
    EXPECT_EQ(c.Word, 0x00FE);
    EXPECT_EQ(parser.Pending(), 0u);
}

TEST(SimFrames, AckAndReportLayouts) {
    std::vector<uint8_t> ack;
    const uint8_t body[] = {0x00, 0x00, 0x01, 0x00};
    AppendSimAckFrame(ack, 0x00FF, body, sizeof body);
    // Length 6 is the word's 2 bytes plus 4 of body; 0x00FF is acknowledged as 0x01FF, low byte
    // first.
    EXPECT_EQ(ack, (Bytes{0xFD, 0xFC, 0xFB, 0xFA, 0x06, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x01, 0x00,
                          0x04, 0x03, 0x02, 0x01}));

    SimReport r;
    r.State = 3;
    r.MovingDistance = 0x0123;
    r.MovingEnergy = 45;
    r.MotionlessDistance = 0x0456;
    r.MotionlessEnergy = 67;
    r.MovingGates = {1, 2, 3};
    r.MotionlessGates = {4, 5, 6};
    std::vector<uint8_t> basic;
    AppendSimReportFrame(basic, r, false);
    // Length 11 is type, 0xAA, 7 bytes of target data, 0x55 and 0x00. The gate values set above
    // must not appear.
    EXPECT_EQ(basic, (Bytes{0xF4, 0xF3, 0xF2, 0xF1, 11,   0,    0x02, 0xAA, 3,    0x23, 0x01,
                            45,   0x56, 0x04, 67,   0x55, 0x00, 0xF8, 0xF7, 0xF6, 0xF5}));
    std::vector<uint8_t> eng;
    AppendSimReportFrame(eng, r, true);
    // Length 19 adds two count bytes and six gate values to the 11. The counts hold the last
    // gate's index, so three gates give 2.
    EXPECT_EQ(eng, (Bytes{0xF4, 0xF3, 0xF2, 0xF1, 19,   0,    0x01, 0xAA, 3,   0x23,
                          0x01, 45,   0x56, 0x04, 67,   2,    2,    1,    2,   3,
                          4,    5,    6,    0x55, 0x00, 0xF8, 0xF7, 0xF6, 0xF5}));
}
