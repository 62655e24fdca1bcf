// SPDX-License-Identifier: MIT
#pragma once

// What the window shows of the reports, without the window: the target text's fields and the
// lamp for a report, and the "current target sensibility" (the maxima of the last 50 reports)
// with the readiness of Apply. The window formats the fields with its language's texts.

#include <cstdint>
#include <string>

#include "session/AcquisitionSession.h"

enum class eLAMP_CHANGE { OFF, ON, KEEP };

struct TargetView {
    // False for a state outside 0..3: the text is emptied and the lamp keeps its state.
    bool HasText = true;
    int State = 0;                        // 0 none, 1 moving, 2 motionless, 3 both
    std::string MovingDistance = "0.00";  // metres, two decimals
    int MovingEnergy = 0;
    std::string MotionlessDistance = "0.00";
    int MotionlessEnergy = 0;
    eLAMP_CHANGE Lamp = eLAMP_CHANGE::OFF;
};

// The fields of one report (distances in centimetres).
TargetView ViewOfReport(int32_t state, int32_t movingDistance, int32_t movingEnergy,
                        int32_t motionlessDistance, int32_t motionlessEnergy);
TargetView ViewOfReport(const ReportSnapshot& report);

class CTargetPresenter {
public:
    // A new acquisition: Apply is not ready until its 50th report; the fields keep the values of
    // the previous one until then.
    void Start();
    // Stopped, or the link lost: Apply has nothing current to take, and no report stands.
    void Stop();
    // The last report no longer describes the room (the link came back, reports stopped
    // coming): until the next one there is nothing to show.
    void ReportGone() { Standing = false; }

    // A report handed over by the session.
    TargetView OnReport(const ReportSnapshot& report);

    uint64_t Reports() const { return Counter; }
    // A report of the running acquisition stands: the lamp and the text may show it. False
    // before the first report, after a stop and while the link is away.
    bool ReportStands() const { return Standing; }
    bool SensibilityReady() const { return Ready; }
    // The sensibility fields' values (meaningful once ready).
    int MovingSensibility() const { return Moving; }
    int MotionlessSensibility() const { return Motionless; }

private:
    uint64_t Counter = 0;
    bool Ready = false;
    bool Standing = false;
    int Moving = 0;
    int Motionless = 0;
};
