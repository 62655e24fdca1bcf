// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStringList>

#include "wave/Coordinate.h"

namespace {

QStringList Texts(const CCoordinate& c) {
    QStringList texts;
    for (int i = 0; i < c.labelCount; ++i) {
        texts << c.GetLabelText(i);
    }
    return texts;
}

CCoordinate Axis(int vertical, double min, double max, int n, int decimals) {
    CCoordinate c;
    c.vertical = vertical;
    c.min = min;
    c.max = max;
    c.labelCount = n;
    c.decimals = decimals;
    return c;
}

struct Span {
    int from, to;
    bool operator==(const Span&) const = default;
};

}  // namespace

TEST(Coordinate, LabelTexts) {
    struct Case {
        int vertical;
        double min, max;
        int n, decimals;
        QStringList texts;
    };
    const std::vector<Case> cases = {
        {0, 0, 8, 7, 0, {"0", "1", "3", "4", "5", "7", "8"}},
        {0, 0, 8, 9, 0, {"0", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {1, 0, 100, 5, -1, {"100", "75", "50", "25", "0"}},
        {0, 0, 23, 7, 0, {"0", "4", "8", "12", "15", "19", "23"}},
        // Rounded before formatting: 2.5 gives "3", -2.5 gives "-3".
        {0, -2.5, 2.5, 2, 0, {"-3", "3"}},
        // Automatic decimals from the step: 0.25 -> one decimal, 0.004 -> three.
        {0, 0, 1, 5, -1, {"0.0", "0.3", "0.5", "0.8", "1.0"}},
        {0, 0, 0.012, 4, -1, {"0.000", "0.004", "0.008", "0.012"}},
        {0, -32767, 32767, 5, -1, {"-32767", "-16384", "0", "16384", "32767"}},
        {0, -1, 1, 5, 0, {"-1", "-1", "0", "1", "1"}},  // halves away from zero
        {0, -0.4, 0.4, 3, 0, {"0", "0", "0"}},          // -0.4 rounds to zero, never "-0"
        {1, 0, 2, 3, 2, {"2.00", "1.00", "0.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.join(' ').toStdString());
        EXPECT_EQ(Texts(Axis(c.vertical, c.min, c.max, c.n, c.decimals)), c.texts);
    }
}

TEST(Coordinate, DegenerateStepsStayFinite) {
    // Step 0: automatic decimals stop at ten.
    EXPECT_EQ(Axis(0, 3, 3, 3, -1).GetLabelText(1), "3.0000000000");
    // A single label has no step; it shows min and never "nan".
    EXPECT_EQ(Axis(0, 4, 9, 1, 0).GetLabelText(0), "4");
    EXPECT_EQ(Axis(1, 4, 9, 1, 0).GetLabelText(0), "4");
}

TEST(Coordinate, HorizontalCells) {
    CCoordinate c = Axis(0, 0, 8, 5, 0);
    c.rect = {50, 126, 450, 150};  // spacing 100
    const std::vector<Span> expected = {{50, 150}, {100, 200}, {200, 300}, {300, 400}, {350, 450}};
    const std::vector<Qt::Alignment> align = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter,
                                              Qt::AlignHCenter, Qt::AlignRight};
    for (int i = 0; i < 5; ++i) {
        const RECT cell = c.GetLabelCell(i);
        EXPECT_EQ((Span{cell.left, cell.right}), expected[i]) << i;
        EXPECT_EQ(cell.top, 126);
        EXPECT_EQ(cell.bottom, 150);
        EXPECT_EQ(c.GetLabelAlignment(i), align[i] | Qt::AlignTop) << i;
    }
    c.afterPlot = 0;  // a top axis hugs the plot with the bottom of its band
    EXPECT_EQ(c.GetLabelAlignment(2), Qt::AlignHCenter | Qt::AlignBottom);

    // Uneven spacing 350 / 6 = 58.33: cells are rounded at both ends.
    c.labelCount = 7;
    c.rect = {50, 126, 400, 150};
    EXPECT_EQ(c.GetLabelCell(1).left, 50 + 29);   // 0.5 * 58.33
    EXPECT_EQ(c.GetLabelCell(1).right, 50 + 88);  // 1.5 * 58.33 = 87.5 -> 88
    EXPECT_EQ(c.GetLabelCell(6).left, 50 + 292);  // 5 * 58.33
    EXPECT_EQ(c.GetLabelCell(6).right, 400);
}

TEST(Coordinate, VerticalCells) {
    CCoordinate c = Axis(1, 0, 100, 5, -1);
    c.afterPlot = 0;           // left axis: texts right-aligned against the plot
    c.rect = {0, 0, 50, 126};  // spacing 31.5
    const std::vector<Span> expected = {{0, 32}, {16, 47}, {47, 79}, {79, 110}, {95, 126}};
    const std::vector<Qt::Alignment> align = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignVCenter,
                                              Qt::AlignVCenter, Qt::AlignBottom};
    for (int i = 0; i < 5; ++i) {
        const RECT cell = c.GetLabelCell(i);
        EXPECT_EQ((Span{cell.top, cell.bottom}), expected[i]) << i;
        EXPECT_EQ(cell.left, 0);
        EXPECT_EQ(cell.right, 50);
        EXPECT_EQ(c.GetLabelAlignment(i), align[i] | Qt::AlignRight) << i;
    }
    c.afterPlot = 1;
    EXPECT_EQ(c.GetLabelAlignment(0), Qt::AlignTop | Qt::AlignLeft);
}

namespace {

// Bounding box of the non-black pixels of an image, or a null rectangle.
QRect Ink(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 60) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

QImage Draw(const CCoordinate& c, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setFont(c.font);
    p.setPen(Qt::white);
    c.DrawLabels(p);
    return image;
}

}  // namespace

TEST(Coordinate, DrawsLabelsInsideTheirCells) {
    CCoordinate c = Axis(0, 0, 8, 9, 0);
    c.font = CCoordinate::MakePointFont(9);
    c.rect = {0, 0, 400, 24};
    const QRect ink = Ink(Draw(c, {400, 40}));
    ASSERT_FALSE(ink.isNull());
    EXPECT_LE(ink.left(), 10);    // "0" at the left end
    EXPECT_GE(ink.right(), 390);  // "8" at the right end
    EXPECT_LT(ink.top(), 12);     // bottom axis: texts at the top of the band
    EXPECT_LT(ink.bottom(), 24);
}

TEST(Coordinate, LongLabelIsCutToOneLine) {
    const CCoordinate probe;
    const int lineHeight = QFontMetrics(probe.font).height();
    // Two labels sharing an 18-pixel band: far too narrow for "1000000".
    CCoordinate c = Axis(0, 1000000, 2000000, 2, 0);
    c.rect = {0, 0, 18, lineHeight * 4};
    const QImage image = Draw(c, {60, lineHeight * 4});
    const QRect ink = Ink(image);
    ASSERT_FALSE(ink.isNull());               // something is shown (the ellipsis at least)
    EXPECT_LT(ink.right(), 18);               // nothing outside the cell
    EXPECT_LT(ink.bottom(), lineHeight + 1);  // one line, no wrapping
}

// A label too long for its cell ends in an ellipsis: what is drawn is the cut text with "…", not
// the whole text clipped at the cell's edge, and not a second line.
TEST(Coordinate, TooLongLabelsEndInAnEllipsis) {
    for (int vertical : {0, 1}) {
        SCOPED_TRACE(vertical);
        CCoordinate c = Axis(vertical, 1234567, 7654321, 2, 0);
        c.font = CCoordinate::MakePointFont(9);
        const QFontMetrics metrics(c.font);
        const int width = metrics.horizontalAdvance(QStringLiteral("7654321")) * 2 / 3;
        const int height = metrics.height() * 4;
        c.rect = {0, 0, width, height};
        const QImage drawn = Draw(c, {width + 40, height});

        QImage cut(drawn.size(), QImage::Format_RGB32);
        cut.fill(Qt::black);
        QImage clipped = cut;
        {
            QPainter elided(&cut);
            QPainter whole(&clipped);
            for (QPainter* p : {&elided, &whole}) {
                p->setFont(c.font);
                p->setPen(Qt::white);
            }
            for (int i = 0; i < c.labelCount; ++i) {
                const RECT r = c.GetLabelCell(i);
                const QRect box(r.left, r.top, r.right - r.left, r.bottom - r.top);
                const int flags = static_cast<int>(c.GetLabelAlignment(i)) | Qt::TextSingleLine;
                const QString text = metrics.elidedText(c.GetLabelText(i), Qt::ElideRight, width);
                ASSERT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
                elided.drawText(box, flags, text);
                whole.drawText(box, flags, c.GetLabelText(i));
            }
        }
        EXPECT_EQ(drawn, cut);
        EXPECT_NE(drawn, clipped);
        EXPECT_LT(Ink(drawn).right(), width);
    }
}

TEST(Coordinate, SingleLabelShowsNothing) {
    for (int vertical : {0, 1}) {
        CCoordinate c = Axis(vertical, 0, 8, 1, 0);
        c.rect = {0, 0, 60, 60};
        EXPECT_TRUE(Ink(Draw(c, {60, 60})).isNull()) << vertical;
    }
}
