// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "PtyClient.h"
#include "device/TimingCompanion.h"
#include "sim/SimPlayback.h"
#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/ReportFrames.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testfiles::TempDir;
using testfiles::WriteFile;

namespace {

// A recording of six frames, delivered in stretches as a live read would: two frames in one
// stretch, noise before a frame, a frame split across two stretches.
struct Recording {
    // The whole frames in stream order, without the noise; tests compare what they receive with
    // these bytes.
    std::vector<Bytes> Frames;
    std::vector<int64_t> FrameMs;  // the time of the stretch holding each frame's last byte
    fs::path Dat;

    // Builds the frames, writes them to dat and, if asked, writes the timing companion next to it.
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    explicit Recording(const fs::path& dat, bool withCompanion = true) : Dat(dat) {
        for (uint8_t k = 0; k < 6; ++k) {
            // k goes into the values so that the frames differ and a swapped or repeated one is
            // noticed.
            Frames.push_back(
                testframes::BasicFrame(k % 4, static_cast<uint16_t>(100 + k), k, 0, 0));
        }
        // Must be replaced before the stretches are built, since they copy the bytes out of
        // Frames.
        Frames[3] = testframes::EngineeringFrame(3, 1, 2, 3, 4, {5, 6, 7}, {8, 9});
        // Contains a lone 0xF4, the first byte of a report header, so the reader has to recover
        // from a false start.
        const Bytes noise = {0x00, 0xF4, 0x11};
        const Bytes& f4 = Frames[4];
        const Bytes half(f4.begin(), f4.begin() + 7);
        const Bytes rest(f4.begin() + 7, f4.end());
        const std::vector<std::pair<Bytes, int64_t>> stretches = {
            {Frames[0], 0},
            {Cat({Frames[1], Frames[2]}), 100},
            {Cat({noise, Frames[3]}), 300},
            {half, 320},
            {rest, 350},
            {Frames[5], 600},
        };
        // Frames 1 and 2 share a stretch and so both get 100. Frame 4 starts at 320 but is
        // complete only at 350.
        FrameMs = {0, 100, 100, 300, 350, 600};
        Bytes all;
        for (const auto& [bytes, ms] : stretches) {
            testframes::Append(all, bytes);
        }
        WriteFile(dat, all);
        if (withCompanion) {
            CTimingCompanionWriter writer;
            EXPECT_TRUE(writer.Open(dat.string()));
            // One Append per stretch, not per frame: the companion knows when bytes arrived, and
            // the frame times have to be derived from that.
            for (const auto& [bytes, ms] : stretches) {
                writer.Append(bytes.data(), bytes.size(), ms);
            }
        }
    }

    static Bytes Cat(std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) {
            testframes::Append(out, p);
        }
        return out;
    }
};

// Cuts a frame out of the buffer it was found in; f.Offset means nothing in another buffer. A
// basic frame with 7 payload bytes gives 7 + 14 = 21.
Bytes FrameBytes(const Bytes& received, const ReportFrame& f) {
    const size_t length = f.Payload.size() + 14;  // header, L, type, AA, payload, 55, x, trailer
    return Bytes(received.begin() + static_cast<long>(f.Offset),
                 received.begin() + static_cast<long>(f.Offset + length));
}

// Reads frames, noting when each one was first seen.
std::vector<Clock::time_point> ReadFrames(CPtyClient& client, size_t count, size_t from = 0) {
    std::vector<Clock::time_point> seen;
    client.ReadUntil(
        [&](const Bytes& r) {
            // The whole buffer is searched again on each call, so a frame split over two reads is
            // counted once it is complete. Frames that arrive together get nearly the same time.
            // The result can hold more than count entries, or fewer after a timeout, so callers
            // check its size.
            const size_t have = FindReports(r, from).size();
            while (seen.size() < have) {
                seen.push_back(Clock::now());
            }
            return have >= count;
        },
        20000);
    return seen;
}

}  // namespace

