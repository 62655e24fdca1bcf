// SPDX-License-Identifier: MIT
#include "controls/DigitalEdit.h"

#include <QKeyEvent>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "controls/BalloonWnd.h"

namespace {

// Runs a line edit for numbers: keys are filtered as they are typed, and the text is checked
// against limits when the focus leaves. QLineEdit takes a typed character first, and it is undone
// if FilterCharacter refuses it; an accepted one sets modifiedFlag. focusOutEvent calls RunCheck,
// which needs that flag, has CheckText compare the number, shows a balloon for a broken limit,
// writes a hard limit into the field and emits the signals. The value type must be set before the
// limits, since it decides how they are converted and read. The message texts are one static set
// shared by the edits.
DigitalEditTexts& SharedTexts() {
    static DigitalEditTexts texts;
    return texts;
}

bool IsUnsigned(eDIGITAL_VALUE_TYPE type) {
    return type == DIGITAL_TYPE_UINT32 || type == DIGITAL_TYPE_UINT64;
}

bool IsFloating(eDIGITAL_VALUE_TYPE type) {
    return type == DIGITAL_TYPE_FLOAT || type == DIGITAL_TYPE_DOUBLE;
}

// The leading decimal number of a text, as the usual parse reads it: white space, sign, digits,
// point, exponent; 0 when the text does not begin with a number. Independent of the C locale.
double ParseLeadingNumber(const QString& text) {
    const std::string s = text.toStdString();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // The number starts after the sign because from_chars takes no plus sign; the minus is put
    // back at the end.
    const size_t start = i;
    auto digits = [&] {
        size_t n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++n;
        }
        return n;
    };
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while
    // "-" and "." give 0.
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return 0.0;
    }
    // An exponent counts only if it has digits: end stays behind the mantissa otherwise, so "5e+"
    // reads as 5.
    size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (digits() > 0) {
            end = i;
        }
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + end, value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, as strtod does.
        const char* e = s.data() + start;
        const bool tiny = std::string_view(e, end - start).find("e-") != std::string_view::npos ||
                          std::string_view(e, end - start).find("E-") != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

}  // namespace

// Like the other From functions, writes just the member of its own type and no mark of which one
// it was, so the reader has to know the type.
DigitalValue DigitalValue::FromInt32(int32_t v) {
    DigitalValue d;
    d.i32 = v;
    return d;
}
DigitalValue DigitalValue::FromUInt32(uint32_t v) {
    DigitalValue d;
    d.u32 = v;
    return d;
}
DigitalValue DigitalValue::FromInt64(int64_t v) {
    DigitalValue d;
    d.i64 = v;
    return d;
}
DigitalValue DigitalValue::FromUInt64(uint64_t v) {
    DigitalValue d;
    d.u64 = v;
    return d;
}
DigitalValue DigitalValue::FromFloat(float v) {
    DigitalValue d;
    d.f32 = v;
    return d;
}
DigitalValue DigitalValue::FromDouble(double v) {
    DigitalValue d;
    d.f64 = v;
    return d;
}

DigitalValue DigitalValue::FromNumber(double v, eDIGITAL_VALUE_TYPE type) {
    // Out-of-range numbers are held at the type's limits rather than wrapped.
    auto clampTo = [v](double lo, double hi) {
        // NaN needs its own case: fmax would drop it and return the lower limit, for INT32
        // -2147483648 instead of 0. In range, the casts below cut the fraction off, so 2.9 becomes
        // 2; 5e9 as UINT32 is held at 4294967295.
        return std::isnan(v) ? 0.0 : std::fmin(std::fmax(v, lo), hi);
    };
    switch (type) {
        case DIGITAL_TYPE_UINT32:
            return FromUInt32(static_cast<uint32_t>(clampTo(0.0, 4294967295.0)));
        case DIGITAL_TYPE_INT64:
            // The upper limit is the largest double below 2^63. The true maximum would round up to
            // 2^63 as a double, and casting that to int64_t is undefined; the UINT64 case stops
            // below 2^64 for the same reason.
            return FromInt64(
                static_cast<int64_t>(clampTo(-9223372036854775808.0, 9223372036854774784.0)));
        case DIGITAL_TYPE_UINT64:
            return FromUInt64(static_cast<uint64_t>(clampTo(0.0, 18446744073709549568.0)));
        case DIGITAL_TYPE_FLOAT:
            return FromFloat(static_cast<float>(v));
        case DIGITAL_TYPE_DOUBLE:
            return FromDouble(v);
        case DIGITAL_TYPE_INT32:
        default:
            return FromInt32(static_cast<int32_t>(clampTo(-2147483648.0, 2147483647.0)));
    }
}

CDigitalEdit::CDigitalEdit(QWidget* parent, ControlTimerFactory balloonTimers)
    : QLineEdit(parent), timers(std::move(balloonTimers)) {
    // Any user edit counts as a change, also those that bring no character (Delete, a paste
    // from the context menu); the character filter decides for itself while it runs.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!filtering) {
            modifiedFlag = true;
        }
    });
}

