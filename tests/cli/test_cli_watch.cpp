// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/SimulatedModule.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/ReportFrames.h"

using testfiles::TempDir;

namespace {

// Returns the whole file as text. A file that cannot be opened gives an empty string, which the
// JSON parser then rejects with an exception, so a missing summary fails the test that reads it.
std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parses one JSON value from each line. A blank or cut-off line makes the parser throw, so the
// events file must hold complete records only. A file that cannot be opened gives an empty list.
std::vector<nlohmann::json> ReadLines(const std::filesystem::path& p) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// Finds the recording by its extension, so the tests need not know the name the watch gave it.
// Directory order is not defined, so the folder should hold a single .dat file; with none the
// result is an empty path.
std::filesystem::path TheRecording(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".dat") {
            return entry.path();
        }
    }
    return {};
}

}  // namespace

TEST(CliWatch, AnEmptyRoomsBurstsAreExplainedAndTheProposalSilencesThem) {
    // An empty room whose moving gate 3 flickers to 90 for half a second every two seconds (the
    // scene runs four times as fast, the no-one delay of 5 s too).
    SimOptions options;
    // With TimeScale 4 a burst of 2.0 scene seconds lasts 0.5 s, the period of 8 becomes 2 s and
    // the 5 s delay becomes 1.25 s. The 1.5 s between bursts outlast the delay, so presence ends
    // each time and the next burst counts as a new onset.
    options.Room.Nobody = true;
    options.Room.Bursts = {{3, 1.0, 2.0, 90, false}};
    options.Room.BurstEvery = 8;
    options.TimeScale = 4;
    CSimulatedModule sim(options);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    TempDir dir;
    // 0.0018 hours are about 6.5 seconds, room for about three bursts. The test asks for at least
    // two events, as the start of the watch is not tied to the rhythm of the bursts.
    auto r = testproc::Run({KESTRO_CLI, "watch", "--port", sim.PortName(), "--out",
                            (dir.Path / "first").string(), "--hours", "0.0018", "--empty"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto events = ReadLines(dir.Path / "first" / "events.jsonl");
    ASSERT_GE(events.size(), 2u) << r.Err;
    for (const auto& e : events) {
        ASSERT_EQ(e["gates"].size(), 1u) << e.dump();
        EXPECT_EQ(e["gates"][0]["gate"], 3) << e.dump();
        EXPECT_EQ(e["gates"][0]["kind"], "moving");
        EXPECT_EQ(e["gates"][0]["energy"], 90);
        // The margin is the energy less the threshold: 90 - 50 = 40.
        EXPECT_EQ(e["gates"][0]["margin"], 40);
    }
    // One stderr line per onset, naming the gate.
    size_t at = 0, said = 0;
    // The search goes on one character after each match; without the step it would find the same
    // line for ever.
    while ((at = r.Err.find("moving gate 3 energy 90 >= 50 (+40)", at)) != std::string::npos) {
        ++said;
        ++at;
    }
    EXPECT_EQ(said, events.size()) << r.Err;

    const auto summary = nlohmann::json::parse(ReadText(dir.Path / "first" / "summary.json"));
    EXPECT_EQ(summary["triggers"], events.size());
    EXPECT_EQ(summary["trigger_gates"],
              nlohmann::json::parse("[{\"gate\":3,\"kind\":\"moving\",\"triggers\":" +
                                    std::to_string(events.size()) + "}]"));
    EXPECT_EQ(summary["highest_moving"][3], 90);
    // The highest energy 90 plus 10 gives 100. A burst of 90 stays below that, which is why the
    // summary counts all triggers as suppressed by the proposal.
    EXPECT_EQ(summary["proposal"]["moving_sensitivity"][3], 100);
    EXPECT_EQ(summary["suppressed_by_proposal"], events.size());
    EXPECT_EQ(nlohmann::json::parse(r.Out), summary["proposal"]);
    EXPECT_TRUE(std::filesystem::exists(dir.Path / "first" / "report.html"));

    // The proposal written, and the module's held presence let go: the same scene is quiet.
    r = testproc::Run({KESTRO_CLI, "params", "write", "--port", sim.PortName(), "--file",
                       (dir.Path / "first" / "proposal.json").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The wait of 1.5 s is longer than the scaled no-one delay of 1.25 s, so a presence still held
    // from the last burst is over before the second watch starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // 0.0012 hours are about 4.3 seconds, longer than two burst periods, so the quiet result is
    // not due to a pause between bursts.
    r = testproc::Run({KESTRO_CLI, "watch", "--port", sim.PortName(), "--out",
                       (dir.Path / "second").string(), "--hours", "0.0012"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(ReadLines(dir.Path / "second" / "events.jsonl").empty()) << r.Err;
    const auto quiet = nlohmann::json::parse(ReadText(dir.Path / "second" / "summary.json"));
    EXPECT_EQ(quiet["triggers"], 0);
    EXPECT_EQ(quiet["highest_moving"][3], 90);  // the bursts were there all the same

    // report finds the watch's summary beside the recording: thresholds and clock times.
    const auto record = TheRecording(dir.Path / "first");
    r = testproc::Run(
        {KESTRO_CLI, "report", record.string(), "--out", (dir.Path / "first.svg").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string svg = ReadText(dir.Path / "first.svg");
    EXPECT_NE(svg.find(">threshold</text>"), std::string::npos);
    EXPECT_EQ(svg.find("thresholds not known"), std::string::npos);
    // The report works out the triggers from the recording and must arrive at the number of events
    // the watch wrote down while it ran.
    EXPECT_EQ(nlohmann::json::parse(r.Out)["triggers"], events.size());
}

TEST(CliReport, WritesEachFormatFromABareRecordingAndCountsWhatIf) {
    TempDir dir;
    // Four bursts of moving gate 1 (70, 90, 70, 90) 20 reports apart; each one a presence.
    testframes::Bytes stream;
    for (int k = 0; k < 100; ++k) {
        testframes::Bytes moving(4, 10), still(4, 10);
        // True for reports 5, 25, 45 and 65; the limit of 85 drops a fifth burst. Of these, 5 and
        // 45 leave a remainder of 5 when divided by 40 and get 70, while 25 and 65 get 90.
        const bool burst = k % 20 == 5 && k < 85;
        if (burst) {
            moving[1] = static_cast<uint8_t>(k % 40 == 5 ? 70 : 90);
        }
        // Presence is reported for five reports from the start of each burst, for example 25 to
        // 29, and then drops, so each burst makes a separate trigger.
        const uint8_t state = k % 20 >= 5 && k % 20 < 10 && k < 85 ? 1 : 0;
        testframes::Append(stream,
                           testframes::EngineeringFrame(state, 112, 0, 0, 0, moving, still));
    }
    testfiles::WriteFile(dir.Path / "night.dat", stream);
    // A threshold of 80 lies between the two burst heights: the bursts of 90 still trigger and
    // those of 70 do not, which gives the 2 and 2 expected below. The delay of 0 keeps one
    // presence from running into the next.
    std::ofstream(dir.Path / "high.json")
        << R"({"moving_sensitivity":[80,80,80,80],"motionless_sensitivity":[80,80,80,80],)"
           R"("no_one_delay":0})";

    auto r = testproc::Run({KESTRO_CLI, "report", (dir.Path / "night.dat").string(), "--params",
                            (dir.Path / "high.json").string(), "--out",
                            (dir.Path / "night.html").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "{\"reports\":100,\"triggers\":4,\"what_if_triggers\":2,\"what_if_suppressed\":2}\n");
    const std::string html = ReadText(dir.Path / "night.html");
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The first web address in the page must be the SVG namespace, which is only a name. Together
    // with the check for scripts this keeps the report a single file that can be read offline.
    EXPECT_EQ(html.find("http://"), html.find("http://www.w3.org/2000/svg"));
    EXPECT_NE(html.find("moving gate 1 energy 90 &gt;= 80 (+10)"), std::string::npos);
    // A bare recording has no clock times, so the trigger is placed by its report number, counted
    // from 0: report 25 is the first burst of 90.
    EXPECT_NE(html.find("<td>report 25</td>"), std::string::npos);

    r = testproc::Run({KESTRO_CLI, "report", (dir.Path / "night.dat").string(), "--out",
                       (dir.Path / "night.png").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto png = testfiles::ReadAll(dir.Path / "night.png");
    ASSERT_GT(png.size(), 8u);
    // A PNG file begins with the byte 0x89 followed by the letters PNG, so the comparison starts
    // at the second byte.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

    // A name that is none of the formats is a usage error; a missing recording a failure.
    r = testproc::Run({KESTRO_CLI, "report", (dir.Path / "night.dat").string(), "--out",
                       (dir.Path / "night.txt").string()});
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    r = testproc::Run({KESTRO_CLI, "report", (dir.Path / "none.dat").string(), "--out",
                       (dir.Path / "none.png").string()});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    // A failed report must not leave an output file behind that could be taken for a finished one.
    EXPECT_FALSE(std::filesystem::exists(dir.Path / "none.png"));
}