TEST(SimPlayback, CutsTheFramesAReceiverWouldTake) {
    const Bytes a = testframes::BasicFrame(1, 2, 3, 4, 5);
    const Bytes broken = testframes::Frame(2, {1, 2, 3, 4, 5, 6, 7}, 0xAA, 0x55, false);
    Bytes s = {0xF4, 0xF3};  // noise that starts like a header
    testframes::Append(s, a);
    testframes::Append(s, broken);
    // A good frame straight after the broken one shows that dropping a frame does not cost its
    // successor.
    testframes::Append(s, a);
    testframes::Append(s, Bytes(a.begin(), a.end() - 3));  // the recording stops mid-frame
    const auto frames = CutSimReportFrames(s);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Begin, 2u);
    EXPECT_EQ(frames[0].End, 2 + a.size());
    // Positions count bytes of the raw stream, so the noise and the broken frame still take up
    // their space.
    EXPECT_EQ(frames[1].Begin, 2 + a.size() + broken.size());
}

TEST(SimPlayback, FramesAreDueWhenTheirLastByteArrived) {
    TempDir dir;
    Recording rec(dir.Path / "r.dat");
    SimPlayback play;
    std::string error;
    // The rate of 100 must have no effect here: it would put frame 1 at 10 ms, while the companion
    // says 100.
    ASSERT_TRUE(play.Load(rec.Dat.string(), 100, error)) << error;
    EXPECT_TRUE(play.Timed) << play.Note;
    ASSERT_EQ(play.Frames.size(), rec.Frames.size());
    for (size_t k = 0; k < rec.Frames.size(); ++k) {
        EXPECT_EQ(play.Frames[k].Ms, rec.FrameMs[k]) << "frame " << k;
        EXPECT_EQ(Bytes(play.Bytes.begin() + static_cast<long>(play.Frames[k].Begin),
                        play.Bytes.begin() + static_cast<long>(play.Frames[k].End)),
                  rec.Frames[k]);
    }

    // Without a companion, or with one of another file: the rate spaces the frames.
    TempDir other;
    Recording bare(other.Path / "bare.dat", false);
    ASSERT_TRUE(play.Load(bare.Dat.string(), 40, error)) << error;
    EXPECT_FALSE(play.Timed);
    EXPECT_FALSE(play.Note.empty());
    ASSERT_EQ(play.Frames.size(), 6u);
    // At 40 frames a second they are 25 ms apart, so frame 5 is due at 5 * 25 = 200 ms.
    EXPECT_EQ(play.Frames[5].Ms, 200);
    // The companion of rec now lies beside a file with the same frames in reverse order and
    // without the noise. Loading still succeeds, but falls back to the rate and says why in Note.
    fs::copy_file(rec.Dat.string() + ".times", bare.Dat.string() + ".times");
    WriteFile(bare.Dat, Recording::Cat({rec.Frames[5], rec.Frames[4], rec.Frames[3], rec.Frames[2],
                                        rec.Frames[1], rec.Frames[0]}));
    ASSERT_TRUE(play.Load(bare.Dat.string(), 40, error)) << error;
    EXPECT_FALSE(play.Timed);
    EXPECT_NE(play.Note.find("does not match"), std::string::npos) << play.Note;

    // Unlike a missing companion, a missing recording is an error, and the message has to name the
    // file.
    EXPECT_FALSE(play.Load((dir.Path / "missing.dat").string(), 40, error));
    EXPECT_NE(error.find("missing.dat"), std::string::npos);
}