CDigitalEdit::~CDigitalEdit() = default;

void CDigitalEdit::SetTexts(const DigitalEditTexts& texts) {
    SharedTexts() = texts;
}

const DigitalEditTexts& CDigitalEdit::Texts() {
    return SharedTexts();
}

void CDigitalEdit::SetMinValue(DigitalValue limit, double tolerance) {
    // Clearing first keeps at most one hard minimum, so a new one replaces the old. The advisory
    // limits are appended instead and add up.
    hardMin.clear();
    hardMin.push_back({valueType, limit, tolerance});
}

void CDigitalEdit::SetMaxValue(DigitalValue limit, double tolerance) {
    hardMax.clear();
    hardMax.push_back({valueType, limit, tolerance});
}

void CDigitalEdit::SetMinValue(double limit, double tolerance) {
    // The number is converted by the value type in force now, and Bound later picks the member by
    // the type in force then, so changing the type calls for setting the limits again.
    SetMinValue(DigitalValue::FromNumber(limit, valueType), tolerance);
}

void CDigitalEdit::SetMaxValue(double limit, double tolerance) {
    SetMaxValue(DigitalValue::FromNumber(limit, valueType), tolerance);
}

void CDigitalEdit::AddAdvisoryMinValue(DigitalValue limit, double tolerance) {
    advisoryMin.push_back({valueType, limit, tolerance});
}

void CDigitalEdit::AddAdvisoryMaxValue(DigitalValue limit, double tolerance) {
    advisoryMax.push_back({valueType, limit, tolerance});
}

// Takes the fraction, multiplies it by ten and counts the rounds until less than 1e-10 is left:
// 2.25 leaves 0.25, then 0.5, then 0, which gives 2. Ten rounds at most.
int CDigitalEdit::DecimalPlaces(double limit) {
    double x = limit;
    int n = 0;
    while (true) {
        const double f = std::fabs(x - std::trunc(x));
        // Written as a negation so that NaN, which infinity also yields here, ends the loop with 0
        // places.
        if (!(f >= 1e-10)) {
            break;
        }
        ++n;
        x = f * 10.0;
        if (n >= 10) {
            break;
        }
    }
    return n;
}

// The result appears in the message and, for a hard limit, becomes the field's text. Format 'f'
// keeps exponents out of it, which FilterCharacter would not let the user type.
QString CDigitalEdit::FormatLimit(DigitalValue limit) const {
    switch (valueType) {
        case DIGITAL_TYPE_UINT32:
            return QString::number(limit.u32);
        case DIGITAL_TYPE_INT64:
            return QString::number(limit.i64);
        case DIGITAL_TYPE_UINT64:
            return QString::number(limit.u64);
        case DIGITAL_TYPE_FLOAT: {
            const double v = limit.f32;
            return QString::number(v, 'f', DecimalPlaces(v));
        }
        case DIGITAL_TYPE_DOUBLE:
            return QString::number(limit.f64, 'f', DecimalPlaces(limit.f64));
        case DIGITAL_TYPE_INT32:
        default:
            return QString::number(limit.i32);
    }
}

double CDigitalEdit::Bound(const LimitEntry& entry, bool isMinimum) const {
    double limit = 0.0;
    // Integer types ignore the entry's tolerance and use half a unit: a maximum of 100 gives the
    // bound 100.5, so 100 passes and 101 fails. Floating types use the tolerance given with the
    // limit.
    double allowance = 0.5;
    switch (valueType) {
        case DIGITAL_TYPE_UINT32:
            limit = entry.limit.u32;
            break;
        case DIGITAL_TYPE_INT64:
            limit = static_cast<double>(entry.limit.i64);
            break;
        case DIGITAL_TYPE_UINT64:
            limit = static_cast<double>(entry.limit.u64);
            break;
        case DIGITAL_TYPE_FLOAT:
            limit = entry.limit.f32;
            allowance = entry.tolerance;
            break;
        case DIGITAL_TYPE_DOUBLE:
            limit = entry.limit.f64;
            allowance = entry.tolerance;
            break;
        case DIGITAL_TYPE_INT32:
        default:
            limit = entry.limit.i32;
            break;
    }
    return isMinimum ? limit - allowance : limit + allowance;
}

// Text without a leading number counts as 0, so an empty field under a hard minimum of 10 fails: 0
// is below 9.5, and limitText becomes "10".
DigitalCheckResult CDigitalEdit::CheckText(const QString& text) const {
    const double value = ParseLeadingNumber(text);
    struct ListRef {
        const std::vector<LimitEntry>& entries;
        bool isMinimum;
        bool hard;
        const QString& message;
    };
    const DigitalEditTexts& texts = Texts();
    // The order matters, as the first broken limit ends the check: hard limits come before
    // advisory ones, so a mere suggestion can't hide an error.
    const ListRef lists[] = {{hardMin, true, true, texts.MustAtLeast},
                             {hardMax, false, true, texts.MustAtMost},
                             {advisoryMin, true, false, texts.SuggestAtLeast},
                             {advisoryMax, false, false, texts.SuggestAtMost}};
    DigitalCheckResult result;
    for (const ListRef& list : lists) {
        for (const LimitEntry& entry : list.entries) {
            const double bound = Bound(entry, list.isMinimum);
            const bool fails = list.isMinimum ? value < bound : value > bound;
            if (!fails) {
                continue;
            }
            result.limitText = FormatLimit(entry.limit);
            result.message = list.message.arg(result.limitText);
            result.valid = !list.hard;
            result.warned = !list.hard;
            return result;
        }
    }
    return result;
}

