// SPDX-License-Identifier: MIT
#include "main/ReplayBar.h"

#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "main/ControlIds.h"
#include "main/Resources.h"

namespace {

// The order here is the order of the combo's entries, and each value is stored as its entry's
// data, from which Speed() reads it back. The value 1 has to stay in the list, since the
// constructor finds the initial entry by searching for it.
const double kSpeeds[] = {0.25, 0.5, 1, 2, 4, 8, 16, kReplayFastest};

}  // namespace

CReplayBar::CReplayBar(QPushButton* pause, QSlider* slider, QLabel* position, QComboBox* speed,
                       QLabel* recording)
    : Pause(pause), Slider(slider), Position(position), SpeedBox(speed), Recording(recording) {
    Pause->setText(LoadString(IDS_REPLAY_PAUSE));
    for (const double s : kSpeeds) {
        const QString text =
            s == kReplayFastest ? LoadString(IDS_REPLAY_FASTEST) : QStringLiteral("×%1").arg(s);
        SpeedBox->addItem(text, s);
    }
    // Selected before the connections below exist, so the initial choice is not reported to a
    // listener.
    SpeedBox->setCurrentIndex(SpeedBox->findData(1.0));
    // A seek when the handle is let go (or the track clicked), not at every step of a drag.
    Slider->setTracking(false);

    // A click leaves Paused as it is; the next ShowReplay sets it, and the button's text, from the
    // progress it is given. A second click before that asks for the same state again.
    QObject::connect(Pause, &QPushButton::clicked, Pause, [this] {
        if (Listener != nullptr) {
            Listener->OnReplayPause(!Paused);
        }
    });
    // Timed goes along because the number alone is ambiguous: 1500 means 1.5 seconds into a timed
    // recording, but frame index 1500 otherwise.
    QObject::connect(Slider, &QSlider::valueChanged, Slider, [this](int value) {
        if (Listener != nullptr) {
            Listener->OnReplaySeek(Timed, value);
        }
    });
    QObject::connect(SpeedBox, &QComboBox::currentIndexChanged, SpeedBox, [this](int) {
        if (Listener != nullptr) {
            Listener->OnReplaySpeed(Speed());
        }
    });
    ShowNothing();
}

double CReplayBar::Speed() const {
    return SpeedBox->currentData().toDouble();
}

void CReplayBar::SetReplayVisible(bool visible) {
    Pause->setVisible(visible);
    Slider->setVisible(visible);
    Position->setVisible(visible);
    SpeedBox->setVisible(visible);
}

void CReplayBar::ShowReplay(const ReplayProgress& p) {
    SetReplayVisible(true);
    Recording->setVisible(false);
    Timed = p.Timed;
    Paused = p.Paused;
    Pause->setText(LoadString(p.Paused ? IDS_REPLAY_RESUME : IDS_REPLAY_PAUSE));
    // Timed: the slider runs over the recording's milliseconds; otherwise over its frames.
    const int64_t length =
        p.Timed ? p.LengthMs : static_cast<int64_t>(p.Frames > 0 ? p.Frames - 1 : 0);
    // Shown counts from 1 while the slider counts from 0: with 200 frames the range is 0 to 199,
    // and Shown 200 lands on 199. When no frame has been shown yet the position stays at 0.
    const int64_t at = p.Timed ? p.PositionMs : static_cast<int64_t>(p.Shown > 0 ? p.Shown - 1 : 0);
    if (!Slider->isSliderDown()) {
        // Without the blocker, setRange and setValue could emit valueChanged, and the handler in
        // the constructor would pass a mere progress update on as a seek.
        const QSignalBlocker quiet(Slider);
        // The slider works in int, so length and position are capped at INT32_MAX, about 24.8 days
        // in milliseconds.
        Slider->setRange(0, static_cast<int>(std::min<int64_t>(length, INT32_MAX)));
        Slider->setValue(static_cast<int>(std::min<int64_t>(at, INT32_MAX)));
        Slider->setPageStep(std::max(1, Slider->maximum() / 20));
    }
    if (p.Timed) {
        // The length decides for both texts, so the position has no tenths in a recording of an
        // hour or more, even during its first minutes.
        const bool tenths = p.LengthMs < 3600 * 1000;
        Position->setText(QStringLiteral("%1 / %2").arg(FormatDuration(p.PositionMs, tenths),
                                                        FormatDuration(p.LengthMs, tenths)));
    } else {
        Position->setText(LoadString(IDS_REPLAY_FRAME_OF)
                              .arg(QLocale().toString(static_cast<qulonglong>(p.Shown)),
                                   QLocale().toString(static_cast<qulonglong>(p.Frames))));
    }
}

void CReplayBar::ShowRecording(uint64_t elapsedMs, uint64_t bytes) {
    SetReplayVisible(false);
    Recording->setVisible(true);
    Recording->setText(
        LoadString(IDS_RECORDING_STATUS)
            .arg(FormatDuration(static_cast<int64_t>(elapsedMs), false), FormatSize(bytes)));
}

void CReplayBar::ShowNothing() {
    SetReplayVisible(false);
    Recording->setVisible(false);
    Paused = false;
}

// Negative input counts as 0, and fractions are cut off, not rounded: 65,480 ms gives 1:05, or
// 1:05.4 with tenths. From an hour on tenths is ignored: 3,725,000 ms gives 1:02:05.
QString CReplayBar::FormatDuration(int64_t ms, bool tenths) {
    ms = std::max<int64_t>(ms, 0);
    const int64_t seconds = ms / 1000;
    if (seconds >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    QString text =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (tenths) {
        text += QLocale().decimalPoint() + QString::number(ms % 1000 / 100);
    }
    return text;
}

QString CReplayBar::FormatSize(uint64_t bytes) {
    const QLocale locale;
    if (bytes < 1024) {
        return LoadString(IDS_SIZE_BYTES).arg(locale.toString(static_cast<qulonglong>(bytes)));
    }
    if (bytes < 1024 * 1024) {
        return LoadString(IDS_SIZE_KB)
            .arg(locale.toString(static_cast<double>(bytes) / 1024, 'f', 1));
    }
    return LoadString(IDS_SIZE_MB)
        .arg(locale.toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1));
}
