// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "session/TargetPresenter.h"

// Checks how a report becomes display values and when the sensibility figures become available.
// ViewOfReport is called with plain numbers and its view compared field by field, while
// CTargetPresenter is driven through Start, OnReport and Stop, carrying its figures from one run
// to the next.
TEST(TargetPresenter, ViewOfEachState) {
    struct Case {
        int32_t state;
        bool text;
        const char* movingDistance;
        int movingEnergy;
        const char* motionlessDistance;
        int motionlessEnergy;
        eLAMP_CHANGE lamp;
    };
    // Reports carry 123 cm / 45 moving and 250 cm / 33 motionless; a state shows only its pairs.
    const Case cases[] = {
        {0, true, "0.00", 0, "0.00", 0, eLAMP_CHANGE::OFF},
        {1, true, "1.23", 45, "0.00", 0, eLAMP_CHANGE::ON},
        {2, true, "0.00", 0, "2.50", 33, eLAMP_CHANGE::ON},
        {3, true, "1.23", 45, "2.50", 33, eLAMP_CHANGE::ON},
        {4, false, "0.00", 0, "0.00", 0, eLAMP_CHANGE::KEEP},  // the first state beyond 0..3
        {7, false, "0.00", 0, "0.00", 0, eLAMP_CHANGE::KEEP},
        {-1, false, "0.00", 0, "0.00", 0, eLAMP_CHANGE::KEEP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const TargetView v = ViewOfReport(c.state, 123, 45, 250, 33);
        EXPECT_EQ(v.HasText, c.text);
        EXPECT_EQ(v.MovingDistance, c.movingDistance);
        EXPECT_EQ(v.MovingEnergy, c.movingEnergy);
        EXPECT_EQ(v.MotionlessDistance, c.motionlessDistance);
        EXPECT_EQ(v.MotionlessEnergy, c.motionlessEnergy);
        EXPECT_EQ(v.Lamp, c.lamp);
    }
    // Centimetres are shown as metres with two decimals, so 5 needs a padding zero, and 65535, the
    // largest 16-bit distance, gives 655.35.
    EXPECT_EQ(ViewOfReport(1, 5, 1, 0, 0).MovingDistance, "0.05");
    EXPECT_EQ(ViewOfReport(1, 65535, 1, 0, 0).MovingDistance, "655.35");
}

TEST(TargetPresenter, SensibilityIsReadyFromTheFiftiethReportAndNotAfterAStop) {
    CTargetPresenter p;
    ReportSnapshot r;
    r.Sequence = 49;
    r.MaxMovingEnergy = 80;
    r.MaxMotionlessEnergy = 70;
    p.Start();
    p.OnReport(r);
    EXPECT_FALSE(p.SensibilityReady());
    // Reports follows the snapshot's Sequence, not the number of OnReport calls: one call has been
    // made here.
    EXPECT_EQ(p.Reports(), 49u);
    r.Sequence = 50;
    r.MaximaReady = true;
    p.OnReport(r);
    EXPECT_TRUE(p.SensibilityReady());
    EXPECT_EQ(p.MovingSensibility(), 80);
    EXPECT_EQ(p.MotionlessSensibility(), 70);
    p.Stop();
    EXPECT_FALSE(p.SensibilityReady());
    // A new start keeps the old figures until its own 50th report.
    p.Start();
    r.Sequence = 3;
    r.MaximaReady = false;
    // A maximum unlike the old 80 shows whether a report that is not ready overwrites the kept
    // figure.
    r.MaxMovingEnergy = 5;
    p.OnReport(r);
    EXPECT_FALSE(p.SensibilityReady());
    EXPECT_EQ(p.MovingSensibility(), 80);
}
