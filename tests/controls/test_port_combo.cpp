// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QTest>

#include "controls/PortComboBox.h"

// Two adapters whose names share their beginning: the closed box must show what differs.
TEST(PortComboBox, TheClosedBoxShowsTheEndThatTellsPortsApartAndTheWholeNameAsTooltip) {
    QWidget window;
    auto* combo = new CPortComboBox(&window);
    // At 90 pixels neither name fits, so the closed box has to shorten both.
    combo->setGeometry(10, 10, 90, 26);
    combo->addItem("/dev/ttyUSB0  (usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0)");
    combo->addItem("/dev/ttyUSB1  (usb-FTDI_FT232R_USB_UART_B20K5678-if00-port0)");
    combo->setItemData(1, "FT232R USB UART", Qt::ToolTipRole);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    combo->setCurrentIndex(0);
    const QString first = combo->DisplayedText();
    const QImage firstShot = combo->grab().toImage();
    combo->setCurrentIndex(1);
    const QString second = combo->DisplayedText();
    // Only the end is compared, because the beginning may be cut, depending on the font.
    EXPECT_TRUE(first.endsWith("ttyUSB0")) << first.toStdString();
    EXPECT_TRUE(second.endsWith("ttyUSB1")) << second.toStdString();
    EXPECT_NE(combo->grab().toImage(), firstShot);  // the two closed boxes look different
    // The tooltip follows the current item: its whole name, then on a new line the tooltip text
    // stored with the item.
    EXPECT_EQ(combo->toolTip(),
              "/dev/ttyUSB1  (usb-FTDI_FT232R_USB_UART_B20K5678-if00-port0)\nFT232R USB UART");

    // The open list shows whole names.
    combo->showPopup();
    // The list has to grow beyond the narrow box for this, since a name is wider than 90 pixels.
    EXPECT_GE(combo->view()->width(),
              combo->view()->fontMetrics().horizontalAdvance(combo->itemText(1)));
    combo->hidePopup();
}

// Shortening goes in steps: the whole text if it fits, then the text without the part in brackets,
// then only its end behind an ellipsis. A width equal to the text's advance counts as fitting in
// this function.
TEST(PortComboBox, ClosedTextKeepsWhatFitsAndCutsTheBeginningOfWhatDoesNot) {
    const QFontMetrics metrics(QFont("Sans Serif", 9));
    const QString pts = "/dev/pts/3";
    EXPECT_EQ(CPortComboBox::ClosedText(pts, metrics, metrics.horizontalAdvance(pts)), pts);
    const QString withStable = "/dev/ttyACM0  (usb-Kestro_Radar_0001-if00)";
    EXPECT_EQ(CPortComboBox::ClosedText(withStable, metrics, 1000), withStable);
    EXPECT_EQ(
        CPortComboBox::ClosedText(withStable, metrics, metrics.horizontalAdvance("/dev/ttyACM0")),
        "/dev/ttyACM0");
    const QString cut =
        CPortComboBox::ClosedText(withStable, metrics, metrics.horizontalAdvance("/dev/tty"));
    EXPECT_TRUE(cut.startsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith("0")) << cut.toStdString();
    // The ellipsis counts towards the width too.
    EXPECT_LE(metrics.horizontalAdvance(cut), metrics.horizontalAdvance("/dev/tty"));
}

// A name exactly as wide as the edit field does not fit: the style draws a pixel in from each side
// and clips at the field, so it is shortened rather than losing its last digit.
TEST(PortComboBox, ANameAsWideAsTheEditFieldIsShortenedNotClipped) {
    QWidget window;
    auto* combo = new CPortComboBox(&window);
    const QString name = "/dev/pts/10";
    combo->addItem(name);
    combo->setGeometry(10, 10, 120, 26);
    // Asks the style afresh on each call, since the box is resized in between. The options
    // describe a framed box that is not editable.
    const auto field = [combo] {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = true;
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                              QStyle::SC_ComboBoxEditField, combo);
    };
    const int advance = combo->fontMetrics().horizontalAdvance(name);
    // Changes the box by the difference between name and field. With a field of 95 in a box of 120
    // and a name 70 wide, the box becomes 120 + 70 - 95 = 95 and the field 70.
    combo->resize(combo->width() + advance - field().width(), combo->height());
    ASSERT_EQ(field().width(), advance);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString shown = combo->DisplayedText();
    EXPECT_NE(shown, name);
    EXPECT_TRUE(shown.endsWith("10")) << shown.toStdString();
    // The 2 stands for the pixel lost on each side.
    EXPECT_LE(combo->fontMetrics().horizontalAdvance(shown), field().width() - 2);
}

// Where there is room for more than the kernel name, the closed box keeps it and the end of the
// stable name (serial number and interface) whole, cutting the beginning the adapters share; a
// stable name alone keeps its beginning and its end.
TEST(PortComboBox, ClosedTextCutsTheMiddleAndKeepsTheSerialEndWhole) {
    const QFontMetrics metrics(QFont("Sans Serif", 9));
    struct Case {
        QString text;
        QString start, end;  // what the shown text begins and ends with
    };
    const std::vector<Case> cases = {
        {"/dev/ttyUSB0  (usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0)", "/dev/ttyUSB0  (",
         "A10K1234-if00-port0)"},
        {"/dev/ttyUSB1  (usb-FTDI_FT232R_USB_UART_B20K5678-if00-port0)", "/dev/ttyUSB1  (",
         "B20K5678-if00-port0)"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "/dev/",
         "A10K1234-if00-port0"},
    };
    for (const Case& c : cases) {
        const int width = metrics.horizontalAdvance(c.start + c.end) + 40;
        ASSERT_LT(width, metrics.horizontalAdvance(c.text));
        const QString shown = CPortComboBox::ClosedText(c.text, metrics, width);
        EXPECT_TRUE(shown.startsWith(c.start)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.end)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), width);
    }
}

// The open list shows each port's description on a line of its own under its name.
TEST(PortComboBox, TheOpenListShowsDescriptionsUnderTheNames) {
    QWidget window;
    auto* combo = new CPortComboBox(&window);
    combo->setGeometry(10, 10, 120, 26);
    combo->addItem("/dev/ttyUSB0");
    combo->setItemData(0, "FT232R USB UART, serial A10K1234", Qt::ToolTipRole);
    combo->addItem("/dev/pts/4");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const QRect described = view->visualRect(combo->model()->index(0, 0));
    const QRect plain = view->visualRect(combo->model()->index(1, 0));
    EXPECT_GE(described.height(), plain.height() + view->fontMetrics().height());
    EXPECT_GE(view->width(),
              view->fontMetrics().horizontalAdvance("FT232R USB UART, serial A10K1234"));
    // The second line is drawn: the described row has ink below its first line.
    const QImage shot = view->viewport()->grab().toImage();
    const QColor base = shot.pixelColor(described.right() - 2, described.bottom() - 1);
    bool ink = false;
    for (int y = described.top() + view->fontMetrics().height() + 1; y < described.bottom(); ++y) {
        for (int x = described.left() + 2; x < described.left() + 60 && !ink; ++x) {
            ink = shot.pixelColor(x, y) != base;
        }
    }
    EXPECT_TRUE(ink);
    combo->hidePopup();
}