TEST(SimPlayback, ModuleSendsTheRecordingAtItsPaceAndPausesInConfigurationMode) {
    TempDir dir;
    Recording rec(dir.Path / "r.dat");
    for (const double speed : {1.0, 4.0}) {
        SimOptions o;
        o.PlayFile = rec.Dat.string();
        o.PlaySpeed = speed;
        CSimulatedModule module(o);
        // Taken before Start, so the module's own clock cannot have begun earlier and the lower
        // bound below holds.
        const auto started = Clock::now();
        ASSERT_TRUE(module.Start()) << module.LastError();
        CPtyClient client(module.PortName());
        ASSERT_TRUE(client.IsOpen());
        EXPECT_TRUE(module.PlayNote().empty()) << module.PlayNote();

        // Wait for the second frame, then hold the stream in configuration mode for a while.
        auto seen = ReadFrames(client, 2);
        ASSERT_GE(seen.size(), 2u);
        AckFrame enabled;
        ASSERT_TRUE(client.Send(0x00FF, {0x01, 0x00}));
        ASSERT_TRUE(client.NextAck(enabled));
        // At speed 4 the whole recording lasts 600 / 4 = 150 ms, so a stream that was not paused
        // would show its remaining frames in this stretch.
        client.Drain(150);
        const AckFrame ended = client.Exchange(0x00FE);
        ASSERT_EQ(ended.Word, 0x01FE);
        // Only the bytes between the two acks count; reports sent before the enable ack are
        // allowed.
        EXPECT_TRUE(FindReports(client.Received, enabled.End, ended.Offset).empty())
            << "a report in configuration mode";

        // Counts from the start of the buffer, so entry k belongs to recorded frame k. Frames that
        // are already there are stamped now, which can only make them later.
        const auto later = ReadFrames(client, rec.Frames.size());
        ASSERT_EQ(later.size(), rec.Frames.size());  // the module stops at the end
        const auto frames = FindReports(client.Received);
        ASSERT_EQ(frames.size(), rec.Frames.size());
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(FrameBytes(client.Received, frames[k]), rec.Frames[k]) << "frame " << k;
            // Never ahead of the recording (a loaded machine may only make it later).
            const auto due = std::chrono::milliseconds(
                static_cast<int64_t>(static_cast<double>(rec.FrameMs[k]) / speed));
            // For example, frame 4 at speed 4 is due after 350 / 4 = 87 ms, cut to whole
            // milliseconds.
            EXPECT_GE(later[k] - started, due) << "frame " << k << " at speed " << speed;
        }
        // Without PlayLoop nothing may follow the sixth frame.
        client.Drain(50);
        EXPECT_EQ(FindReports(client.Received).size(), rec.Frames.size()) << "played past the end";
    }
}

TEST(SimPlayback, AHugeGapOrATinySpeedHoldsTheNextFrameBack) {
    struct Case {
        const char* name;
        int64_t secondMs;
        double speed;
    };
    // A gap of thousands of years, and a speed that stretches 100 ms beyond the clock's range.
    const Case cases[] = {{"huge gap", 4'000'000'000'000'000, 1.0}, {"tiny speed", 100, 1e-12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path dat = dir.Path / "r.dat";
        const Bytes first = testframes::BasicFrame(1, 100, 50, 0, 0);
        const Bytes second = testframes::BasicFrame(2, 0, 0, 200, 60);
        WriteFile(dat, Recording::Cat({first, second}));
        {
            // The inner block ends the writer's life before the module opens the recording.
            CTimingCompanionWriter writer;
            ASSERT_TRUE(writer.Open(dat.string()));
            writer.Append(first.data(), first.size(), 0);
            writer.Append(second.data(), second.size(), c.secondMs);
        }
        SimOptions o;
        o.PlayFile = dat.string();
        o.PlaySpeed = c.speed;
        CSimulatedModule module(o);
        ASSERT_TRUE(module.Start()) << module.LastError();
        CPtyClient client(module.PortName());
        // The first frame is due at 0 ms, which no speed can move, so it arrives at once in both
        // cases.
        ASSERT_EQ(ReadFrames(client, 1).size(), 1u);
        // The second frame is far off: it must not come at once, as a wrapped schedule sends it.
        client.Drain(300);
        EXPECT_EQ(FindReports(client.Received).size(), 1u);
    }
}

TEST(SimPlayback, LoopStartsAgainAtTheEnd) {
    TempDir dir;
    Recording rec(dir.Path / "r.dat");
    SimOptions o;
    o.PlayFile = rec.Dat.string();
    o.PlayLoop = true;
    o.PlaySpeed = 0;  // at once
    o.ReportRateHz = 100;
    CSimulatedModule module(o);
    ASSERT_TRUE(module.Start()) << module.LastError();
    CPtyClient client(module.PortName());
    // Two full passes and one more frame: 2 * 6 + 1 = 13. The last one shows that the second pass
    // wraps as well.
    const auto seen = ReadFrames(client, 2 * rec.Frames.size() + 1);
    ASSERT_GE(seen.size(), 2 * rec.Frames.size() + 1);
    const auto frames = FindReports(client.Received);
    for (size_t k = 0; k < seen.size(); ++k) {
        // Index 12 must equal recorded frame 12 % 6 = 0, so the loop neither skips nor repeats a
        // frame at the seam.
        EXPECT_EQ(FrameBytes(client.Received, frames[k]), rec.Frames[k % rec.Frames.size()])
            << "frame " << k;
    }
}
