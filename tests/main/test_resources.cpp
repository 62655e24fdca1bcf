// SPDX-License-Identifier: MIT
// Resources as data: the language choice, the string table and the two templates of dialog 1000.

#include <gtest/gtest.h>

#include <set>

#include <QRegularExpression>

#include "main/ControlIds.h"
#include "main/Resources.h"

// Tests the lookup functions behind the window's texts, layout and pictures without opening a
// window. A language setting goes through MapLanguageSetting to a name, and
// ResourceLanguageFromName turns that name into one of two resource languages. The later tests
// pass that language to the string and dialog loaders and hold the English and Chinese results
// against each other or against fixed values. The tests keep no state between them, so they can
// run in any order.
TEST(Language, SettingValuesMapToLanguageNamesAndResourceLanguages) {
    struct Case {
        const wchar_t* Setting;
        const char* Name;
        eUI_LANGUAGE Language;
    };
    // The three-letter codes match in either case; other values pass through as names. A zh name
    // counts as Chinese only when a separator follows, so "zhx" falls back to English. The last
    // row has 41 characters and keeps the first 31.
    const Case cases[] = {
        {L"ENG", "en-US", UI_LANGUAGE_ENGLISH},
        {L"chs", "zh-cn", UI_LANGUAGE_CHINESE_SIMPLIFIED},
        {L"CHS", "zh-cn", UI_LANGUAGE_CHINESE_SIMPLIFIED},
        {L"Cht", "zh-tw", UI_LANGUAGE_ENGLISH},  // no Traditional Chinese resources
        {L"de-DE", "de-DE", UI_LANGUAGE_ENGLISH},
        {L"zh-Hans-CN", "zh-Hans-CN", UI_LANGUAGE_CHINESE_SIMPLIFIED},
        {L"zh_CN.UTF-8", "zh_CN.UTF-8", UI_LANGUAGE_CHINESE_SIMPLIFIED},
        {L"zhx", "zhx", UI_LANGUAGE_ENGLISH},
        {L"", "", UI_LANGUAGE_ENGLISH},
        {L"a-name-that-is-far-longer-than-thirty-one", "a-name-that-is-far-longer-than-",
         UI_LANGUAGE_ENGLISH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Name);
        EXPECT_EQ(MapLanguageSetting(c.Setting), c.Name);
        EXPECT_EQ(ResourceLanguageFromName(MapLanguageSetting(c.Setting)), c.Language);
    }
}

TEST(Resources, EveryStringIdExistsInBothLanguages) {
    // Listed by hand on purpose: a loop over the table's own ids could not notice that an entry
    // had disappeared.
    const int ids[] = {101,   10000, 10001, 10002, 10003, 10010, 10011, 10012, 10013,
                       10014, 10015, 10016, 10017, 10018, 10019, 10020, 10021, 10022,
                       10023, 10024, 10025, 10026, 10027, 10028, 10029};
    for (int id : ids) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(LoadString(id, UI_LANGUAGE_ENGLISH).isEmpty());
        EXPECT_FALSE(LoadString(id, UI_LANGUAGE_CHINESE_SIMPLIFIED).isEmpty());
    }
    // Covers ids that the fixed list above does not name, so a string added without its Chinese
    // text fails here with no edit to the test.
    for (int id : StringTableIds()) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(LoadString(id, UI_LANGUAGE_CHINESE_SIMPLIFIED).isEmpty());
    }
    EXPECT_EQ(LoadString(10021, UI_LANGUAGE_ENGLISH),
              "Firmware Revision:%1 Target Info: %2\r\nMoving Target Info:     Distance: %3m Max. "
              "Energy: %4\r\nMotionless Target Info:       Distance: %5m Max. Energy:%6");
    EXPECT_EQ(LoadString(10011, UI_LANGUAGE_CHINESE_SIMPLIFIED), QString::fromUtf8("断开设备"));
    EXPECT_TRUE(LoadString(99999).isEmpty());
}

