// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QLineEdit>
#include <QString>

#include "controls/ControlSupport.h"
#include "platform/common/DigitalParse.h"

class CBalloonWnd;

// A limit in the representation of a value type; which member counts is decided by the edit's
// value type when the limit is used.
struct DigitalValue {
    union {
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        float f32;
        double f64;
    };
    DigitalValue() : u64(0) {}
    static DigitalValue FromInt32(int32_t v);
    static DigitalValue FromUInt32(uint32_t v);
    static DigitalValue FromInt64(int64_t v);
    static DigitalValue FromUInt64(uint64_t v);
    static DigitalValue FromFloat(float v);
    static DigitalValue FromDouble(double v);
    // The number in the representation of type (integers truncated towards zero).
    static DigitalValue FromNumber(double v, eDIGITAL_VALUE_TYPE type);
};

// Outcome of checking a text against the limit lists.
struct DigitalCheckResult {
    bool valid = true;
    bool warned = false;  // an advisory limit was broken; the text stays valid
    QString limitText;    // the broken limit, formatted
    QString message;      // e.g. "MaxValue Must <= 23"
};

// What the balloons of every numeric edit say: the titles, and the messages with the character
// or the limit as %1. English unless the program sets them in its language.
struct DigitalEditTexts {
    QString InputError = QStringLiteral("Input Error");
    QString DataInvalid = QStringLiteral("Data Invalid");
    QString InvalidCharacter = QStringLiteral("Invalid character '%1'");
    QString MustAtLeast = QStringLiteral("MinValue Must >= %1");
    QString MustAtMost = QStringLiteral("MaxValue Must <= %1");
    QString SuggestAtLeast = QStringLiteral("MinValue Suggest >= %1");
    QString SuggestAtMost = QStringLiteral("MaxValue Suggest <= %1");
};

// A single-line field for one number. Characters that cannot belong to a number of the value
// type are refused at once with a balloon under the field. Leaving the field after a change
// checks the value against the limits, replaces a value beyond a hard limit by that limit, and
// only then announces the change with ValueChanged.
class CDigitalEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CDigitalEdit(QWidget* parent = nullptr,
                          ControlTimerFactory balloonTimers = QtControlTimerFactory());
    ~CDigitalEdit() override;

    // Set the type before adding limits.
    void SetValueType(eDIGITAL_VALUE_TYPE type) { valueType = type; }
    eDIGITAL_VALUE_TYPE GetValueType() const { return valueType; }
    // Replace the hard minimum or maximum; the tolerance applies to float and double types
    // (integer types always allow 0.5).
    void SetMinValue(DigitalValue limit, double tolerance);
    void SetMaxValue(DigitalValue limit, double tolerance);
    // Convenience: the number converted to the current value type.
    void SetMinValue(double limit, double tolerance);
    void SetMaxValue(double limit, double tolerance);
    void ClearMinValues() { hardMin.clear(); }
    void ClearMaxValues() { hardMax.clear(); }
    // Advisory limits warn but keep the text.
    void AddAdvisoryMinValue(DigitalValue limit, double tolerance);
    void AddAdvisoryMaxValue(DigitalValue limit, double tolerance);

    // Checks text against the limit lists (no balloon, no change).
    DigitalCheckResult CheckText(const QString& text) const;
    // The limit as the field shows it ("%u", "%.2f", ...), by the current value type.
    QString FormatLimit(DigitalValue limit) const;
    // Decimal places of a float limit: 2.0 gives 0, 0.25 gives 2, at most 10.
    static int DecimalPlaces(double limit);
    // Whether the user changed the text since the last check.
    bool IsModified() const { return modifiedFlag; }

    // The texts of all numeric edits' balloons, read when a balloon is shown (GUI thread).
    static void SetTexts(const DigitalEditTexts& texts);
    static const DigitalEditTexts& Texts();

    // The balloon, or null before the first message.
    CBalloonWnd* Balloon() const { return balloon.get(); }

signals:
    // The text changed and passed the check (or was replaced by a broken limit).
    void ValueChanged();
    // The field lost the focus after a change, once the check has run.
    void EditKillFocus();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // The focus-loss check: replaces a broken hard limit, emits ValueChanged. Returns false when
    // nothing was modified. Subclasses may run it early (before committing on Enter, say).
    bool RunCheck();
    // Forget a pending change without checking it.
    void DiscardModified() { modifiedFlag = false; }
    // Where the character filter hands over Tab and Enter after accepting them.
    virtual void MoveFocusOn();
    void ShowMessage(const QString& title, const QString& text, int icon);

private:
    struct LimitEntry {
        eDIGITAL_VALUE_TYPE type;
        DigitalValue limit;
        double tolerance;
    };
    bool FilterCharacter(QChar c, const QString& newText, QString& message) const;
    double Bound(const LimitEntry& entry, bool isMinimum) const;

    eDIGITAL_VALUE_TYPE valueType = DIGITAL_TYPE_INT32;
    std::vector<LimitEntry> hardMin;
    std::vector<LimitEntry> hardMax;
    std::vector<LimitEntry> advisoryMin;
    std::vector<LimitEntry> advisoryMax;
    bool modifiedFlag = false;
    bool filtering = false;
    ControlTimerFactory timers;
    std::unique_ptr<CBalloonWnd> balloon;
};