// Judges one typed character by newText, the text that already contains it. That is why a single
// point is allowed and a count above 1 refused.
bool CDigitalEdit::FilterCharacter(QChar c, const QString& newText, QString& message) const {
    if (c == u'.') {
        if (!IsFloating(valueType) || newText.count(u'.') > 1) {
            message = Texts().InvalidCharacter.arg(c);
            return false;
        }
        return true;
    }
    if (c == u'-') {
        // The minus must stand first and be the only one: "-5" passes, "5-" and "--5" don't.
        const bool placed = newText.startsWith(u'-') && newText.indexOf(u'-', 1) < 0;
        if (IsUnsigned(valueType) || !placed) {
            message = Texts().InvalidCharacter.arg(c);
            return false;
        }
        return true;
    }
    if (c >= u'0' && c <= u'9') {
        return true;
    }
    if (c.unicode() >= 32) {
        message = Texts().InvalidCharacter.arg(c);
        return false;
    }
    return true;
}

void CDigitalEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter counts as an edit, so leaving by it always runs the check and tells the
        // parent, even when nothing was typed; then it moves on like Tab.
        event->accept();
        modifiedFlag = true;
        MoveFocusOn();
        return;
    }
    const QString typed = event->text();
    const bool control = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0;
    if (typed.isEmpty() || control || typed.at(0).unicode() < 32 || typed.at(0).unicode() == 127) {
        // Editing keys and shortcuts (paste, undo, backspace) pass; the check at focus loss
        // judges their result.
        QLineEdit::keyPressEvent(event);
        if (!typed.isEmpty()) {
            modifiedFlag = true;
        }
        return;
    }

    // Kept before QLineEdit inserts the key, so that a refusal also brings back a selection the
    // key has overwritten.
    const QString oldText = text();
    const int oldCursor = cursorPosition();
    // Keeps the textEdited handler from setting modifiedFlag for a key that may yet be refused; a
    // refused key leaves the flag as it was.
    filtering = true;
    QLineEdit::keyPressEvent(event);
    filtering = false;
    const QString newText = text();
    // One key event can bring several characters; a single refused one undoes them all.
    for (QChar c : typed) {
        QString message;
        if (!FilterCharacter(c, newText, message)) {
            setText(oldText);
            // setText moves the cursor to the end, so its old place is restored afterwards.
            setCursorPosition(oldCursor);
            ShowMessage(Texts().InputError, message, CBalloonWnd::ICON_ERROR);
            return;
        }
    }
    modifiedFlag = true;
}

void CDigitalEdit::MoveFocusOn() {
    // The check isn't called here: it follows from the focusOutEvent that this move causes.
    focusNextChild();
}

bool CDigitalEdit::RunCheck() {
    if (!modifiedFlag) {
        return false;
    }
    // Cleared before the balloon and the signals, so a focus loss they bring about finds nothing
    // left to check.
    modifiedFlag = false;
    const DigitalCheckResult result = CheckText(text());
    if (!result.message.isEmpty()) {
        ShowMessage(Texts().DataInvalid, result.message,
                    result.valid ? CBalloonWnd::ICON_WARNING : CBalloonWnd::ICON_ERROR);
    }
    if (!result.valid) {
        // Only a hard limit replaces the text; an advisory one just warns. setText doesn't emit
        // textEdited, so the correction doesn't count as a new edit.
        setText(result.limitText);
    }
    // Emitted after the correction, so a receiver reads the final text. It follows each check,
    // even if the number is the same as before.
    emit ValueChanged();
    return true;
}

void CDigitalEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A context menu takes the focus only for a moment.
    if (event->reason() == Qt::PopupFocusReason) {
        // modifiedFlag stays set, so the check still runs when the focus really leaves.
        return;
    }
    if (RunCheck()) {
        emit EditKillFocus();
    }
}

void CDigitalEdit::ShowMessage(const QString& title, const QString& text, int icon) {
    // The balloon is made at the first message and reused by later ones.
    if (!balloon) {
        balloon = std::make_unique<CBalloonWnd>(timers);
        balloon->Create(this);
        balloon->fadeOnFocusLoss = 0;
    }
    // Placed at the field's left edge, two pixels above its bottom: y is 22 in a field 24 high.
    balloon->ShowBalloon(mapToGlobal(QPoint(0, height() - 2)), title, text, icon);
}
