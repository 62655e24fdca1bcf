// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/RecordingAnalysis.h"
#include "analysis/ReportPicture.h"
#include "device/TimingCompanion.h"
#include "support/Files.h"
#include "support/ReportFrames.h"

using testfiles::TempDir;

namespace {

TriggerThresholds Thresholds(int moving, int still, int farthestMoving = -1, int delay = 5) {
    TriggerThresholds t;
    t.Moving.assign(9, moving);
    t.Motionless.assign(9, still);
    t.FarthestMovingGate = farthestMoving;
    t.NoOneDelay = delay;
    return t;
}

// A quiet room of 60 reports, 100 ms apart, with two onsets: report 20, moving gate 3 at 90; and
// report 40, motionless gate 5 exactly at its threshold while moving gate 8 is higher still but
// beyond the farthest moving gate.
void WriteKnownScene(const std::filesystem::path& dat, bool withCompanion) {
    CTimingCompanionWriter times;
    if (withCompanion) {
        ASSERT_TRUE(times.Open(dat));
    }
    testframes::Bytes all;
    for (int k = 0; k < 60; ++k) {
        testframes::Bytes moving(9, 10), still(9, 8);
        uint8_t state = 0;
        if (k == 20) {
            moving[3] = 90;
        }
        if (k == 40) {
            still[5] = 40;
            moving[8] = 95;
        }
        if (k >= 20 && k < 30) {
            state = 1;
        }
        if (k >= 40 && k < 50) {
            state = 2;
        }
        const auto frame = testframes::EngineeringFrame(state, state == 1 ? 262 : 0, 0,
                                                        state == 2 ? 412 : 0, 0, moving, still);
        testframes::Append(all, frame);
        if (withCompanion) {
            ASSERT_TRUE(times.Append(frame.data(), frame.size(), k * 100));
        }
    }
    testfiles::WriteFile(dat, all);
}

ReportData Analyse(const std::filesystem::path& dat, std::optional<TriggerThresholds> t,
                   std::vector<WhatIfResult> whatIfs = {}) {
    CReportCollector collector(std::move(t), std::move(whatIfs));
    std::string error;
    EXPECT_TRUE(AnalyseRecording(dat, collector, error)) << error;
    return collector.Finish();
}

bool HasText(const ReportPicture& p, const QString& text) {
    for (const PictureItem& item : p.Items) {
        if (item.What == PictureItem::Kind::Text && item.Text == text) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(TriggerAnalysis, EventsOfAKnownSceneNameTheirGatesTimesAndMargins) {
    TempDir dir;
    WriteKnownScene(dir.Path / "scene.dat", true);
    const ReportData d = Analyse(dir.Path / "scene.dat", Thresholds(50, 40, 6));
    ASSERT_TRUE(d.Timed) << d.TimingNote;
    const auto& events = d.Summary.Events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(d.Summary.Triggers, 2u);
    EXPECT_EQ(EventToJson(events[0], std::nullopt),
              "{\"report\":20,\"t_ms\":2000,\"state\":1,\"moving_distance\":262,"
              "\"motionless_distance\":0,\"gates\":[{\"gate\":3,\"kind\":\"moving\","
              "\"energy\":90,\"threshold\":50,\"margin\":40}]}");
    // At the threshold counts, with a margin of 0; moving gate 8 is beyond the farthest gate.
    EXPECT_EQ(events[1].Report, 40u);
    EXPECT_EQ(events[1].Ms, 4000);
    ASSERT_EQ(events[1].Gates.size(), 1u);
    EXPECT_TRUE(events[1].Gates[0].Motionless);
    EXPECT_EQ(events[1].Gates[0].Gate, 5);
    EXPECT_EQ(events[1].Gates[0].Margin(), 0);
    // The tallies behind summary.json: each gate's highest energy and the triggers it caused.
    EXPECT_EQ(d.Summary.Moving[8].Highest, 95);
    EXPECT_EQ(d.Summary.Moving[8].Triggers, 0u);
    EXPECT_EQ(d.Summary.Moving[3].Triggers, 1u);
    EXPECT_EQ(d.Summary.Motionless[5].Triggers, 1u);
    EXPECT_EQ(d.Summary.TriggersPerHour, std::vector<uint64_t>{2});

    // Without a farthest gate, gate 8 explains the second onset too.
    const ReportData all = Analyse(dir.Path / "scene.dat", Thresholds(50, 40));
    ASSERT_EQ(all.Summary.Events.size(), 2u);
    EXPECT_EQ(DescribeCrossings(all.Summary.Events[1].Gates),
              "moving gate 8 energy 95 >= 50 (+45), motionless gate 5 energy 40 >= 40 (+0)");
}

TEST(TriggerAnalysis, ARecordingWithoutCompanionCountsReportsInsteadOfTimes) {
    TempDir dir;
    WriteKnownScene(dir.Path / "bare.dat", false);
    ReportData d = Analyse(dir.Path / "bare.dat", std::nullopt);
    EXPECT_FALSE(d.Timed);
    EXPECT_FALSE(d.TimingNote.empty());
    ASSERT_EQ(d.Summary.Events.size(), 2u);
    EXPECT_FALSE(d.Summary.Events[1].Ms);
    EXPECT_EQ(d.Summary.Events[1].Report, 40u);
    EXPECT_TRUE(d.Summary.TriggersPerHour.empty());
    // Without thresholds the onsets are still there, with no gates named.
    EXPECT_TRUE(d.Summary.Events[0].Gates.empty());
    EXPECT_EQ(EventToJson(d.Summary.Events[1], 1'000'000),
              "{\"report\":40,\"state\":2,\"moving_distance\":0,\"motionless_distance\":412,"
              "\"gates\":[]}");

    // The picture's axis counts reports and no clock time; the page says why there are no times.
    const ReportPicture p = LayOutReport(d);
    EXPECT_TRUE(HasText(p, "report"));
    EXPECT_TRUE(HasText(p, "0"));
    for (const PictureItem& item : p.Items) {
        EXPECT_FALSE(item.Text.contains(':') && item.Text.front().isDigit())
            << item.Text.toStdString();
    }
    const std::string html = ReportHtml(d, p);
    EXPECT_NE(html.find("not known: " + d.TimingNote), std::string::npos);
    EXPECT_NE(html.find("<td>report 40</td>"), std::string::npos);

    // With times and a start, the axis is in clock time.
    WriteKnownScene(dir.Path / "timed.dat", true);
    d = Analyse(dir.Path / "timed.dat", std::nullopt);
    d.StartEpochMs = 0;
    EXPECT_TRUE(HasText(LayOutReport(d), QString::fromStdString(ClockText(0).substr(11, 8))));
}

TEST(TriggerAnalysis, WhatIfCountsThePresencesOtherThresholdsWouldHaveGiven) {
    // 30 s at 10 reports a second; moving gate 2 bursts at 2 s (90), 4 s (70), 15 s (90) and
    // 25 s (60). The module (50, 5 s delay) reported presences from 2, 15 and 25 s.
    struct Case {
        int Threshold;
        int Delay;
        uint64_t Triggers;
        uint64_t Suppressed;
    };
    const Case cases[] = {
        {50, 5, 3, 0},  // the module's own: one presence holds over the 4 s burst
        {50, 0, 4, 0},  // no delay: the 4 s burst is a presence of its own
        {65, 1, 3, 1},  // 2, 4 and 15 s; the 25 s one stays below
        {80, 5, 2, 1},  // the 70 and 60 bursts stay below
        {95, 5, 0, 3},  // nothing reaches it
    };
    CTriggerAnalysis analysis(Thresholds(50, 40));
    for (const Case& c : cases) {
        analysis.AddWhatIf(Thresholds(c.Threshold, 100, -1, c.Delay));
    }
    GateEnergies gates;
    for (int k = 0; k < 300; ++k) {
        gates.Moving.assign(9, 10);
        gates.Motionless.assign(9, 10);
        const int at = k / 10;
        if (k % 10 == 0 && (at == 2 || at == 4 || at == 15 || at == 25)) {
            gates.Moving[2] = at == 4 ? 70 : at == 25 ? 60 : 90;
        }
        AnalysedReport r;
        r.State = (at >= 2 && at < 9) || (at >= 15 && at < 20) || at >= 25 ? 1 : 0;
        r.Gates = &gates;
        r.Ms = k * 100;
        analysis.Add(r);
    }
    EXPECT_EQ(analysis.Summary().Triggers, 3u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(analysis.WhatIfTriggers(i), cases[i].Triggers) << cases[i].Threshold;
        EXPECT_EQ(analysis.WhatIfSuppressed(i), cases[i].Suppressed) << cases[i].Threshold;
    }
}

TEST(EnergyTimeline, ADayInFewColumnsKeepsEverySpikeAndOnsetInItsColumn) {
    CEnergyTimeline timeline(64);
    GateEnergies quiet{std::vector<uint16_t>(9, 5), std::vector<uint16_t>(9, 5)};
    GateEnergies spike = quiet;
    spike.Motionless[7] = 99;
    constexpr uint64_t kReports = 864'000;  // a day at 10 a second
    constexpr uint64_t kAt = 500'000;
    for (uint64_t k = 0; k < kReports; ++k) {
        timeline.Add(k == kAt ? 2 : 0, k == kAt ? &spike : &quiet, static_cast<int64_t>(k) * 100);
        if (k == kAt) {
            timeline.MarkOnset({}, {7});
        }
    }
    const auto& cols = timeline.Columns();
    ASSERT_LE(cols.size(), 64u);
    ASSERT_GT(cols.size(), 32u);
    uint64_t covered = 0;
    for (const TimelineColumn& c : cols) {
        EXPECT_EQ(c.FirstReport, covered);
        covered += c.Reports;
        const bool holds = kAt >= c.FirstReport && kAt < c.FirstReport + c.Reports;
        EXPECT_EQ(c.Motionless[7], holds ? 99 : 5) << c.FirstReport;
        EXPECT_EQ(c.State, holds ? 2 : 0);
        EXPECT_EQ(c.Onsets, holds ? 1 : 0);
        EXPECT_EQ(c.OnsetMotionlessGates, holds ? std::vector<int>{7} : std::vector<int>{});
        EXPECT_EQ(*c.FirstMs, static_cast<int64_t>(c.FirstReport) * 100);
    }
    EXPECT_EQ(covered, kReports);
}
