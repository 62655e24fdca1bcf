// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>

#include "controls/ColorStatic.h"

namespace {

// The background the box paints by default. The corner pixel is compared with it exactly, and the
// text threshold is derived from it.
const QColor kSlate(0x2A, 0x32, 0x3C);

// Whether a pixel row holds anything brighter than the background (white text).
bool RowHasText(const QImage& image, int y) {
    for (int x = 0; x < image.width(); ++x) {
        // The background's lightness is (60 + 42) / 2 = 51, so a pixel counts as text above 91.
        // The margin of 40 lets faint edge smoothing pass as background.
        if (image.pixelColor(x, y).lightness() > kSlate.lightness() + 40) {
            return true;
        }
    }
    return false;
}

TEST(ColorStatic, ThreeLinesAreSpacedEvenly) {
    CColorStatic box;
    box.resize(320, 120);
    box.SetSkin(nullptr, 14);
    box.setText("Firmware: V1.02.22062416\r\nMoving gate: 3, energy: 276\r\nStill gate: 5");
    const auto lines = box.LayoutLines();
    ASSERT_EQ(lines.size(), 3u);
    const double H = 120;
    double S = 0;
    for (const QRectF& r : lines) {
        S += r.height();
    }
    const double g = (H - S) / 4;
    EXPECT_GT(g, 0);
    EXPECT_NEAR(lines[0].top(), g, 1e-3);
    EXPECT_NEAR(lines[1].top() - lines[0].bottom(), g, 1e-3);
    EXPECT_NEAR(lines[2].top() - lines[1].bottom(), g, 1e-3);
    EXPECT_NEAR(H - lines[2].bottom(), g, 1e-3);

    // The paint follows the layout: white text inside the lines, bare background in the gaps.
    const QImage image = box.grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 1, 0), kSlate);
    for (int i = 0; i < 3; ++i) {
        // Layout coordinates serve directly as image rows, which holds while the grabbed image has
        // one pixel per widget unit.
        const int middle = static_cast<int>(lines[i].center().y());
        EXPECT_TRUE(RowHasText(image, middle)) << "line " << i;
        const int gapRow = static_cast<int>(lines[i].top() - g / 2);
        EXPECT_FALSE(RowHasText(image, gapRow)) << "gap above line " << i;
    }
    EXPECT_FALSE(RowHasText(image, static_cast<int>(lines[2].bottom() + g / 2)));
}