// Texts take their arguments by position (%1, %2, ...): a printf conversion in a text would be
// undefined behaviour the day a translation gets it wrong, and a translation that drops or adds
// an argument shows a wrong value.
TEST(Resources, EveryTextTakesTheSameArgumentsInBothLanguages) {
    // Flags include the space, so a plain "100% done" is caught as "% d". "%3m" passes because m
    // is no conversion letter, while "%1d" would fail: a placeholder must not touch a letter from
    // the last set.
    const QRegularExpression printfConversion(
        QStringLiteral("%[-+ #0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|z)?[diouxXfFeEgGcsp]"));
    // Matches %1 to %99, the range QString::arg accepts. The second digit is taken greedily, so
    // "%10" is argument 10 and not argument 1 followed by a zero.
    const QRegularExpression argument(QStringLiteral("%([1-9][0-9]?)"));
    // A multiset keeps repeats but not order: a translation may move %2 before %1, but using %1
    // twice where the other text has it once is a mismatch.
    const auto arguments = [&](const QString& text) {
        std::multiset<int> found;
        for (const QRegularExpressionMatch& m : argument.globalMatch(text)) {
            found.insert(m.captured(1).toInt());
        }
        return found;
    };
    for (int id : StringTableIds()) {
        SCOPED_TRACE(id);
        const QString english = LoadString(id, UI_LANGUAGE_ENGLISH);
        const QString chinese = LoadString(id, UI_LANGUAGE_CHINESE_SIMPLIFIED);
        EXPECT_FALSE(printfConversion.match(english).hasMatch()) << english.toStdString();
        EXPECT_FALSE(printfConversion.match(chinese).hasMatch()) << chinese.toStdString();
        EXPECT_EQ(arguments(english), arguments(chinese)) << english.toStdString();
    }
}

TEST(Resources, BothTemplatesHoldEveryControlOfTheWindow) {
    const std::set<int> ids = {1154, 1155, 1158, 1159, 1160, 1161, 1162, 1163, 1164, 1165, 1167,
                               1168, 1169, 1172, 1173, 1174, 1175, 1176, 1177, 1178, 1179, 1180,
                               1181, 1182, 1183, 1184, 1190, 1191, 1192, 1193, 1194, 1195};
    for (eUI_LANGUAGE language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_CHINESE_SIMPLIFIED}) {
        SCOPED_TRACE(int(language));
        // Declared inside the loop so that the second language cannot pass on controls left from
        // the first.
        DialogTemplate t;
        QString error;
        ASSERT_TRUE(LoadDialogTemplate(IDD_MAIN_DIALOG, language, t, &error))
            << error.toStdString();
        EXPECT_EQ(t.Units, QSize(425, 254));
        EXPECT_EQ(t.FontFace, QString::fromUtf8("黑体"));
        EXPECT_EQ(t.FontPoints, 9);
        EXPECT_EQ(t.Caption, "Olvek_KestroProTool");
        std::set<int> seen;
        for (const DialogControlTemplate& c : t.Controls) {
            // Controls with a negative id may repeat and are left out of the set, but they still
            // have to fit inside the dialog.
            if (c.Id >= 0) {
                EXPECT_TRUE(seen.insert(c.Id).second) << "duplicate " << c.Id;
            }
            // Every control lies inside the dialog.
            EXPECT_TRUE(QRect(QPoint(0, 0), t.Units).contains(c.Units)) << c.Id;
        }
        // Set equality fails both for a control missing from one template and for an extra one, so
        // a new control needs its id in the list above.
        EXPECT_EQ(seen, ids);
        EXPECT_TRUE(t.Find(1163)->HasFlag("readonly"));
        EXPECT_TRUE(t.Find(1169)->HasFlag("disabled"));
    }
    DialogTemplate t;
    EXPECT_FALSE(LoadDialogTemplate(2999, UI_LANGUAGE_ENGLISH, t));
}

// Traced for 7 x 15, with x * 7 / 4 and y * 15 / 8: left 5.25 gives 5, top 5.625 gives 6, right
// edge 10.5 gives 11, bottom edge 11.25 gives 11. The size is then 11 - 5 = 6 by 11 - 6 = 5.
// Converting the size directly would give 5 by 6.
TEST(Resources, DialogUnitsConvertWithTheFontsBaseUnits) {
    // 8 x 16 pixel base units: x * 2, y * 2.
    EXPECT_EQ(DialogUnitsToPixels(QRect(210, 2, 211, 61), QSize(8, 16)), QRect(420, 4, 422, 122));
    // 7 x 15: rounded, with the right and bottom edges converted (not the size).
    EXPECT_EQ(DialogUnitsToPixels(QRect(3, 3, 3, 3), QSize(7, 15)), QRect(5, 6, 6, 5));
}

TEST(Resources, LampImagesAreOurOwnRgbaDrawings) {
    for (int id : {IDB_LAMP_GREEN, IDB_LAMP_RED}) {
        const QImage image = LoadPngImage(id);
        // Fatal, because the pixel reads below need a loaded image.
        ASSERT_FALSE(image.isNull()) << id;
        EXPECT_EQ(image.size(), QSize(356, 344));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // transparent corner
    }
    // The point is on the vertical centre line (356 / 2 = 178), a little below the middle. Only
    // the stronger channel is compared, so shades may change as long as green stays greener and
    // red redder there.
    const QColor green = LoadPngImage(IDB_LAMP_GREEN).pixelColor(178, 220);
    const QColor red = LoadPngImage(IDB_LAMP_RED).pixelColor(178, 220);
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(red.red(), red.green());
    EXPECT_FALSE(LoadPngImage(IDR_MAINFRAME).isNull());
}
