// SPDX-License-Identifier: MIT
// kestro-cli tune: learns an empty room's per-gate energies and proposes sensitivities.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/CliCommon.h"
#include "cli/CliParams.h"
#include "cli/CliTune.h"
#include "config/RadarParameterCommands.h"
#include "platform/common/TimeUtil.h"
#include "session/AcquisitionSession.h"
#include "tuning/RoomLearner.h"

namespace {

// Every engineering report the session decodes goes to the learner (reader thread).
class LearningTap : public IReportTap {
public:
    // Only a reference is kept, so the learner must outlive the tap.
    explicit LearningTap(CRoomLearner& learner) : Learner(learner) {}
    void OnReport(const TargetReport&, const GateEnergies* gates) override {
        // gates is null for a report that brings no gate energies; there is nothing to learn from
        // it.
        if (gates != nullptr) {
            Learner.Add(*gates, MS_GetTime());
        }
    }

private:
    CRoomLearner& Learner;
};

// A right-aligned number, or "-" when there is none.
std::string Cell(int width, std::optional<int> value) {
    const std::string text = value ? std::to_string(*value) : "-";
    // Pads on the left, so Cell(5, 42) is three spaces and 42. Text wider than the column is kept
    // whole. The size is compared first because the subtraction is unsigned and would wrap to a
    // huge count.
    return std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, ' ') +
           text;
}

// One side (moving or motionless) of a table row: frames, highest, p99, [current], proposal.
std::string Side(const std::vector<GateLearning>& learned, size_t gate, int margin,
                 const std::vector<uint16_t>* current) {
    // Each value starts empty and prints as "-", so a gate without frames still fills its columns.
    std::optional<int> frames, highest, p99, now, proposal;
    if (gate < learned.size() && learned[gate].Frames > 0) {
        const GateLearning& g = learned[gate];
        // The count is 64 bits wide and the cell takes an int, so it is capped instead of wrapping
        // to a negative number.
        frames = static_cast<int>(std::min<uint64_t>(g.Frames, INT32_MAX));
        highest = g.Highest;
        p99 = g.Percentile99;
        proposal = ProposeSensitivity(g, margin);
    }
    if (current != nullptr && gate < current->size()) {
        now = (*current)[gate];
        if (!proposal) {
            proposal = now;  // never covered: kept
        }
    }
    // The widths add up to 30, or 38 with the current column (8 + 8 + 5 + 8 + 9). PrintTable's
    // headings use the same numbers, so a width changed here must change there too.
    return Cell(8, frames) + Cell(8, highest) + Cell(5, p99) +
           (current != nullptr ? Cell(8, now) : std::string()) + Cell(9, proposal);
}

// The per-gate table on standard error; current holds the module's values when known.
void PrintTable(const RoomLearning& learning, int margin, size_t gates,
                const std::vector<uint16_t>* currentMoving,
                const std::vector<uint16_t>* currentStill) {
    std::fprintf(stderr, "kestro-cli: learned from %llu engineering reports",
                 static_cast<unsigned long long>(learning.Frames));
    if (learning.CoveredMs) {
        std::fprintf(stderr, " over %.1f s", static_cast<double>(*learning.CoveredMs) / 1000.0);
    }
    std::fprintf(stderr, ", margin %d\n", margin);
    // currentMoving alone decides whether both sides get the extra heading, so the two current
    // lists must be given together or both be null. The word has a leading space to make it eight
    // characters wide, like its cells.
    const char* now = currentMoving != nullptr ? " current" : "";
    std::fprintf(stderr, "%4s  %-*s |  %s\n", "", currentMoving ? 38 : 30, "moving", "motionless");
    std::fprintf(stderr, "gate  %8s%8s%5s%s%9s |  %8s%8s%5s%s%9s\n", "frames", "highest", "p99",
                 now, "proposal", "frames", "highest", "p99", now, "proposal");
    for (size_t g = 0; g < gates; ++g) {
        std::fprintf(stderr, "%4zu  %s |  %s\n", g,
                     Side(learning.Moving, g, margin, currentMoving).c_str(),
                     Side(learning.Motionless, g, margin, currentStill).c_str());
    }
}

}  // namespace

