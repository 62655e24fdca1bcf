// SPDX-License-Identifier: MIT
// The dialog builder: factories by id before factories by kind, template geometry and names, and
// a required control that the template lacks stopping the start with its id.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "main/DialogBuilder.h"

TEST(DialogBuilder, IdFactoriesComeBeforeKindFactoriesAndEveryControlIsPlacedAndNamed) {
    QWidget dialog;
    CDialogBuilder builder(2000, &dialog);
    int byKind = 0;
    builder.OnKind(QStringLiteral("button"), [&](const DialogControlTemplate& c, QWidget* parent) {
        ++byKind;
        return new QPushButton(c.Text, parent);
    });
    const DialogControlTemplate* confirm = builder.Template().Find(1);
    ASSERT_NE(confirm, nullptr);
    builder.OnId(1, [](const DialogControlTemplate&, QWidget* parent) {
        return new QLabel(QStringLiteral("by id"), parent);
    });
    const auto items = builder.Build({1});

    auto* confirmWidget = qobject_cast<QLabel*>(items.at(1));
    ASSERT_NE(confirmWidget, nullptr);
    EXPECT_EQ(confirmWidget->text(), "by id");
    EXPECT_EQ(confirmWidget->objectName(), "IDC_1");
    EXPECT_EQ(confirmWidget->geometry(), builder.ToPixels(confirm->Units));
    EXPECT_EQ(byKind, 4);  // the template's other four buttons
    EXPECT_EQ(dialog.windowTitle(), builder.Template().Caption);
}

TEST(DialogBuilderDeathTest, ARequiredControlTheTemplateLacksStopsTheStartWithItsId) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QWidget dialog;
            CDialogBuilder builder(2000, &dialog);
            builder.Build({1, 9999});
        },
        "lacks control 9999");
}
