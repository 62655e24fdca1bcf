// SPDX-License-Identifier: MIT
// kestro-cli watch: records the module's engineering stream for hours and explains every presence
// onset by the gates whose energy reached their threshold; at the end a summary, the report and,
// for a room known to be empty, the thresholds that would have kept it quiet.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/RecordingAnalysis.h"
#include "analysis/ReportPicture.h"
#include "cli/CliCommon.h"
#include "cli/CliParams.h"
#include "config/ParameterJson.h"
#include "config/RadarParameterCommands.h"
#include "platform/common/FileUtil.h"
#include "platform/common/TimeUtil.h"
#include "session/AcquisitionSession.h"
#include "tuning/RoomLearner.h"

namespace {

// Explains each report as it is decoded (reader thread) and queues the onsets' lines for the
// main thread, which writes them.
class WatchTap : public IReportTap {
public:
    // The thresholds are fixed for the life of the tap, so parameters changed on the module during
    // a watch do not alter how its onsets are explained. The session is held by reference and must
    // outlive the tap.
    WatchTap(CAcquisitionSession& session, TriggerThresholds thresholds, int64_t startEpochMs)
        : Session(session), Analysis(std::move(thresholds)), StartEpochMs(startEpochMs) {}

    // A report without gate energies is kept from the learner but still goes to the analysis,
    // because an onset counts whether or not its cause can be shown.
    void OnReport(const TargetReport& report, const GateEnergies* gates) override {
        if (gates != nullptr) {
            Learner.Add(*gates);
        }
        // Time is counted from the start of the recording and added to StartEpochMs for display: a
        // report 90,000 ms in is shown one and a half minutes after the start.
        const auto ms = static_cast<int64_t>(MS_GetTime() - Session.RecordStartMs());
        const TriggerEvent* e = Analysis.Add(ToAnalysedReport(report, gates, ms));
        if (e == nullptr) {
            return;
        }
        std::string line =
            ClockText(StartEpochMs + ms) + " presence (state " + std::to_string(e->State) + ")";
        // HaveEnergies is tested first, since an empty gate list means "none reached its
        // threshold" only when energies came with the report.
        line += !e->HaveEnergies   ? ": no per-gate energies"
                : e->Gates.empty() ? ": no gate at or above its threshold"
                                   : ": " + DescribeCrossings(e->Gates);
        // M guards Lines alone. Analysis and Learner are used without it, so OnReport must stay on
        // a single thread.
        std::lock_guard lock(M);
        Lines.push_back({EventToJson(*e, StartEpochMs), std::move(line)});
    }

    struct Line {
        std::string Json, Text;
    };
    // Swapping the whole queue for an empty one hands each line out once and lets the caller do
    // its slow file writes without holding up the reader thread.
    std::vector<Line> Take() {
        std::lock_guard lock(M);
        return std::exchange(Lines, {});
    }
    // Filled without a lock, so it may be read only once reports have ceased; RunWatch does so
    // after session.Stop().
    CRoomLearner Learner;

private:
    CAcquisitionSession& Session;
    CTriggerAnalysis Analysis;
    const int64_t StartEpochMs;
    std::mutex M;
    std::vector<Line> Lines;
};

// Succeeds only if opening, writing and closing all do. The close counts because buffered bytes
// may reach the disk only then, and a full disk would show up there.
bool WriteText(const std::filesystem::path& path, const std::string& text) {
    COwnedFile file(path, "wb");
    return file && std::fwrite(text.data(), 1, text.size(), file.Get()) == text.size() &&
           file.Close();
}

}  // namespace

