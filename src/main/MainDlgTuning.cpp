// SPDX-License-Identifier: MIT
// Learning an empty room from the sensitivity dialog: the stream it needs, the proposals it hands
// back to the dialog and the learned curves on the charts.

#include <algorithm>

#include "main/OlvekKestroProToolDlg.h"
#include "wave/WaveWnd.h"

namespace {
enum eTUNING_STRING : int {
    IDS_LEARN_NEEDS_ENGINEERING = 10057,
    IDS_LEARN_NEEDS_CONNECTION = 10058,
    IDS_LEARN_STREAM_WITHOUT_GATES = 10065,
};
}  // namespace

// The dialog is built on the first request and kept, so a later request reopens the same one. Its
// font is taken from the sensitivity dialog once, at creation.
void COlvekKestroProToolDlg::OnLearnEmptyRoom(intptr_t) {
    if (!LearnDlg) {
        LearnDlg = std::make_unique<CLearnRoomDlg>(*this, &SensitivityDlg);
        LearnDlg->setFont(SensitivityDlg.font());
    }
    LearnDlg->Open();
}

// Turns the controller's obstacle into words. An empty string means that learning may start, and
// BeginLearning tests for just that, so each obstacle needs a text that loads non-empty.
QString COlvekKestroProToolDlg::LearningRefusal() const {
    switch (Control.WhyNoLearning(IsChecked(IDC_CHECK_ENGINEERING))) {
        case LearningObstacle::None:
            break;
        case LearningObstacle::StreamWithoutGates:
            return LoadString(IDS_LEARN_STREAM_WITHOUT_GATES);
        case LearningObstacle::NeedsConnection:
            return LoadString(IDS_LEARN_NEEDS_CONNECTION);
        case LearningObstacle::NeedsEngineering:
            return LoadString(IDS_LEARN_NEEDS_ENGINEERING);
    }
    return {};
}

// Null tells the caller that learning was refused. The session's learning begins before the stream
// is started, so that it is already under way when the first report arrives. IsRunning is asked
// again after OnStart because the start can fail; a stream that was already running is not marked
// as started here.
const CRoomLearner* COlvekKestroProToolDlg::BeginLearning() {
    if (!LearningRefusal().isEmpty()) {
        return nullptr;
    }
    Session->BeginLearning();
    if (!Control.IsRunning()) {
        OnStart();
        LearningStartedStream = Control.IsRunning();
    }
    return &Session->Learner();
}

void COlvekKestroProToolDlg::EndLearning() {
    Session->EndLearning();
    // OnStart also stops a running stream, so calling it with nothing running would start one. The
    // operator may have stopped the stream or gone over to a replay meanwhile, and neither is to
    // be touched.
    if (LearningStartedStream && Control.IsRunning() && !Control.IsReplay()) {
        OnStart();  // the stream the learning started ends with it
    }
    LearningStartedStream = false;
}

void COlvekKestroProToolDlg::OnRoomLearned(const RoomLearning& learning, int margin) {
    // Proposals only for the gates the reports covered and the window has; the others keep
    // what the list shows.
    auto proposals = [&](const std::vector<GateLearning>& learned,
                         const std::vector<uint16_t>& current) {
        // With 9 learned gates and a GateCount of 8, n is 8 and the first 8 current values go in.
        // The current list must hold at least n entries, which LoadSettings ensures by padding it
        // to GateCount.
        const size_t n = std::min(learned.size(), static_cast<size_t>(Params.GateCount));
        std::vector<uint16_t> out(current.begin(), current.begin() + static_cast<long>(n));
        return ProposeSensitivities(learned, margin, out);
    };
    SensitivityDlg.ShowProposals(proposals(learning.Moving, Params.MovingSensitivity),
                                 proposals(learning.Motionless, Params.MotionlessSensitivity));
    ParamState.MarkSensitivitiesPending();
    ShowParameterState();

    auto curve = [](const std::vector<GateLearning>& learned) {
        std::vector<int16_t> out;
        for (const GateLearning& g : learned) {
            out.push_back(static_cast<int16_t>(g.Highest));
        }
        return out;
    };
    // Unlike the proposals, the curves keep each learned gate, even beyond GateCount. They are
    // stored before the charts are set up again.
    LearnedMoving = curve(learning.Moving);
    LearnedMotionless = curve(learning.Motionless);
    SetUpCharts();
}

QString COlvekKestroProToolDlg::LearningInterruption() const {
    return Control.IsLinkDown() ? LoadString(IDS_LINK_LOST).arg(LossWords(Control.LinkLoss()))
                                : QString();
}

std::vector<int16_t> COlvekKestroProToolDlg::LearnedCurve(bool moving) const {
    return moving ? LearnedMoving : LearnedMotionless;
}

// Empties the stored curves without redrawing the charts.
void COlvekKestroProToolDlg::ClearLearnedCurves() {
    LearnedMoving.clear();
    LearnedMotionless.clear();
}
