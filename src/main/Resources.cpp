// SPDX-License-Identifier: MIT
#include "main/Resources.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitResourcesOnce() {
    Q_INIT_RESOURCE(resources);
}

namespace {

// Atomic, so a thread can look up a text while another sets the language. It holds the enum's
// number, which GetResourceLanguage casts back.
std::atomic<int> CurrentLanguage{UI_LANGUAGE_ENGLISH};

struct StringTable {
    std::map<int, QString> English;
    std::map<int, QString> Chinese;
};

// Built on the first call and kept for the life of the process; the initialisation of a local
// static is thread-safe. If the file cannot be opened, the empty table is kept as well, and every
// LoadString then returns an empty string.
const StringTable& Strings() {
    static const StringTable table = [] {
        InitKestroResources();
        StringTable t;
        QFile file(QStringLiteral(":/kestro/strings.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return t;
        }
        const QJsonArray entries = QJsonDocument::fromJson(file.readAll())
                                       .object()
                                       .value(QLatin1String("strings"))
                                       .toArray();
        for (const QJsonValue& entry : entries) {
            const QJsonObject o = entry.toObject();
            const int id = o.value(QLatin1String("id")).toInt(-1);
            // An entry whose id is missing or not a number arrives here as -1 and is skipped. For
            // a repeated id the later entry wins.
            if (id < 0) {
                continue;
            }
            // Both maps get the id even if a text is missing, which is then stored as an empty
            // string. StringTableIds relies on this when it reads the English keys alone.
            t.English[id] = o.value(QLatin1String("1033")).toString();
            t.Chinese[id] = o.value(QLatin1String("2052")).toString();
        }
        return t;
    }();
    return table;
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7F can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void InitKestroResources() {
    static std::once_flag once;
    std::call_once(once, InitResourcesOnce);
}

std::string MapLanguageSetting(const std::wstring& value) {
    std::string narrow;
    for (wchar_t c : value) {
        // Language names are ASCII; anything else cannot name a language we could select.
        narrow.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
    }
    // The lower-case copy serves the comparisons only; a value that matches none of them is
    // returned in its own case.
    const std::string lower = Lower(narrow);
    if (lower == "eng") {
        return "en-US";
    }
    if (lower == "chs") {
        return "zh-cn";
    }
    if (lower == "cht") {
        return "zh-tw";
    }
    if (narrow.size() > 31) {
        narrow.resize(31);
    }
    return narrow;
}

eUI_LANGUAGE ResourceLanguageFromName(const std::string& name) {
    const std::string lower = Lower(name);
    // The third character must be a separator, so that "zh-CN" passes while a longer code that
    // merely starts with "zh" does not.
    if (lower.rfind("zh", 0) != 0 || (lower.size() > 2 && lower[2] != '-' && lower[2] != '_')) {
        return UI_LANGUAGE_ENGLISH;
    }
    // "hans" is accepted anywhere, as in "zh-Hans-HK", and the prefix tests let an encoding
    // follow, as in "zh_CN.UTF-8". Other Chinese names, such as "zh-tw", fall through to English.
    if (lower == "zh" || lower.find("hans") != std::string::npos || lower == "zh-cn" ||
        lower == "zh_cn" || lower == "zh-sg" || lower == "zh_sg" || lower.rfind("zh-cn.", 0) == 0 ||
        lower.rfind("zh_cn.", 0) == 0) {
        return UI_LANGUAGE_CHINESE_SIMPLIFIED;
    }
    return UI_LANGUAGE_ENGLISH;
}

eUI_LANGUAGE SystemResourceLanguage() {
    const QLocale locale = QLocale::system();
    // Traditional script is ruled out first, so it gets English even where the territory is China
    // or Singapore.
    if (locale.language() == QLocale::Chinese &&
        locale.script() != QLocale::TraditionalChineseScript) {
        const QLocale::Territory territory = locale.territory();
        if (locale.script() == QLocale::SimplifiedChineseScript || territory == QLocale::China ||
            territory == QLocale::Singapore) {
            return UI_LANGUAGE_CHINESE_SIMPLIFIED;
        }
    }
    return UI_LANGUAGE_ENGLISH;
}

void SetResourceLanguage(eUI_LANGUAGE language) {
    CurrentLanguage.store(language);
}

eUI_LANGUAGE GetResourceLanguage() {
    return static_cast<eUI_LANGUAGE>(CurrentLanguage.load());
}

QString LoadString(int id) {
    return LoadString(id, GetResourceLanguage());
}

QString LoadString(int id, eUI_LANGUAGE language) {
    const StringTable& t = Strings();
    // Any value but Simplified Chinese reads the English map. An id or text missing in one
    // language is not looked up in the other.
    const auto& map = language == UI_LANGUAGE_CHINESE_SIMPLIFIED ? t.Chinese : t.English;
    const auto it = map.find(id);
    return it == map.end() ? QString() : it->second;
}

std::vector<int> StringTableIds() {
    std::vector<int> ids;
    for (const auto& [id, text] : Strings().English) {
        ids.push_back(id);
    }
    return ids;
}

// Returns the first match in template order; searching for -1 finds the first control without an
// id. The pointer refers into Controls, so it is valid only until that vector changes or the
// template goes away.
const DialogControlTemplate* DialogTemplate::Find(int id) const {
    for (const DialogControlTemplate& c : Controls) {
        if (c.Id == id) {
            return &c;
        }
    }
    return nullptr;
}

// Everything is read into a local template that is moved to out at the very end, so a failure
// leaves out untouched. The file name joins id and language: 1000 in Chinese is 1000.2052.json.
bool LoadDialogTemplate(int id, eUI_LANGUAGE language, DialogTemplate& out, QString* error) {
    InitKestroResources();
    const QString path = QStringLiteral(":/kestro/dialogs/%1.%2.json").arg(id).arg(int(language));
    QFile file(path);
    auto fail = [error](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("no dialog template %1").arg(path));
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        return fail(QStringLiteral("%1: %2").arg(path, parseError.errorString()));
    }
    const QJsonObject o = doc.object();
    DialogTemplate t;
    t.Id = o.value(QLatin1String("id")).toInt();
    t.Language = language;
    const QJsonArray size = o.value(QLatin1String("size")).toArray();
    if (size.size() != 2) {
        return fail(QStringLiteral("%1: size must hold two numbers").arg(path));
    }
    t.Units = QSize(size.at(0).toInt(), size.at(1).toInt());
    const QJsonObject font = o.value(QLatin1String("font")).toObject();
    t.FontFace = font.value(QLatin1String("face")).toString();
    t.FontPoints = font.value(QLatin1String("points")).toInt(9);
    t.Caption = o.value(QLatin1String("caption")).toString();
    t.ClassName = o.value(QLatin1String("class")).toString();
    for (const QJsonValue& v : o.value(QLatin1String("controls")).toArray()) {
        const QJsonObject c = v.toObject();
        DialogControlTemplate control;
        control.Id = c.value(QLatin1String("id")).toInt(-1);
        control.Kind = c.value(QLatin1String("kind")).toString();
        control.Text = c.value(QLatin1String("text")).toString();
        for (const QJsonValue& flag : c.value(QLatin1String("flags")).toArray()) {
            control.Flags << flag.toString();
        }
        const QJsonArray rect = c.value(QLatin1String("rect")).toArray();
        // One bad control rejects the whole template. An absent id is no error: it stays -1.
        if (rect.size() != 4 || control.Kind.isEmpty()) {
            return fail(QStringLiteral("%1: control %2 needs a kind and a rect of four numbers")
                            .arg(path)
                            .arg(control.Id));
        }
        control.Units =
            QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt());
        t.Controls.push_back(control);
    }
    out = std::move(t);
    return true;
}

QSize DialogBaseUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters' width over 26 is twice the average; adding 1 before halving and truncating
    // rounds it. A width of 390 gives 15, then 16 / 2 = 8, for an average of 7.5. The minimum of 1
    // keeps controls from collapsing to nothing.
    const int cx = std::max(1, static_cast<int>((alphabet / 26.0 + 1.0) / 2.0));
    const int cy = std::max(1, static_cast<int>(std::lround(metrics.height())));
    return QSize(cx, cy);
}