// A failure during setup returns at once. Once recording has begun, a failed output mostly just
// sets the status, so that the remaining files are still written after hours of watching.
int RunWatch(const std::string& port, int baud, const std::string& outDir, double hours, bool empty,
             int margin) {
    const std::filesystem::path dir = PathFromUtf8(outDir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The folder itself is tested, since create_directories also returns false when the folder
    // already exists.
    if (!std::filesystem::is_directory(dir, ec)) {
        std::fprintf(stderr, "kestro-cli: cannot make the folder %s%s%s\n", outDir.c_str(),
                     ec ? ": " : "", ec ? ec.message().c_str() : "");
        return kExitFailure;
    }
    CAcquisitionSession session;
    if (!OpenSessionOrReport(session, port, baud)) {
        return kExitFailure;
    }
    RadarParameterSet set;
    // Read before streaming starts: this one set supplies the live thresholds, the summary's
    // parameters and the base of the proposal.
    if (!session.RunCommand(
            [&](CRadarModule& module) { return ReadParametersOrReport(module, set); })) {
        return kExitFailure;
    }
    const std::string parametersJson = ParamsToJsonText(set);
    const TriggerThresholds thresholds = ThresholdsFromParameters(set);

    // Opened for appending, so a second watch into the same folder adds its events, whereas
    // proposal.json and summary.json are replaced.
    COwnedFile events(dir / "events.jsonl", "ab");
    if (!events) {
        std::fprintf(stderr, "kestro-cli: cannot open %s: %s\n",
                     (dir / "events.jsonl").string().c_str(), std::strerror(errno));
        return kExitFailure;
    }
    const int64_t startEpochMs = EpochMsNow();
    WatchTap tap(session, thresholds, startEpochMs);
    // Set before StartLive so that the first report is not missed. The tap is destroyed before the
    // session, so later returns must call Stop() first.
    session.SetReportTap(&tap);
    LiveOptions options;
    options.EngineeringMode = true;
    options.Reconnect = true;
    options.Record = true;
    options.RecordFolder = dir;
    const LiveStartResult started = session.StartLive(options);
    if (!started.RecordError.empty()) {
        session.Stop();
        std::fprintf(stderr, "kestro-cli: cannot create the record file in %s: %s\n",
                     outDir.c_str(), started.RecordError.c_str());
        return kExitFailure;
    }
    const std::filesystem::path record = session.RecordPath();
    std::fprintf(stderr, "kestro-cli: watching %s, recording to %s\n", port.c_str(),
                 record.string().c_str());

    int status = kExitOk;
    // Without a limit the end is the largest possible time, leaving only a stop request or a
    // session event to end the loop. With 8 hours it lies 28,800,000 ms ahead.
    const uint64_t end =
        hours > 0 ? MS_GetTime() + static_cast<uint64_t>(SpanToMilliseconds(hours * 3600).count())
                  : UINT64_MAX;
    bool done = false;
    bool eventsFailed = false;
    // Each line is flushed at once, so the events so far survive if the program is killed. After
    // the first failed write the file is left alone and the error is not repeated, but onsets
    // still go to standard error.
    auto writeEvents = [&] {
        for (const WatchTap::Line& line : tap.Take()) {
            std::fprintf(stderr, "kestro-cli: %s\n", line.Text.c_str());
            if (!eventsFailed && (std::fprintf(events.Get(), "%s\n", line.Json.c_str()) < 0 ||
                                  std::fflush(events.Get()) != 0)) {
                std::fprintf(stderr, "kestro-cli: cannot write events.jsonl: %s\n",
                             std::strerror(errno));
                eventsFailed = true;
                status = kExitFailure;
            }
        }
    };
    while (!done && !StopRequested() && MS_GetTime() < end) {
        session.WaitForEvents(50);
        for (const SessionEvent& e : session.TakeEvents()) {
            // The handler stands left of the "or" so that it runs for each remaining event even
            // when done is already true.
            done = HandleRecordingEvent(e, port, true, status) || done;
        }
        writeEvents();
    }
    session.Stop();
    // Collects the onsets queued between the last pass of the loop and the stop.
    writeEvents();
    if (!events.Close() && !eventsFailed) {
        std::fprintf(stderr, "kestro-cli: cannot write events.jsonl: %s\n", std::strerror(errno));
        status = kExitFailure;
    }

    // The proposal for an empty room, as tune makes it; its suppressed count comes from the
    // recording read again with the proposal as "what if".
    std::vector<WhatIfResult> whatIfs;
    std::string proposalJson;
    if (empty) {
        const RoomLearning learning = tap.Learner.Result();
        const std::string shortfall = LearningShortfall(learning);
        if (!shortfall.empty()) {
            std::fprintf(stderr, "kestro-cli: no proposal: %s\n", shortfall.c_str());
        } else {
            // Only the gates in use are learned and replaced: with a GateCount of 8, indexes 0 to
            // 7 change and later entries keep the values read from the module.
            const auto n = static_cast<size_t>(set.GateCount);
            RadarParameterSet proposal = set;
            const std::vector<uint16_t> moving(set.MovingSensitivity.begin(),
                                               set.MovingSensitivity.begin() + n);
            const std::vector<uint16_t> still(set.MotionlessSensitivity.begin(),
                                              set.MotionlessSensitivity.begin() + n);
            const auto m = ProposeSensitivities(learning.Moving, margin, moving);
            const auto s = ProposeSensitivities(learning.Motionless, margin, still);
            std::copy(m.begin(), m.end(), proposal.MovingSensitivity.begin());
            std::copy(s.begin(), s.end(), proposal.MotionlessSensitivity.begin());
            proposalJson = ParamsToJsonText(proposal);
            whatIfs.push_back({"the proposal", ThresholdsFromParameters(proposal), 0, 0});
        }
    }
    CReportCollector collector(thresholds, whatIfs);
    std::string error;
    // Summary and report are both built from this pass over the recording, so nothing further can
    // be written if it fails.
    if (!AnalyseRecording(record, collector, error)) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        return kExitFailure;
    }
    ReportData& data = collector.Finish();
    data.StartEpochMs = startEpochMs;
    data.ThresholdsFrom = "the module's parameters at the start";
    // Stays empty without a proposal and so also decides below whether one is printed. A non-empty
    // proposalJson means that whatIfs holds exactly one entry, which makes front() valid.
    std::optional<uint64_t> suppressed;
    if (!proposalJson.empty()) {
        suppressed = data.WhatIfs.front().Suppressed;
        if (!WriteText(dir / "proposal.json", proposalJson + "\n")) {
            std::fprintf(stderr, "kestro-cli: cannot write proposal.json\n");
            status = kExitFailure;
        }
    }
    if (!WriteText(dir / "summary.json",
                   SummaryToJson(data, parametersJson, proposalJson, suppressed))) {
        std::fprintf(stderr, "kestro-cli: cannot write summary.json\n");
        status = kExitFailure;
    }
    if (!WriteReport(data, dir / "report.html", error)) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        status = kExitFailure;
    }
    std::fprintf(stderr, "kestro-cli: %llu triggers in %llu reports\n",
                 static_cast<unsigned long long>(data.Summary.Triggers),
                 static_cast<unsigned long long>(data.Summary.Reports));
    if (suppressed) {
        std::fprintf(stderr,
                     "kestro-cli: the proposal (in proposal.json) would have suppressed %llu of "
                     "them\n",
                     static_cast<unsigned long long>(*suppressed));
        // The proposal alone goes to standard output, and messages go to standard error, so the
        // output can be piped straight into a file.
        COutput out;
        out.Write(proposalJson + "\n");
        status = out.Finish(status);
    }
    return status;
}