TEST(ColorStatic, SplittingDropsTheCarriageReturn) {
    EXPECT_EQ(CColorStatic::SplitLines("a\r\nb\nc"), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(CColorStatic::SplitLines("one"), std::vector<QString>{"one"});
    // Empty text gives no line at all, not one empty line, whereas a blank line between two others
    // is kept and takes up its place in the layout.
    EXPECT_TRUE(CColorStatic::SplitLines("").empty());
    // A final line break ends the last line and adds none.
    EXPECT_EQ(CColorStatic::SplitLines("a\r\nb\r\nc\r\n"), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(CColorStatic::SplitLines("a\n\nc"), (std::vector<QString>{"a", "", "c"}));
}

// A line too wide for the box is not wrapped into an extra, uneven line: the text gets a font
// small enough for its widest line, and keeps a margin from the box's borders.
TEST(ColorStatic, LinesStayWholeAndKeepClearOfTheBorders) {
    CColorStatic box;
    box.resize(220, 70);
    box.SetSkin(nullptr, 9);
    box.setText(
        "Firmware Revision:V1.02.22062416 Target Info: Moving & Motionless\r\n"
        "Moving Target Info: Distance: 1.23m\r\nMotionless Target Info: Distance: 0.00m");
    const auto lines = box.LayoutLines();
    ASSERT_EQ(lines.size(), 3u);
    const QRect inner = box.EffectiveTextRect();
    const int margin = inner.left();
    EXPECT_GT(margin, 0);
    // QRect::right() is the last column inside the rectangle, hence the - 1. With a margin of 6,
    // the inner columns run from 6 to 213 in a box 220 wide, and 220 - 213 - 1 = 6.
    EXPECT_EQ(box.width() - inner.right() - 1, margin);
    const QFontMetricsF metrics(box.LayoutFont());
    // The shrinking shows only in the layout font. The widget's own font keeps its size, so the
    // widths below must be measured with the layout font.
    EXPECT_LT(box.LayoutFont().pixelSize(), QFontInfo(box.font()).pixelSize());
    for (const QString& line : CColorStatic::SplitLines(box.text())) {
        EXPECT_LE(metrics.horizontalAdvance(line), inner.width()) << line.toStdString();
    }
    // The three lines have one height, and no text is drawn in the margins.
    EXPECT_DOUBLE_EQ(lines[0].height(), lines[2].height());
    const QImage image = box.grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        // The columns are the outermost left one, the last of the left margin and the first of the
        // right margin, which comes just after inner.right().
        for (int x : {0, margin - 1, image.width() - margin}) {
            EXPECT_LE(image.pixelColor(x, y).lightness(), kSlate.lightness() + 40) << x << "," << y;
        }
    }
}

TEST(ColorStatic, OneLineIsCentredAndEmptyTextPaintsOnlyTheBackground) {
    CColorStatic box;
    box.resize(200, 60);
    box.SetSkin(nullptr, 9);
    EXPECT_TRUE(box.text().isEmpty());
    EXPECT_TRUE(box.LayoutLines().empty());
    const QImage blank = box.grab().toImage();
    for (int y = 0; y < blank.height(); ++y) {
        EXPECT_FALSE(RowHasText(blank, y)) << y;
    }

    box.setText("Nobody");
    const auto lines = box.LayoutLines();
    ASSERT_EQ(lines.size(), 1u);
    // With one line the space above it equals the space below it, the same rule as for several
    // lines with only two gaps.
    EXPECT_NEAR(lines[0].top(), 60 - lines[0].bottom(), 1e-3);
}

TEST(ColorStatic, TooManyLinesOverlapEvenly) {
    CColorStatic box;
    box.resize(200, 20);
    box.SetSkin(nullptr, 12);
    box.setText("1\n2\n3\n4");
    const auto lines = box.LayoutLines();
    ASSERT_EQ(lines.size(), 4u);
    const double gap = lines[1].top() - lines[0].bottom();
    EXPECT_LT(gap, 0);
    EXPECT_NEAR(lines[2].top() - lines[1].bottom(), gap, 1e-3);
    EXPECT_NEAR(lines[0].top(), gap, 1e-3);
}

TEST(ColorStatic, PictureReplacesTheBackground) {
    kimg::Bitmap* picture = Gdiplus_CreateColorBmp(4, 4, 0xFF00FF00);
    CColorStatic box;
    box.resize(50, 30);
    box.SetSkin(picture, 9);
    // The bitmap is deleted before the box paints, so the box must not need the caller's bitmap
    // once SetSkin has returned. The sampled pixel lies far outside a 4 by 4 picture in the
    // corner, so the picture also has to cover the whole box.
    Gdiplus_DeleteBitmap(picture);
    EXPECT_EQ(box.grab().toImage().pixelColor(25, 15), QColor(0, 255, 0));
}

}  // namespace