// Learns from a recording instead of a module. With no module to ask there are no current values,
// so the table goes without that column and the JSON holds only the two sensitivity lists, not a
// full parameter set.
int RunTuneFromFile(const std::string& file, int margin) {
    CRoomLearner learner;
    std::string error;
    std::string timing;
    // The interrupt flag is passed in so that a read that would not end by itself can be stopped.
    const bool read = LearnFromRecording(file, learner, error, &timing, &gInterrupted);
    // Stopped (a FIFO waiting for its writer, an endless input): nothing is learned or proposed.
    if (StopSignal() != 0) {
        EndAsStopped();
    }
    if (!read) {
        std::fprintf(stderr, "kestro-cli: %s\n", error.c_str());
        return kExitFailure;
    }
    RoomLearning learning = learner.Result();
    // An empty text means enough was learned; otherwise it says what is lacking, and no proposal
    // is printed.
    const std::string shortfall = LearningShortfall(learning);
    if (!shortfall.empty()) {
        std::fprintf(stderr, "kestro-cli: %s: %s\n", file.c_str(), shortfall.c_str());
        return kExitFailure;
    }
    // A module has at most 24 gates; longer lists cannot come from one and would not load.
    for (auto* list : {&learning.Moving, &learning.Motionless}) {
        if (list->size() > static_cast<size_t>(RadarMaxGateCount)) {
            std::fprintf(stderr, "kestro-cli: %s: reports name %zu gates; only the first %d kept\n",
                         file.c_str(), list->size(), RadarMaxGateCount);
            list->resize(RadarMaxGateCount);
        }
    }
    if (!timing.empty()) {
        std::fprintf(stderr, "kestro-cli: time covered not known: %s\n", timing.c_str());
    }
    // The two lists can differ in length; the longer one sets the number of rows, and Side fills
    // the shorter with "-".
    PrintTable(learning, margin, std::max(learning.Moving.size(), learning.Motionless.size()),
               nullptr, nullptr);
    auto proposals = [&](const std::vector<GateLearning>& learned) {
        std::vector<int> out;
        for (const GateLearning& g : learned) {
            out.push_back(ProposeSensitivity(g, margin));
        }
        return out;
    };
    nlohmann::ordered_json j;
    j["moving_sensitivity"] = proposals(learning.Moving);
    j["motionless_sensitivity"] = proposals(learning.Motionless);
    COutput out;
    out.Write(j.dump() + "\n");
    return out.Finish();
}