namespace {
// Rounds to nearest, halves away from zero, with the product in 64 bits so it cannot overflow. 5 *
// 7 / 4 is (35 + 2) / 4 = 9, and -5 gives -9. The denominator must be positive.
int MulDivRound(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}
}  // namespace

// The edges are rounded and the size is taken from them, so controls that touch in dialog units
// also touch in pixels. With a base width of 7, x 2 and width 1 give left 4 and right 5, one pixel
// wide; the width rounded by itself would be 2 and overlap the neighbour.
QRect DialogUnitsToPixels(const QRect& units, const QSize& base) {
    const int left = MulDivRound(units.x(), base.width(), 4);
    const int top = MulDivRound(units.y(), base.height(), 8);
    const int right = MulDivRound(units.x() + units.width(), base.width(), 4);
    const int bottom = MulDivRound(units.y() + units.height(), base.height(), 8);
    return QRect(left, top, right - left, bottom - top);
}

QImage LoadPngImage(int id) {
    // Needed here too, as an image may be asked for before any text or template has been loaded.
    InitKestroResources();
    switch (id) {
        case IDR_MAINFRAME:
            return QImage(QStringLiteral(":/kestro/icons/128.png"));
        case IDB_LAMP_GREEN:
            return QImage(QStringLiteral(":/kestro/png/191.png"));
        case IDB_LAMP_RED:
            return QImage(QStringLiteral(":/kestro/png/192.png"));
        default:
            return QImage();
    }
}
