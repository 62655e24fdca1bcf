// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include "tuning/RoomLearner.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// What the learning needs from the window that owns the stream.
class ILearnRoomHost {
public:
    virtual ~ILearnRoomHost() = default;
    // Why learning cannot start now (not connected, no engineering mode), or empty when it can.
    virtual QString LearningRefusal() const = 0;
    // Starts a learning from the engineering reports (and the stream, when none runs): the
    // learner that is fed, or null when that failed; the reason is then LearningRefusal().
    virtual const CRoomLearner* BeginLearning() = 0;
    // Stops handing reports over (and the stream BeginLearning started).
    virtual void EndLearning() = 0;
    // A learning that completed, for the proposals and the learned curves.
    virtual void OnRoomLearned(const RoomLearning& learning, int margin) = 0;
    // Why a running learning cannot go on (the module went away), or empty while it can.
    virtual QString LearningInterruption() const { return {}; }
};

// "Learn empty room": the time to learn for and the margin, a progress bar, and Cancel. It
// collects for the time chosen, then hands the learning to its host and closes; nothing is sent
// to the module from here.
class CLearnRoomDlg : public QDialog {
    Q_OBJECT

public:
    explicit CLearnRoomDlg(ILearnRoomHost& host, QWidget* parent = nullptr);
    ~CLearnRoomDlg() override;

    // Shown with the host's refusal, if any, in the status line and Learn disabled meanwhile.
    void Open();
    void OnLearn();
    void OnCancel();
    bool IsLearning() const { return Ticker.isActive(); }

    QSpinBox* SecondsBox() const { return Seconds; }
    QSpinBox* MarginBox() const { return Margin; }
    QPushButton* LearnButton() const { return Learn; }
    QPushButton* CancelButton() const { return Cancel; }
    QProgressBar* Progress() const { return Bar; }
    QString StatusText() const;

public slots:
    void reject() override { OnCancel(); }

private:
    void OnTick();
    void Finish();
    void Abandon(const QString& status);
    void RefreshRefusal();

    ILearnRoomHost& Host;
    const CRoomLearner* Learner = nullptr;  // the host's, while a learning runs
    QElapsedTimer Clock;
    QTimer Ticker;
    int DurationMs = 0;
    QSpinBox* Seconds = nullptr;
    QSpinBox* Margin = nullptr;
    QPushButton* Learn = nullptr;
    QPushButton* Cancel = nullptr;
    QProgressBar* Bar = nullptr;
    QLabel* Status = nullptr;
};