// Reads the module's parameters, learns for the given time, prints the full set with the proposed
// sensitivities, and with apply writes it and reads it back. The parameters are read first because
// they supply the values kept for gates that were not covered and everything in the set besides
// the sensitivities.
int RunTuneLive(const std::string& port, int baud, double seconds, int margin, bool apply) {
    CAcquisitionSession session;
    if (!OpenSessionOrReport(session, port, baud)) {
        return kExitFailure;
    }
    RadarParameterSet set;
    if (!session.RunCommand(
            [&](CRadarModule& module) { return ReadParametersOrReport(module, set); })) {
        return kExitFailure;
    }
    CRoomLearner learner;
    LearningTap tap(learner);
    // The session gets a pointer to tap, which is declared later and so destroyed earlier. Every
    // way out after StartLive passes session.Stop() first; keep it so when adding a return to the
    // loop.
    session.SetReportTap(&tap);
    LiveOptions options;
    // Gate energies come only with engineering reports, so without this mode the tap would have
    // nothing to pass on.
    options.EngineeringMode = true;
    std::fprintf(stderr, "kestro-cli: learning the empty room for %g s on %s\n", seconds,
                 port.c_str());
    session.StartLive(options);
    // The time counts from the start of live mode, so 60 seconds end 60000 ms after this line,
    // whether or not reports arrive.
    const uint64_t end = MS_GetTime() + static_cast<uint64_t>(SpanToMilliseconds(seconds).count());
    std::string lost;
    while (lost.empty() && !StopRequested() && MS_GetTime() < end) {
        // Short waits let the loop look at the stop request and the end time again when no event
        // comes.
        session.WaitForEvents(50);
        for (const SessionEvent& e : session.TakeEvents()) {
            if (e.What == SessionEvent::Kind::LinkLost) {
                // An empty lost means the line still stands, both in the loop condition and after
                // it, so a loss that brings no text is given one.
                lost = e.Text.empty() ? std::string("the line closed") : e.Text;
            }
        }
    }
    // The learner is fed on the reader thread, so its result is taken only after this stop.
    session.Stop();
    if (!lost.empty()) {
        // Part of a room is no room: nothing is proposed from what came before the loss.
        std::fprintf(stderr, "kestro-cli: the module on %s went away while learning: %s\n",
                     port.c_str(), lost.c_str());
        return kExitFailure;
    }
    if (StopRequested()) {
        // An interrupted learning is incomplete: nothing is proposed or written.
        std::fprintf(stderr, "kestro-cli: interrupted; nothing proposed or written\n");
        EndAsStopped();
    }
    const RoomLearning learning = learner.Result();
    const std::string shortfall = LearningShortfall(learning);
    if (!shortfall.empty()) {
        std::fprintf(stderr, "kestro-cli: %s in %g s from %s\n", shortfall.c_str(), seconds,
                     port.c_str());
        return kExitFailure;
    }
    // Only the first GateCount entries of the sensitivity arrays are in use. The count must not
    // exceed the arrays' size, as begin() + n is not checked.
    const auto n = static_cast<size_t>(set.GateCount);
    const std::vector<uint16_t> currentMoving(set.MovingSensitivity.begin(),
                                              set.MovingSensitivity.begin() + n);
    const std::vector<uint16_t> currentStill(set.MotionlessSensitivity.begin(),
                                             set.MotionlessSensitivity.begin() + n);
    PrintTable(learning, margin, n, &currentMoving, &currentStill);
    const auto moving = ProposeSensitivities(learning.Moving, margin, currentMoving);
    const auto still = ProposeSensitivities(learning.Motionless, margin, currentStill);
    // Overwrites only as many entries as were proposed; the rest of set stays as read from the
    // module. The proposal must not be longer than the array.
    std::copy(moving.begin(), moving.end(), set.MovingSensitivity.begin());
    std::copy(still.begin(), still.end(), set.MotionlessSensitivity.begin());
    // The proposal is printed before anything is written, so a failed write loses no learning.
    COutput out;
    out.Write(ParamsToJsonText(set) + "\n");
    // Without apply the run ends here. With it, a proposal that could not be printed is not
    // written to the module either.
    if (const int status = out.Finish(); status != kExitOk || !apply) {
        return status;
    }
    RadarWriteResult written;
    session.RunCommand([&](CRadarModule& module) {
        // The result is kept outside the lambda, so that a failure can be described after
        // RunCommand returns.
        written = WriteRadarParameters(module, set);
        return written.Ok();
    });
    if (!written) {
        std::fprintf(stderr, "kestro-cli: writing the proposed parameters failed: %s\n",
                     DescribeWriteResult(written).c_str());
        return kExitFailure;
    }
    RadarParameterSet back;
    if (!session.RunCommand(
            [&](CRadarModule& module) { return ReadParametersOrReport(module, back); })) {
        return kExitFailure;
    }
    // Both sets are compared as JSON text, so the check covers exactly what ParamsToJsonText
    // prints. Success is reported only when the module returns what was sent.
    if (ParamsToJsonText(back) != ParamsToJsonText(set)) {
        std::fprintf(stderr,
                     "kestro-cli: the module reads back other parameters than written: %s\n",
                     ParamsToJsonText(back).c_str());
        return kExitFailure;
    }
    std::fprintf(stderr, "kestro-cli: written and read back\n");
    return kExitOk;
}
