// SPDX-License-Identifier: MIT
#pragma once

// A main window in a fresh program folder, its boxes recorded, against a simulated module.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include "app/AppStartup.h"
#include "controls/DigitalEdit.h"
#include "main/OlvekKestroProToolDlg.h"
#include "main/UserPrompts.h"
#include "sim/SimulatedModule.h"

class CRecordingPrompts final : public IUserPrompts {
public:
    struct Box {
        QString Text;
        QString Caption;
        eMESSAGE_ICON Icon;
        bool Topmost;
    };
    void MessageBox(QWidget*, const QString& text, const QString& caption, eMESSAGE_ICON icon,
                    bool topmost) override {
        Boxes.push_back({text, caption, icon, topmost});
    }
    std::optional<QString> GetOpenFileName(QWidget*, const QString& initial,
                                           const QString& filter) override {
        OpenInitial = initial;
        OpenFilter = filter;
        return Pop(OpenAnswers);
    }
    std::optional<QString> BrowseForFolder(QWidget*, const QString& initial) override {
        BrowseInitial = initial;
        return Pop(BrowseAnswers);
    }
    std::optional<QString> GetSaveFileName(QWidget*, const QString& initial,
                                           const QString& filter) override {
        SaveInitial = initial;
        SaveFilter = filter;
        return Pop(SaveAnswers);
    }
    void ShowAbout(QWidget*, const QString& caption, const QString&) override {
        AboutShown.push_back(caption);
    }
    // Questions are answered from AskAnswers, No when none is left.
    bool Ask(QWidget*, const QString& text, const QString&) override {
        Questions.push_back(text);
        if (AskAnswers.empty()) {
            return false;
        }
        const bool yes = AskAnswers.front();
        AskAnswers.pop_front();
        return yes;
    }
    // The last box's text and caption, joined by " | ", or "" when none was shown.
    QString Last() const {
        return Boxes.empty() ? QString() : Boxes.back().Text + " | " + Boxes.back().Caption;
    }

    std::vector<Box> Boxes;
    std::deque<std::optional<QString>> OpenAnswers;
    std::deque<std::optional<QString>> BrowseAnswers;
    std::deque<std::optional<QString>> SaveAnswers;
    QString SaveInitial;
    QString SaveFilter;
    QString OpenInitial;
    QString OpenFilter;
    QString BrowseInitial;
    std::vector<QString> AboutShown;
    std::vector<QString> Questions;
    std::deque<bool> AskAnswers;

private:
    static std::optional<QString> Pop(std::deque<std::optional<QString>>& q) {
        if (q.empty()) {
            return std::nullopt;
        }
        // Copied out as a plain QString: g++ 12 misreads a copied optional as uninitialised.
        const bool answered = q.front().has_value();
        const QString v = answered ? *q.front() : QString();
        q.pop_front();
        return answered ? std::optional<QString>(v) : std::nullopt;
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestro-window.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Root = pattern;
        SetResourceLanguage(UI_LANGUAGE_ENGLISH);
        InstallQtTranslations(UI_LANGUAGE_ENGLISH);
    }
    void TearDown() override {
        Window.reset();
        if (Sim) {
            Sim->Stop();
        }
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }

