// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "device/ReportScanner.h"
#include "platform/common/DbgOutput.h"
#include "platform/common/TimeUtil.h"
#include "support/ReferenceDecoder.h"
#include "support/ReportFrames.h"
#include "support/ReportRecorder.h"

using namespace testframes;

namespace {

// The members are built in the order of their declaration and each refers to the ones above it:
// the sink to the report, the handler to both, the scanner to the handler. Keep this order when
// adding one.
struct Pipeline {
    TargetReport Report;
    ReportRecorder Sink{Report};
    CReportFrameHandler Handler{Report, &Sink};
    CReportScanner Scanner{Handler};
    void Feed(const Bytes& b, const std::atomic<bool>* stop = nullptr) {
        Scanner.Feed(b.data(), static_cast<int>(b.size()), stop);
    }
};

// Captures debug lines without time stamps.
struct DebugCapture {
    // The object's address is registered with the debug output, so it must stay in place until the
    // destructor removes the callback.
    DebugCapture() {
        DbgOutputSetTimeType(0);
        DbgOutputAddCallback(&Callback, this);
    }
    ~DebugCapture() { DbgOutputDelCallback(&Callback); }
    // Static because the output takes a plain function; the object comes back through `user`. The
    // line is copied by its length, without relying on a terminator.
    static int Callback(void* user, int, const char* line, int length) {
        static_cast<DebugCapture*>(user)->Lines.emplace_back(line, static_cast<size_t>(length));
        return length;
    }
    std::vector<std::string> Lines;
};

}  // namespace

TEST(ReportScanner, AnySplitOfTheStreamGivesTheSameReports) {
    const Bytes stream = MixedStream(7, 4000);
    const reference::Result expected = reference::Decode(stream);
    // Makes sure the stream holds plenty of both report kinds, so that equal results below mean
    // something.
    ASSERT_GT(expected.EngineeringCount, 100u);
    ASSERT_GT(expected.Basic, 100u);

    // A fixed seed gives the same chunks in each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 6; ++round) {
        Pipeline p;
        size_t pos = 0;
        while (pos < stream.size()) {
            // round 0: whole stream; 1: single bytes; others: random chunks up to 3000 bytes
            const size_t chunk = round == 0 ? stream.size() : round == 1 ? 1 : 1 + rng() % 3000;
            const size_t n = std::min(chunk, stream.size() - pos);
            p.Feed(Bytes(stream.begin() + static_cast<long>(pos),
                         stream.begin() + static_cast<long>(pos + n)));
            pos += n;
            // The buffer holds an incomplete frame or at most 9 unmatched bytes.
            ASSERT_LE(p.Scanner.BufferedBytes(), MaxReportFrameLength + 10);
        }
        // The counters are compared as well as the reports: a frame counted twice after a split
        // would show only there.
        EXPECT_EQ(p.Sink.Reports, expected.Reports) << "round " << round;
        EXPECT_EQ(p.Scanner.Stats().Frames, expected.Frames);
        EXPECT_EQ(p.Scanner.Stats().Dropped, expected.Dropped);
        EXPECT_EQ(p.Scanner.Stats().BadTrailers, expected.BadTrailers);
        EXPECT_EQ(p.Handler.Incomplete(), expected.Incomplete);
    }
}

TEST(ReportScanner, NoiseIsSkippedAndOnlyNineBytesAreKept) {
    Pipeline p;
    Bytes noise(5000, 0x11);
    // The last nine of 5000 bytes are 4991 to 4999, so this one is among those kept for the next
    // feed.
    noise[4995] = 0xF4;  // a possible header start inside the last nine bytes
    p.Feed(noise);
    EXPECT_EQ(p.Scanner.BufferedBytes(), 9);
    // These would complete the header only if they followed 0xF4 directly. Four noise bytes stand
    // between, so the kept start turns out false and has to be skipped.
    Bytes rest = {0xF3, 0xF2, 0xF1};
    // Bytes before a real frame are skipped; the frame is found across the split.
    Bytes frame = BasicFrame(1, 120, 45, 0, 0);
    Append(rest, frame);
    p.Feed(rest);
    ASSERT_EQ(p.Sink.Reports.size(), 1u);
    EXPECT_EQ(p.Sink.Reports[0].MovingDistance, 120);
    EXPECT_LE(p.Scanner.BufferedBytes(), 9);
}

