// SPDX-License-Identifier: MIT
// kestro-cli report: a recording drawn and explained as one HTML page, a PNG or an SVG, and how
// many triggers other thresholds would have given on it.

#include <QGuiApplication>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis/RecordingAnalysis.h"
#include "analysis/ReportPicture.h"
#include "cli/CliCommon.h"
#include "platform/common/FileUtil.h"

namespace {

// The watch's summary beside the recording, when it is the summary of this recording: its start
// time and the parameters the module had.
void ReadWatchSummary(const std::filesystem::path& record, std::optional<int64_t>& startEpochMs,
                      std::string& parametersJson) {
    // Works out of what lies in the recording's own folder. Both outputs are left as they came on
    // each early return, so the caller passes them in empty. The error text stays local, because a
    // summary is optional and a report can be made without one.
    const std::filesystem::path summary = record.parent_path() / "summary.json";
    std::string text, error;
    bool refused = false;
    if (!ReadSmallInputFile(summary.string(), kMaxInputFileBytes, text, error, refused)) {
        return;
    }
    const auto j = nlohmann::json::parse(text, nullptr, false);
    // The source name must equal the recording's file name without its folder. A summary.json in
    // the same folder that names another recording is passed over, as its start time and
    // parameters would be wrong here.
    if (j.is_discarded() || !j.is_object() || j.value("source", "") != record.filename().string()) {
        return;
    }
    if (!ReadSummaryJson(text, startEpochMs, parametersJson, error)) {
        // A failed read may have filled one of the two outputs already, so both are emptied and
        // the caller sees either a whole summary or none.
        startEpochMs.reset();
        parametersJson.clear();
    }
}

// Text needs fonts, and fonts a QGuiApplication; the offscreen platform needs no display.
std::unique_ptr<QGuiApplication> MakeHeadlessGui() {
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static rather than locals that end with this call. The names are writable arrays because
    // argv holds char*, not const char*.
    static int argc = 3;
    static char name[] = "kestro-cli";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

// The output name is checked first, so a wrong one costs no analysis. Then thresholds are chosen,
// from paramsFile or else from the summary, the recording is analysed, the report is written, and
// one JSON line of counts is printed. Messages for people go to stderr, apart from that line.
int RunReport(const std::string& file, const std::string& paramsFile, const std::string& out) {
    const std::filesystem::path record = PathFromUtf8(file);
    const std::filesystem::path target = PathFromUtf8(out);
    std::string ext = target.extension().string();
    for (char& c : ext) {
        // std::tolower is undefined for negative values other than EOF, and a plain char can be
        // negative for non-ASCII bytes, hence the cast through unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (ext != ".html" && ext != ".htm" && ext != ".png" && ext != ".svg") {
        std::fprintf(stderr, "kestro-cli: --out names a .html, .png or .svg file: %s\n",
                     out.c_str());
        return kExitUsage;
    }
    std::optional<int64_t> startEpochMs;
    std::string summaryParameters;
    ReadWatchSummary(record, startEpochMs, summaryParameters);

    std::optional<TriggerThresholds> thresholds;
    std::string from;
    std::vector<WhatIfResult> whatIfs;
    std::string error;
    if (!paramsFile.empty()) {
        std::string text;
        bool refused = false;
        if (!ReadSmallInputFile(paramsFile, kMaxInputFileBytes, text, error, refused)) {
            std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
            // An input that was refused counts as wrong usage; any other read error is a plain
            // failure.
            return refused ? kExitUsage : kExitFailure;
        }
        TriggerThresholds t;
        if (!ThresholdsFromJsonText(text, t, error)) {
            std::fprintf(stderr, "kestro-cli: %s: %s\n", paramsFile.c_str(), error.c_str());
            return kExitUsage;
        }
        thresholds = t;
        from = paramsFile;
        // Only a parameter file given by the user adds a what-if entry, with both counts starting
        // at 0. Thresholds from the summary are passed to the collector without one.
        whatIfs.push_back({paramsFile, t, 0, 0});
    } else if (!summaryParameters.empty()) {
        TriggerThresholds t;
        // Summary parameters that do not parse are no error: thresholds stays empty and the report
        // is made without them.
        if (ThresholdsFromJsonText(summaryParameters, t, error)) {
            thresholds = t;
            from = "summary.json (the module's parameters at the start)";
        }
    }

    CReportCollector collector(thresholds, whatIfs);
    if (!AnalyseRecording(record, collector, error)) {
        // A stop also makes the analysis return false, so it is looked at before the error is
        // printed as a failure.
        if (StopSignal() != 0) {
            EndAsStopped();
        }
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        return kExitFailure;
    }
    // data is a reference, so the source of the thresholds and the start time set below are part
    // of what WriteReport gets.
    ReportData& data = collector.Finish();
    data.ThresholdsFrom = from;
    if (data.Timed) {
        data.StartEpochMs = startEpochMs;
        if (!data.StartEpochMs) {
            // Without a watch's summary the file's last change is the recording's end.
            std::error_code ec;
            const auto written = std::filesystem::last_write_time(record, ec);
            if (!ec && data.Summary.LastMs) {
                const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::file_clock::to_sys(written).time_since_epoch());
                // LastMs counts from the start of the recording, so taking it from the end gives
                // the start: a file last changed at 1,000,000 ms with LastMs 60,000 began at
                // 940,000.
                data.StartEpochMs = sinceEpoch.count() - *data.Summary.LastMs;
            }
        }
    } else if (!data.TimingNote.empty()) {
        std::fprintf(stderr, "kestro-cli: no times (%s): the axis counts reports\n",
                     data.TimingNote.c_str());
    }

    std::unique_ptr<QGuiApplication> gui;
    // Qt allows one application object per process, so one is made only when none exists. gui is
    // declared outside the block to keep it alive through WriteReport.
    if (ext == ".png" && QGuiApplication::instance() == nullptr) {
        gui = MakeHeadlessGui();
    }
    if (!WriteReport(data, target, error)) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        return kExitFailure;
    }
    nlohmann::ordered_json line;
    line["reports"] = data.Summary.Reports;
    line["triggers"] = data.Summary.Triggers;
    if (!data.WhatIfs.empty()) {
        // The message below names paramsFile, which fits because the only what-if entry handed to
        // the collector came from that file.
        line["what_if_triggers"] = data.WhatIfs.front().Triggers;
        line["what_if_suppressed"] = data.WhatIfs.front().Suppressed;
        std::fprintf(stderr,
                     "kestro-cli: %llu triggers recorded; the thresholds of %s would have given "
                     "%llu (%llu of the recorded ones not)\n",
                     static_cast<unsigned long long>(data.Summary.Triggers), paramsFile.c_str(),
                     static_cast<unsigned long long>(data.WhatIfs.front().Triggers),
                     static_cast<unsigned long long>(data.WhatIfs.front().Suppressed));
    }
    COutput output;
    output.Write(line.dump() + "\n");
    return output.Finish();
}
