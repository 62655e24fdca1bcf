// SPDX-License-Identifier: MIT
#include "session/TargetPresenter.h"

#include <charconv>

namespace {

// Whatever the process locale: a point, two decimals.
std::string Metres(int32_t centimetres) {
    char text[32];
    // The longest result, "-21474836.48", fits the buffer, so the conversion cannot run out of
    // room. No terminator is written; r.ptr marks the end. 123 gives "1.23".
    const auto r =
        std::to_chars(text, text + sizeof text, centimetres / 100.0, std::chars_format::fixed, 2);
    return std::string(text, r.ptr);
}

}  // namespace

TargetView ViewOfReport(int32_t state, int32_t movingDistance, int32_t movingEnergy,
                        int32_t motionlessDistance, int32_t motionlessEnergy) {
    TargetView v;
    v.State = state;
    const bool moving = state == TARGET_STATE_MOVING || state == TARGET_STATE_BOTH;
    const bool still = state == TARGET_STATE_MOTIONLESS || state == TARGET_STATE_BOTH;
    // Leaves before the lamp is chosen below; the distances and energies stay at their defaults.
    if (state < TARGET_STATE_NONE || state > TARGET_STATE_BOTH) {
        v.HasText = false;
        v.Lamp = eLAMP_CHANGE::KEEP;
        return v;
    }
    // Only the parts the state names are filled: for state 1 the motionless fields stay "0.00" and
    // 0, whatever the report carries there.
    if (moving) {
        v.MovingDistance = Metres(movingDistance);
        v.MovingEnergy = movingEnergy;
    }
    if (still) {
        v.MotionlessDistance = Metres(motionlessDistance);
        v.MotionlessEnergy = motionlessEnergy;
    }
    v.Lamp = state == TARGET_STATE_NONE ? eLAMP_CHANGE::OFF : eLAMP_CHANGE::ON;
    return v;
}

TargetView ViewOfReport(const ReportSnapshot& r) {
    return ViewOfReport(r.State, r.MovingDistance, r.MovingEnergy, r.MotionlessDistance,
                        r.MotionlessEnergy);
}

void CTargetPresenter::Start() {
    // Moving and Motionless are deliberately left out, since the fields go on showing them until
    // new maxima arrive.
    Counter = 0;
    Ready = false;
    Standing = false;
}

void CTargetPresenter::Stop() {
    Ready = false;
    Standing = false;
}

TargetView CTargetPresenter::OnReport(const ReportSnapshot& report) {
    // The session counts every report, also those merged into this one.
    Counter = report.Sequence;
    Standing = true;
    // Until the maxima are ready the earlier figures stay. Ready is not cleared here, only by
    // Start and Stop.
    if (report.MaximaReady) {
        Moving = report.MaxMovingEnergy;
        Motionless = report.MaxMotionlessEnergy;
        Ready = true;
    }
    return ViewOfReport(report);
}