TEST(ReportScanner, IncompleteAndFalseLargeFramesWaitForTheirLength) {
    Pipeline p;
    const Bytes frame = BasicFrame(2, 0, 0, 300, 70);
    // All but the last trailer byte: nothing may be reported yet, and nothing may be thrown away.
    p.Feed(Bytes(frame.begin(), frame.end() - 1));
    EXPECT_TRUE(p.Sink.Reports.empty());
    EXPECT_EQ(p.Scanner.BufferedBytes(), static_cast<int>(frame.size() - 1));
    p.Feed(Bytes(frame.end() - 1, frame.end()));
    ASSERT_EQ(p.Sink.Reports.size(), 1u);
    EXPECT_EQ(p.Sink.Reports[0].MotionlessDistance, 300);

    // The longest length a report can have still waits for its bytes; one more is no report.
    for (const int L : {MaxReportFrameLength, MaxReportFrameLength + 1, 0x7FFF, 0xFFFF}) {
        // A fresh scanner for each length, so that bytes still waiting from one case cannot affect
        // the next.
        Pipeline q;
        Bytes s = {
            0xF4, 0xF3, 0xF2, 0xF1, static_cast<uint8_t>(L & 0xFF), static_cast<uint8_t>(L >> 8)};
        Append(s, BasicFrame(1, 1, 1, 1, 1));
        q.Feed(s);
        // A possible length makes the scanner wait, with the good frame behind it held in the
        // buffer as supposed payload. An impossible one is counted once and skipped, after which
        // the good frame is decoded and the buffer ends up empty.
        const bool possible = L <= MaxReportFrameLength;
        EXPECT_EQ(q.Sink.Reports.size(), possible ? 0u : 1u) << L;
        EXPECT_EQ(q.Scanner.Stats().BadLengths, possible ? 0u : 1u) << L;
        EXPECT_EQ(q.Scanner.BufferedBytes(), possible ? static_cast<int>(s.size()) : 0) << L;
    }
}

TEST(ReportScanner, WrongTrailerResumesAtTheNextByte) {
    DebugCapture debug;
    Pipeline p;
    // The bad frame's payload carries a complete frame: it is found, and so is the next one.
    Bytes inner = BasicFrame(3, 10, 10, 10, 10);
    Bytes payload = BasicPayload(1, 1, 1, 1, 1);
    Append(payload, inner);
    // The last argument spoils the trailer, while the length and both markers stay right. Only the
    // trailer check can reject this frame.
    Bytes s = Frame(2, payload, 0xAA, 0x55, false);
    Append(s, BasicFrame(2, 0, 0, 77, 7));
    p.Feed(s);
    // The inner frame is found only because the scan goes on one byte after the bad frame's start.
    // Skipping the claimed length would lose it.
    ASSERT_EQ(p.Sink.Reports.size(), 2u);
    EXPECT_EQ(p.Sink.Reports[0].MovingDistance, 10);
    EXPECT_EQ(p.Sink.Reports[1].MotionlessDistance, 77);
    // One wrong trailer, reported once; the report lines follow.
    ASSERT_EQ(debug.Lines.size(), 3u);
    EXPECT_EQ(debug.Lines[0], "Tailer TAG Invalid!\r\n");
    EXPECT_EQ(debug.Lines[2],
              "State=2, MotionDistance=0, MotionSensing=0, MotionlessDistance=77, "
              "MotionlessSensing=7\r\n");
}

// One frame damaged in each way a noisy line can damage it, between numbered engineering frames:
// every frame after the damaged one is decoded, whatever the damage claims about its length.
TEST(ReportScanner, EveryIntactFrameAfterADamagedOneIsDecoded) {
    struct Damage {
        const char* Name;
        size_t At;  // byte of the damaged frame
        uint8_t Value;
    };
    const Damage damages[] = {
        {"length high byte", 5, 0x7E},
        {"length low byte, longer", 4, 0x3C},
        {"length low byte, shorter", 4, 0x05},
        {"length zero", 4, 0x00},
        {"trailer", 38, 0x00},
        {"header", 1, 0x00},
        {"head marker", 7, 0x00},
        {"type", 6, 0x02},
    };
    auto numbered = [](uint16_t k) {
        // The number k goes into the moving distance, so the distances reported later tell which
        // frames got through.
        return EngineeringFrame(1, k, 1, 0, 0, Bytes(9, 5), Bytes(9, 6));
    };
    for (const auto& d : damages) {
        Bytes s;
        for (uint16_t k = 0; k < 8; ++k) {
            Bytes f = numbered(k);
            // Eight bytes before the payload, 27 of payload, two after it and four of trailer make
            // 41. The offsets in the table above depend on this layout: the trailer covers bytes
            // 37 to 40, so 38 lies inside it.
            ASSERT_EQ(f.size(), 41u);
            if (k == 3) {
                // The intact length is 31 (0x1F). With 0x3C the frame claims 60 and reaches into
                // the next ones, with 0x05 it claims to end inside its own payload, and 0x7E in
                // the high byte makes it 32287.
                f[d.At] = d.Value;
            }
            Append(s, f);
        }
        // Byte by byte, as a slow line delivers, and whole.
        for (const bool single : {true, false}) {
            Pipeline p;
            if (single) {
                for (uint8_t b : s) {
                    p.Feed({b});
                }
            } else {
                p.Feed(s);
            }
            std::vector<int32_t> found;
            for (const auto& r : p.Sink.Reports) {
                found.push_back(r.MovingDistance);
            }
            // Takes the last four distances, or fewer if fewer were found; without the minimum the
            // iterator could step in front of the beginning.
            const std::vector<int32_t> after(found.end() - std::min<size_t>(found.size(), 4),
                                             found.end());
            EXPECT_EQ(after, (std::vector<int32_t>{4, 5, 6, 7})) << d.Name;
            // Seven is the least allowed, since only frame 3 may be lost. Eight is fine too: with
            // its type changed to 2, the damaged frame can still pass as a basic report.
            EXPECT_GE(found.size(), 7u) << d.Name;
        }
    }
}