// A box that painted before shows exactly what a fresh one shows after its text, colour, size or
// font change: nothing kept from the earlier paints may survive a change. A paint redraws only the
// lines that changed, so some changes follow an earlier state the box alone was painted in.
TEST(ColorStatic, RepaintAfterAChangeMatchesAFreshBox) {
    using Apply = void (*)(CColorStatic&);
    struct Change {
        const char* Name;
        // Plain function pointers suffice because the lambdas capture nothing. The same change can
        // thus be applied to the used box and to the fresh one.
        Apply Change;
        Apply Earlier = nullptr;  // painted by the box alone before the change, when set
    };
    const Change changes[] = {
        {"one line's text", [](CColorStatic& b) { b.setText("Firmware: V1\nMoving: 2.50 m\nC"); }},
        {"line count", [](CColorStatic& b) { b.setText("Firmware: V1\nMoving: 1.25 m"); }},
        {"a line too wide for the font",
         [](CColorStatic& b) {
             // One line that is too wide shrinks the font of the whole text, so the unchanged
             // first and last lines must be redrawn as well.
             b.setText("Firmware: V1\nMoving: 1.25 m, and far more words than the box holds\nC");
         }},
        {"first and last lines",
         [](CColorStatic& b) { b.setText("Firmware: V2\nMoving: 1.25 m\nD"); }},
        {"a line emptied", [](CColorStatic& b) { b.setText("Firmware: V1\n\nC"); }},
        {"tall and deep glyphs",
         [](CColorStatic& b) {
             b.setText("Firmware: V1\n\u00C5\u00C9\u00CE gjpq\n\u56FA\u4EF6 \u00C7y");
         }},
        {"tall glyphs, then plain ones",
         [](CColorStatic& b) { b.setText("Firmware: V1\nMoving: 1.25 m\nC y"); },
         [](CColorStatic& b) {
             // Accents and descenders reach further than plain letters. Their ink from this
             // earlier paint must be gone once the plain text replaces it.
             b.setText("\u00C5\u00C9 gjpq|\n\u00C5\u00C9\u00CE gjpq\n\u00C7y");
         }},
        {"a middle line between lines packed closer than their glyphs",
         [](CColorStatic& b) {
             // Three lines in a height of 24 lie so close that redrawing the middle one touches
             // its neighbours. The earlier state uses the same size and the same outer lines, so
             // only the middle text differs between the two paints.
             b.resize(320, 24);
             b.setText("gjpq gjpq gjpq\n|\u00C5 2.50 gjpq|\n\u00C5\u00C9\u00CE \u00C5\u00C9\u00CE");
         },
         [](CColorStatic& b) {
             b.resize(320, 24);
             b.setText("gjpq gjpq gjpq\nMoving: 1.25 m\n\u00C5\u00C9\u00CE \u00C5\u00C9\u00CE");
         }},
        {"too wide, then fitting again",
         [](CColorStatic& b) { b.setText("Firmware: V1\nMoving: 1.25 m\nD"); },
         [](CColorStatic& b) {
             // The earlier paint uses a shrunken font, and the change must bring back the full
             // size. The change ends in D rather than C because its result also has to differ from
             // the starting image.
             b.setText("Firmware: V1\nMoving: 1.25 m, and far more words than the box holds\nC");
         }},
        {"a line shown before",
         [](CColorStatic& b) { b.setText("Firmware: V1\nMoving: 1.25 m\nE"); },
         [](CColorStatic& b) { b.setText("Firmware: V1\nMoving: 2.50 m\nD"); }},
        {"a line shown before, in a bold font",
         [](CColorStatic& b) {
             // The middle and last lines were painted in the starting state in the regular font,
             // then replaced. Anything kept for them by text alone would come back here in the
             // wrong weight.
             QFont bold = b.font();
             bold.setBold(true);
             b.setFont(bold);
             b.setText("Firmware: V1\nMoving: 1.25 m\nC");
         },
         [](CColorStatic& b) { b.setText("Firmware: V1\nMoving: 2.50 m\nD"); }},
        {"background", [](CColorStatic& b) { b.SetBkColor(0x102030); }},
        {"text colour", [](CColorStatic& b) { b.SetTextColor(0x00FFFF); }},
        {"bold, the same height",
         [](CColorStatic& b) {
             QFont bold = b.font();
             bold.setBold(true);
             b.setFont(bold);
         }},
        {"size", [](CColorStatic& b) { b.resize(260, 100); }},
        {"font", [](CColorStatic& b) { b.SetSkin(nullptr, 11); }},
    };
    // Both boxes begin from this state, so a difference in the final images can only come from
    // what the used box painted before.
    const auto start = [](CColorStatic& b) {
        b.resize(320, 120);
        b.SetSkin(nullptr, 14);
        b.setText("Firmware: V1\nMoving: 1.25 m\nC");
    };
    for (const Change& change : changes) {
        CColorStatic box;
        start(box);
        // This paint also gives the box something to keep from the starting state. Without it the
        // entries that have no earlier state would compare two unpainted boxes.
        const QImage before = box.Render();
        if (change.Earlier != nullptr) {
            change.Earlier(box);
            // The image is dropped; the call matters only for what it leaves behind in the box.
            box.Render();
        }
        change.Change(box);
        // A change that leaves the text empty gets the starting text again, in the same way for
        // both boxes, so that there are lines to compare.
        if (box.text().isEmpty()) {
            box.setText("Firmware: V1\nMoving: 1.25 m\nC");
        }
        const QImage after = box.Render();

        CColorStatic fresh;
        start(fresh);
        // The earlier state is left out on purpose: the fresh box paints once, after the change,
        // and so has nothing to reuse.
        change.Change(fresh);
        if (fresh.text().isEmpty()) {
            fresh.setText("Firmware: V1\nMoving: 1.25 m\nC");
        }
        EXPECT_EQ(after, fresh.Render()) << change.Name;
        // This guards the comparison above: a change with no visible effect would make both boxes
        // agree without testing anything.
        EXPECT_NE(after, before) << change.Name;
    }
}
