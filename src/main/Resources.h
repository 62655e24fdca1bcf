// SPDX-License-Identifier: MIT
#pragma once

// The program's resources as data: dialog templates per language, the string table by id, icon 128
// and the lamp images 191 / 192, all compiled in from res/resources.qrc.

#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

enum eUI_LANGUAGE : int {
    UI_LANGUAGE_ENGLISH = 1033,
    UI_LANGUAGE_CHINESE_SIMPLIFIED = 2052,
};

// Resource ids outside the string table.
inline constexpr int IDD_MAIN_DIALOG = 1000;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDB_LAMP_GREEN = 191;
inline constexpr int IDB_LAMP_RED = 192;

// Makes the compiled-in resources available; called once before the first look-up (idempotent).
void InitKestroResources();

// The Language setting as a language name: "ENG" -> "en-US", "CHS" -> "zh-cn", "CHT" -> "zh-tw"
// (any case); other values as they stand, cut to 31 characters; empty stays empty.
std::string MapLanguageSetting(const std::wstring& value);
// Which of our two resource languages a language name selects: any Simplified Chinese name gives
// 2052, everything else (including an empty name) 1033.
eUI_LANGUAGE ResourceLanguageFromName(const std::string& name);
// The system locale's choice, for a settings file without Language.
eUI_LANGUAGE SystemResourceLanguage();

// The language LoadString and the dialog templates answer in; chosen once at start-up.
void SetResourceLanguage(eUI_LANGUAGE language);
eUI_LANGUAGE GetResourceLanguage();

// A string-table entry in the chosen language (empty for an unknown id). Texts keep their "\r\n".
QString LoadString(int id);
QString LoadString(int id, eUI_LANGUAGE language);
// Every id in the table, ascending.
std::vector<int> StringTableIds();

struct DialogControlTemplate {
    int Id = -1;        // -1 for a static without an id
    QString Kind;       // label, button, combo, edit, check, group, lamp, static
    QString Text;       // "\r\n" kept as in the template
    QStringList Flags;  // readonly, disabled, border, center
    QRect Units;        // position and size in dialog units

    bool HasFlag(const char* flag) const { return Flags.contains(QLatin1String(flag)); }
};

struct DialogTemplate {
    int Id = 0;
    eUI_LANGUAGE Language = UI_LANGUAGE_ENGLISH;
    QSize Units;  // client size in dialog units
    QString FontFace;
    int FontPoints = 9;
    QString Caption;
    QString ClassName;
    std::vector<DialogControlTemplate> Controls;  // template (tab) order

    const DialogControlTemplate* Find(int id) const;
};

// Loads a dialog template; false with a reason when it is missing or malformed.
bool LoadDialogTemplate(int id, eUI_LANGUAGE language, DialogTemplate& out,
                        QString* error = nullptr);

// Horizontal and vertical dialog base units of a font: its average character width (over A..Z
// and a..z, rounded) and its height, in pixels.
QSize DialogBaseUnits(const QFont& font);
// Dialog units to pixels: x * cx / 4 and y * cy / 8.
QRect DialogUnitsToPixels(const QRect& units, const QSize& base);

QImage LoadPngImage(int id);  // 128, 191, 192; null for others