TEST(ReportScanner, MalformedFramesAreDroppedSilently) {
    DebugCapture debug;
    Pipeline p;
    Bytes s;
    // Its length of 3 leaves room for a type, a marker and one more byte, too little for a report,
    // though the trailer is right. The two frames after it have a proper length and trailer but
    // one wrong marker each, 0xAB for 0xAA and 0x56 for 0x55.
    Append(s, {0xF4, 0xF3, 0xF2, 0xF1, 0x03, 0x00, 0x02, 0xAA, 0x00, 0xF8, 0xF7, 0xF6, 0xF5});
    Append(s, Frame(2, BasicPayload(1, 2, 3, 4, 5), 0xAB));
    Append(s, Frame(2, BasicPayload(1, 2, 3, 4, 5), 0xAA, 0x56));
    Append(s, BasicFrame(1, 9, 9, 9, 9));
    p.Feed(s);
    ASSERT_EQ(p.Sink.Reports.size(), 1u);
    EXPECT_EQ(p.Sink.Reports[0].MovingDistance, 9);
    EXPECT_EQ(p.Scanner.Stats().Dropped, 3u);
    EXPECT_EQ(debug.Lines.size(), 1u);  // only the report line
}

TEST(ReportScanner, StopRequestEndsTheScanBetweenFrames) {
    Pipeline p;
    std::atomic<bool> stop{false};
    // The sink raises the flag from inside the running scan, after its first report. The scanner
    // therefore has to look at it between frames and not just when Feed starts.
    p.Sink.Stop = &stop;
    p.Sink.StopAfter = 1;
    Bytes s = BasicFrame(1, 1, 0, 0, 0);
    Append(s, BasicFrame(1, 2, 0, 0, 0));
    Append(s, BasicFrame(1, 3, 0, 0, 0));
    p.Feed(s, &stop);
    ASSERT_EQ(p.Sink.Reports.size(), 1u);
    // The unscanned frames stay buffered and are handled by the next run of the scan.
    stop = false;
    p.Sink.StopAfter = 0;
    // The total is checked after both feeds, so the test leaves open whether the empty one already
    // resumes the scan or the stray byte does.
    p.Feed({}, &stop);
    p.Feed({0x00}, &stop);
    EXPECT_EQ(p.Sink.Reports.size(), 3u);
}

struct DecodeCase {
    const char* Name;
    bool Engineering;
    Bytes Payload;
    eDECODE_OUTCOME Outcome;
    // An expected -1 means that the payload ended before this field and the decoder must leave it
    // as it was.
    int32_t State, MovingDistance, MovingEnergy, MotionlessDistance, MotionlessEnergy;
    size_t MovingGates, MotionlessGates;
};