    std::filesystem::path SettingsFile() const { return Root / "appConfig.xml"; }
    void WriteSettings(const std::string& xml) const { std::ofstream(SettingsFile()) << xml; }
    // Settings that name only the language.
    void WriteLanguage(const std::string& language) const {
        WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig Language=\"" + language + "\" />\n");
    }
    std::string ReadSettings() const {
        std::ifstream in(SettingsFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void StartSim(SimOptions options = {}) {
        Sim = std::make_unique<CSimulatedModule>(options);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
    }

    // Start-up as the program does it, then the window, shown.
    void Open(std::vector<std::string> ports = {}) {
        PrepareStartup(Startup, AppFolders{Root, Root, Root});
        SetResourceLanguage(Startup.Language);
        ASSERT_TRUE(InstallQtTranslations(Startup.Language));
        MainWindowContext context = WindowContextFrom(Startup);
        context.Prompts = &Prompts;
        if (ports.empty() && Sim) {
            ports.push_back(Sim->PortName());
        }
        context.PreferredPorts = ports;
        context.StartPort = StartPort;
        Window = std::make_unique<COlvekKestroProToolDlg>(context);
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }

    // The window opened and connected to a module sending reportRateHz reports a second (0: as
    // fast as it can).
    void OpenConnected(int reportRateHz) {
        SimOptions options;
        options.ReportRateHz = reportRateHz;
        StartSim(options);
        Open();
        Click(IDC_BUTTON_CONNECT);
        ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
    }

    // Starts a recording with a small file size limit standing in for a full disk and waits for
    // the box that tells its failure; file is the record file. The limit is lifted again.
    void StartRecordingOnAFullDisk(std::filesystem::path& file) {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 3000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        Click(IDC_BUTTON_START);
        file = Window->RecordFilePath();
        const bool failed = WaitFor([&] { return !Prompts.Boxes.empty(); });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(failed);
    }

    QWidget* Item(int id) const { return Window->GetDlgItem(id); }
    QString Text(int id) const { return Window->GetDlgItemText(id); }
    bool Enabled(int id) const { return Item(id) != nullptr && Item(id)->isEnabled(); }
    void Click(int id) {
        auto* b = qobject_cast<QAbstractButton*>(Item(id));
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Retypes a field; a numeric edit is then left with Tab, which runs its check.
    void Type(int id, const QString& text) {
        auto* e = qobject_cast<QLineEdit*>(Item(id));
        ASSERT_NE(e, nullptr) << id;
        e->setFocus(Qt::TabFocusReason);
        e->selectAll();
        e->del();
        QTest::keyClicks(e, text);
        if (qobject_cast<CDigitalEdit*>(e) != nullptr) {
            ASSERT_TRUE(e->hasFocus()) << id;
            QTest::keyClick(e, Qt::Key_Tab);
            EXPECT_FALSE(e->hasFocus()) << id;
        }
    }
    // Sets a field's text as a program would, without the numeric edit's checks.
    void SetEditText(int id, const QString& text) {
        auto* e = qobject_cast<QLineEdit*>(Item(id));
        ASSERT_NE(e, nullptr) << id;
        e->setText(text);
    }
    void SetCheck(int id, bool on) {
        auto* b = qobject_cast<QAbstractButton*>(Item(id));
        ASSERT_NE(b, nullptr);
        if (b->isChecked() != on) {
            Click(id);
        }
    }
    // Deadline only against a broken build hanging; never a measure of speed.
    template <class F>
    static bool WaitFor(F condition, int ms = 15000) {
        return QTest::qWaitFor(condition, ms);
    }

    // The text of the newest log file.
    std::string LogText() const {
        std::string newest;
        for (const auto& e : std::filesystem::directory_iterator(Root / "Log")) {
            newest = std::max(newest, e.path().string());
        }
        std::ifstream in(newest);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path Root;
    StartupState Startup;
    CRecordingPrompts Prompts;
    std::unique_ptr<CSimulatedModule> Sim;
    std::unique_ptr<COlvekKestroProToolDlg> Window;
    std::string StartPort;  // a port named on the command line, set before Open
};

// The enable state of the controls UpdateControls governs, in this order.
inline constexpr int kGovernedControls[] = {
    IDC_BUTTON_CONNECT,    IDC_BUTTON_START,         IDC_BUTTON_REPLAY,
    IDC_CHECK_ENGINEERING, IDC_EDIT_MOVING_MAX_GATE, IDC_EDIT_MOTIONLESS_MAX_GATE,
    IDC_EDIT_NO_ONE_DELAY, IDC_BUTTON_READ,          IDC_BUTTON_CONFIG,
    IDC_BUTTON_RESET,      IDC_BUTTON_SENSITIVITY,   IDC_BUTTON_APPLY,
    IDC_CHECK_SAVE_DATA,   IDC_EDIT_SAVE_PATH,       IDC_BUTTON_BROWSE,
    IDC_BUTTON_REFRESH};
