// SPDX-License-Identifier: MIT
#pragma once

// The replay bar under the charts (Pause/Resume, a slider to seek, position and length, speed)
// and the recording line (elapsed time and file size while Save Data records). The controls
// come from the dialog template; this class gives them their texts and behaviour.

#include <cstdint>

#include <QString>

#include "device/ReplayPlayer.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

class IReplayBarListener {
public:
    virtual ~IReplayBarListener() = default;
    virtual void OnReplayPause(bool paused) = 0;
    // timed: value is milliseconds into the recording; otherwise a frame index.
    virtual void OnReplaySeek(bool timed, int64_t value) = 0;
    virtual void OnReplaySpeed(double speed) = 0;  // kReplayFastest: as fast as possible
};

class CReplayBar {
public:
    CReplayBar(QPushButton* pause, QSlider* slider, QLabel* position, QComboBox* speed,
               QLabel* recording);
    CReplayBar(const CReplayBar&) = delete;
    CReplayBar& operator=(const CReplayBar&) = delete;

    void SetListener(IReplayBarListener* listener) { Listener = listener; }

    // A replay runs: the bar shows where it stands. The slider is left alone while it is held.
    void ShowReplay(const ReplayProgress& progress);
    // A live acquisition records: elapsed time and file size.
    void ShowRecording(uint64_t elapsedMs, uint64_t bytes);
    // Neither: the bar is hidden (the speed chosen is kept for the next replay).
    void ShowNothing();

    double Speed() const;

    // "m:ss.t" below an hour (tenths only when asked), "h:mm:ss" from an hour on.
    static QString FormatDuration(int64_t ms, bool tenths);
    // Bytes, KB or MB (1024-based) in the chosen language.
    static QString FormatSize(uint64_t bytes);

private:
    void SetReplayVisible(bool visible);

    QPushButton* Pause;
    QSlider* Slider;
    QLabel* Position;
    QComboBox* SpeedBox;
    QLabel* Recording;
    IReplayBarListener* Listener = nullptr;
    bool Timed = false;
    bool Paused = false;
};