TEST(DecodeTargetReport, Outcomes) {
    // Distances are sent low byte first. Both are above 255 with unequal bytes, so a swap would
    // show: 0x0102 is 258, but 513 if read the wrong way round.
    const Bytes b7 = BasicPayload(3, 0x0102, 200, 0x0304, 100);
    auto withExtra = [&](Bytes extra) {
        Bytes p = b7;
        Append(p, extra);
        return p;
    };
    // An engineering payload must be exactly N + M + 11 bytes long: 7 basic ones, N and M
    // themselves, then N + 1 and M + 1 energies. With N = M = 0 that is 11 bytes and one gate of
    // each kind. A twelfth byte, or 12 bytes where N = M = 1 asks for 13, makes it fall back to a
    // basic report instead of failing.
    const DecodeCase cases[] = {
        {"basic, exactly 7 bytes", false, b7, DECODE_BASIC, 3, 258, 200, 772, 100, 0, 0},
        {"basic with trailing bytes", false, withExtra({1, 2, 3, 4}), DECODE_BASIC, 3, 258, 200,
         772, 100, 0, 0},
        {"engineering, 7 bytes", true, b7, DECODE_BASIC, 3, 258, 200, 772, 100, 0, 0},
        {"engineering, 8 bytes", true, withExtra({5}), DECODE_BASIC, 3, 258, 200, 772, 100, 0, 0},
        {"engineering, n != N+M+11", true, withExtra({1, 1, 9, 9, 9}), DECODE_BASIC, 3, 258, 200,
         772, 100, 0, 0},
        {"engineering, a byte beyond N+M+11", true, withExtra({0, 0, 17, 18, 19}), DECODE_BASIC, 3,
         258, 200, 772, 100, 0, 0},
        {"engineering, N = M = 0", true, withExtra({0, 0, 17, 18}), DECODE_ENGINEERING, 3, 258, 200,
         772, 100, 1, 1},
        {"engineering, 9 and 4 gates", true, EngineeringPayload(b7, Bytes(9, 5), Bytes(4, 6)),
         DECODE_ENGINEERING, 3, 258, 200, 772, 100, 9, 4},
        {"3 bytes", false, {2, 0x10, 0x00}, DECODE_INCOMPLETE, 2, 16, -1, -1, -1, 0, 0},
        {"6 bytes", true, {1, 5, 0, 9, 6, 0}, DECODE_INCOMPLETE, 1, 5, 9, 6, -1, 0, 0},
        {"state 7 carried", false, BasicPayload(7, 0, 0, 0, 0), DECODE_BASIC, 7, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TargetReport r;
        // Preset so that an untouched field can be told from a decoded 0. State and moving
        // distance need no preset because even the shortest case carries their three bytes.
        r.MovingEnergy = -1;
        r.MotionlessDistance = -1;
        r.MotionlessEnergy = -1;
        GateEnergies e;
        const auto outcome = DecodeTargetReport(c.Engineering, c.Payload.data(),
                                                static_cast<int>(c.Payload.size()), r, e);
        EXPECT_EQ(outcome, c.Outcome) << c.Name;
        EXPECT_EQ(r.State, c.State) << c.Name;
        EXPECT_EQ(r.MovingDistance, c.MovingDistance) << c.Name;
        EXPECT_EQ(r.MovingEnergy, c.MovingEnergy) << c.Name;
        EXPECT_EQ(r.MotionlessDistance, c.MotionlessDistance) << c.Name;
        EXPECT_EQ(r.MotionlessEnergy, c.MotionlessEnergy) << c.Name;
        // The energies mean something for this outcome only, so the zeros in the other rows are
        // not compared.
        if (outcome == DECODE_ENGINEERING) {
            EXPECT_EQ(e.Moving.size(), c.MovingGates) << c.Name;
            EXPECT_EQ(e.Motionless.size(), c.MotionlessGates) << c.Name;
        }
    }
}

TEST(ReportFrameHandler, IncompletePayloadNeitherNotifiesNorLogs) {
    DebugCapture debug;
    Pipeline p;
    p.Feed(Frame(2, {1, 0x20, 0x01}));
    EXPECT_TRUE(p.Sink.Reports.empty());
    EXPECT_TRUE(debug.Lines.empty());
    // The fields that did arrive are stored even though nobody is notified: 0x20, 0x01 reads as
    // 0x0120.
    EXPECT_EQ(p.Report.State, 1);
    EXPECT_EQ(p.Report.MovingDistance, 0x120);

    // Type 1 with payload 8: notified, no energies.
    p.Feed(Frame(1, {1, 2, 0, 3, 4, 0, 5, 9}));
    // One byte beyond the basic seven is not enough for the gate counts, so the report goes out as
    // a basic one.
    ASSERT_EQ(p.Sink.Reports.size(), 1u);
    EXPECT_FALSE(p.Sink.Reports[0].Engineering);
}

TEST(ReportFrameHandler, AFloodOfReportsWritesABoundedLogWithASummary) {
    DebugCapture debug;
    Pipeline p;
    p.Handler.LimitDebugLines(5);
    Bytes burst;
    for (int i = 0; i < 200; ++i) {
        Append(burst, BasicFrame(1, 100, 50, 0, 0));
    }
    p.Feed(burst);
    // Every report still reaches the sink; only the log is held back.
    EXPECT_EQ(p.Sink.Reports.size(), 200u);
    // Five of the 200 lines are written, so 195 are held back and have to turn up in the summary.
    EXPECT_EQ(debug.Lines.size(), 5u);
    // Longer than the one-second window, so the next report opens a new one.
    MS_Sleep(1100);
    p.Feed(BasicFrame(1, 100, 50, 0, 0));
    // Five from the burst, then the summary, then the new report's own line. The summary is
    // written when the next report comes, and ahead of it.
    ASSERT_EQ(debug.Lines.size(), 7u);
    EXPECT_EQ(debug.Lines[5], "195 report lines left out in the last second\r\n");
    // rfind with position 0 looks only at the start of the line, so this checks the prefix.
    EXPECT_EQ(debug.Lines[6].rfind("State=1,", 0), 0u);
}
