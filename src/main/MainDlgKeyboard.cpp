// SPDX-License-Identifier: MIT
// The window from the keyboard: shortcuts for the main commands, named in their tooltips, and a
// Tab order that reads the layout.

#include <algorithm>
#include <tuple>

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>

#include "main/OlvekKestroProToolDlg.h"

namespace {

struct ShortcutKey {
    int Id;
    QKeySequence Keys;
};

std::vector<ShortcutKey> ShortcutKeys() {
    // The platform's own sequence where one means the same: Open for a recording to replay,
    // Save for writing the parameters to the module.
    return {
        {IDC_BUTTON_CONNECT, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {IDC_BUTTON_START, QKeySequence(Qt::Key_F5)},
        {IDC_BUTTON_READ, QKeySequence(Qt::CTRL | Qt::Key_R)},
        {IDC_BUTTON_CONFIG, QKeySequence(QKeySequence::Save)},
        {IDC_BUTTON_REPLAY, QKeySequence(QKeySequence::Open)},
    };
}

}  // namespace

void COlvekKestroProToolDlg::InstallShortcuts() {
    for (const ShortcutKey& s : ShortcutKeys()) {
        auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(s.Id));
        if (button == nullptr || s.Keys.isEmpty()) {
            continue;
        }
        auto* shortcut = new QShortcut(s.Keys, this);
        // Only what a click could do: a disabled button stays as it is.
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled() && button->isVisible()) {
                button->animateClick();
            }
        });
        button->setToolTip(
            LoadString(IDS_SHORTCUT_TIP).arg(s.Keys.toString(QKeySequence::NativeText)));
    }
}

QKeySequence COlvekKestroProToolDlg::ShortcutOf(int id) {
    for (const ShortcutKey& s : ShortcutKeys()) {
        if (s.Id == id) {
            return s.Keys;
        }
    }
    return {};
}

// The left column top to bottom, then the right side; within a row, left to right. The
// template's own order jumps between the two.
void COlvekKestroProToolDlg::OrderTabs() {
    const DialogControlTemplate* lamp = Dialog.Find(IDC_INDICATOR_LIGHT);
    const int split = lamp != nullptr ? lamp->Units.left() : Dialog.Units.width() / 3;
    std::vector<std::tuple<int, int, int, QWidget*>> order;
    for (const DialogControlTemplate& c : Dialog.Controls) {
        QWidget* w = c.Id >= 0 ? GetDlgItem(c.Id) : nullptr;
        if (w == nullptr || (w->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        const QRect& u = c.Units;
        // Rows a few dialog units high: a label and the field beside it differ by two or three.
        order.emplace_back(u.left() >= split ? 1 : 0, (u.top() + u.height() / 2) / 8, u.left(), w);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    for (size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(std::get<3>(order[i - 1]), std::get<3>(order[i]));
    }
}
