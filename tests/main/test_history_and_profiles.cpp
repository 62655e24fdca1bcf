// SPDX-License-Identifier: MIT
// The History window (fed by the stream, its place and open state kept in the settings) and
// parameter profiles (the kestro-cli parameter JSON) saved and loaded in the window.

#include <fstream>

#include <QMenu>

#include "WindowFixture.h"
#include "main/HistoryWnd.h"
#include "platform/common/TimeUtil.h"
#include "support/ReportFrames.h"
#include "wave/WaveWnd.h"

// Drives the main window against a simulated module, or a replayed file, and checks what reaches
// the presence history and the parameter profiles. Streamed and replayed reports both end up in
// PresenceHistory, which the tests read through Snapshot; the History window's open state and size
// travel through the settings file between starts. Profiles pass through the window's fields and
// its Parameters, and reach the module only when Config is pressed. File dialogs are answered from
// queues in Prompts, so an answer must be pushed before the action that asks for it.
TEST_F(WindowTest, HistoryFillsFromTheStreamAndKeepsItsPlaceAndOpenState) {
    StartSim();
    Open();
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1);
    Click(IDC_BUTTON_HISTORY);
    ASSERT_NE(Window->HistoryWindow(), nullptr);
    EXPECT_TRUE(Window->HistoryWindow()->isVisible());
    EXPECT_EQ(Window->HistoryWindow()->windowTitle(), "History — last 5 minutes");

    Click(IDC_BUTTON_START);
    // The same button starts and stops the stream, so the second click freezes the history once
    // five samples are in.
    ASSERT_TRUE(WaitFor([&] { return Window->PresenceHistory().Size() >= 5; }));
    Click(IDC_BUTTON_START);
    // Every report the window handled is in the history, state included.
    const auto samples = Window->PresenceHistory().Snapshot(static_cast<int64_t>(MS_GetTime()));
    // Without this, an empty snapshot would let the loop below pass without checking anything.
    ASSERT_FALSE(samples.empty());
    for (const PresenceSample& s : samples) {
        EXPECT_LE(s.State, 3);
    }

    Window->HistoryWindow()->SetPlacement(QRect(40, 30, 640, 360));
    const QRect placed = Window->HistoryWindow()->Placement();
    // The main window closes while History is still open, and that is what stores "1"; further
    // down History is closed first, which stores "0".
    Window->close();
    Window.reset();
    EXPECT_NE(ReadSettings().find("HistoryOpen=\"1\""), std::string::npos) << ReadSettings();

    // The next start opens it again where it was; closed, it stays closed the time after.
    Open();
    ASSERT_NE(Window->HistoryWindow(), nullptr);
    EXPECT_TRUE(Window->HistoryWindow()->isVisible());
    // The size alone is compared, not the position, which a window manager may change.
    EXPECT_EQ(Window->HistoryWindow()->Placement().size(), placed.size());
    Window->HistoryWindow()->close();
    Window->close();
    Window.reset();
    EXPECT_NE(ReadSettings().find("HistoryOpen=\"0\""), std::string::npos) << ReadSettings();
    Open();
    // Either outcome counts as closed: History was never created, or it exists but is hidden.
    EXPECT_TRUE(Window->HistoryWindow() == nullptr || !Window->HistoryWindow()->isVisible());
}

TEST_F(WindowTest, ProfilesRoundTripAndForeignOrMismatchedFilesAreRefused) {
    StartSim();  // nine gates
    Open();
    Click(IDC_BUTTON_CONNECT);
    Click(IDC_BUTTON_READ);
    ASSERT_EQ(Window->Parameters().GateCount, 9);
    const QList<QAction*> actions = Window->ProfileButtonMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Save profile…");
    EXPECT_EQ(actions[1]->text(), "Load profile…");

    // Save: the fields as they stand and the arrays, in kestro-cli's keys.
    Type(IDC_EDIT_NO_ONE_DELAY, "12");
    // Nothing is sent to the module between typing 12 and saving, so the 12 in the file can only
    // come from the field.
    const std::string saved = (Root / "room.json").string();
    Prompts.SaveAnswers.push_back(QString::fromStdString(saved));
    actions[0]->trigger();
    EXPECT_EQ(Prompts.Last(), "Profile saved | Note");
    EXPECT_TRUE(Prompts.SaveFilter.contains("*.json"));
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The whole text is compared, so key order, the lack of spaces and the final newline are all
    // part of the format.
    EXPECT_EQ(text,
              "{\"gate_count\":9,\"farthest_moving_gate\":8,\"farthest_motionless_gate\":8,"
              "\"no_one_delay\":12,\"moving_sensitivity\":[50,50,50,50,50,50,50,50,50],"
              "\"motionless_sensitivity\":[40,40,40,40,40,40,40,40,40]}\n");

    // Load a changed profile: fields and arrays take it, the module does not until Config.
    std::ofstream(Root / "other.json")
        << R"({"gate_count":9,"farthest_moving_gate":5,"farthest_motionless_gate":4,)"
           R"("no_one_delay":7,"moving_sensitivity":[11,12,13,14,15,16,17,18,19],)"
           R"("motionless_sensitivity":[21,22,23,24,25,26,27,28,29]})";
    // The sensitivity dialog is opened before the load, so the list check below covers a dialog
    // that already exists and must take the new values.
    Click(IDC_BUTTON_SENSITIVITY);
    Prompts.OpenAnswers.push_back(QString::fromStdString((Root / "other.json").string()));
    actions[1]->trigger();
    EXPECT_EQ(Prompts.Last(), "Profile loaded; Config or Confirm writes it to the module. | Note");
    EXPECT_EQ(Text(IDC_EDIT_MOVING_MAX_GATE), "5");
    EXPECT_EQ(Text(IDC_EDIT_NO_ONE_DELAY), "7");
    // Each array value is distinct, so a swapped array or a shifted gate would show: index 3 is 14
    // in the moving array and 24 in the motionless one, while the module still holds 50.
    EXPECT_EQ(Window->Parameters().MovingSensitivity[3], 14);
    EXPECT_EQ(Window->SensitivityDialog().ListCtrl()->GetItemText(3, 2), "24");
    EXPECT_EQ(Sim->Parameters().MovingSensitivity[3], 50);
    // One press sends the delay as well as the sensitivities.
    Click(IDC_BUTTON_CONFIG);
    EXPECT_EQ(Sim->Parameters().MovingSensitivity[3], 14);
    EXPECT_EQ(Sim->Parameters().NoOneDelay, 7);

    // Saved again and loaded back, the profile is the same file.
    Prompts.SaveAnswers.push_back(QString::fromStdString(saved));
    // This overwrites room.json, which held the delay of 12, so the text read back below must
    // carry the 7 that was loaded.
    actions[0]->trigger();
    Prompts.OpenAnswers.push_back(QString::fromStdString(saved));
    actions[1]->trigger();
    std::ifstream again(saved);
    const std::string round((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(round,
              "{\"gate_count\":9,\"farthest_moving_gate\":5,\"farthest_motionless_gate\":4,"
              "\"no_one_delay\":7,\"moving_sensitivity\":[11,12,13,14,15,16,17,18,19],"
              "\"motionless_sensitivity\":[21,22,23,24,25,26,27,28,29]}\n");
    EXPECT_EQ(Window->Parameters().MotionlessSensitivity[8], 29);

    // Refused, with the reason, and nothing changed.
    struct Case {
        // Reason is a fragment searched for in the prompt, so the rows need not spell out the full
        // message.
        std::string Content, Reason;
    } cases[] = {
        {R"({"gate_count":24,"farthest_moving_gate":5,"farthest_motionless_gate":4,)"
         R"("no_one_delay":7,"moving_sensitivity":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1],)"
         R"("motionless_sensitivity":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]})",
         "The profile has 24 gates and the module 9"},
        {"{\"gate_count\":9,", "The profile could not be read: the file is not valid JSON"},
        {"<AppConfig BaudRate=\"256000\" />",
         "The profile could not be read: the file is not valid JSON"},
        {R"({"window":{"x":1}})", "unknown key \"window\""},
    };
    for (const Case& c : cases) {
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the load reads it; opening it again truncates the previous case.
        std::ofstream(Root / "bad.json") << c.Content;
        Prompts.OpenAnswers.push_back(QString::fromStdString((Root / "bad.json").string()));
        actions[1]->trigger();
        EXPECT_TRUE(Prompts.Last().contains(QString::fromStdString(c.Reason)))
            << Prompts.Last().toStdString();
        EXPECT_TRUE(Prompts.Last().endsWith("| Error")) << Prompts.Last().toStdString();
        // 5 and 14 are left from the last good load. The 24-gate row is valid JSON with 1 for each
        // sensitivity, so a partial load would turn the 14 into 1.
        EXPECT_EQ(Text(IDC_EDIT_MOVING_MAX_GATE), "5");
        EXPECT_EQ(Window->Parameters().MovingSensitivity[3], 14);
    }
    // What is not a small regular file is refused before it is read: a device without end, a
    // folder, a file beyond the limit.
    std::ofstream(Root / "huge.json") << std::string((1 << 20) + 1, ' ');
    // huge.json holds 1048577 spaces, one byte over the limit of 1048576, so it tests the boundary
    // itself.
    const struct {
        std::string Path, Reason;
    } unreadable[] = {
        {"/dev/zero", "it is not a regular file"},
        {Root.string(), "it is not a regular file"},
        {(Root / "huge.json").string(), "it is larger than 1048576 bytes"},
    };
    for (const auto& c : unreadable) {
        Prompts.OpenAnswers.push_back(QString::fromStdString(c.Path));
        actions[1]->trigger();
        EXPECT_TRUE(Prompts.Last().contains(QString::fromStdString(c.Reason)))
            << c.Path << ": " << Prompts.Last().toStdString();
        EXPECT_EQ(Text(IDC_EDIT_MOVING_MAX_GATE), "5");
    }
    // A path that does not exist gets the system's own reason, number 2, instead of the "not a
    // regular file" wording.
    Prompts.OpenAnswers.push_back(QString::fromStdString((Root / "missing.json").string()));
    actions[1]->trigger();
    EXPECT_EQ(Prompts.Last(),
              "The profile could not be read: the folder or file does not exist (system error 2) | "
              "Error");
}

TEST_F(WindowTest, AReplayFillsTheHistoryToo) {
    // At 5 ms a frame, the 40 frames replay in about 200 ms.
    WriteSettings("<AppConfig ReplayInterval=\"5\" />");
    testframes::Bytes stream;
    for (int k = 0; k < 40; ++k) {
        // Every frame is identical, so merged samples still carry the same state, distance and
        // energy, and the loop at the end can check each one exactly.
        testframes::Append(stream, testframes::BasicFrame(1, 250, 77, 0, 0));
    }
    const std::filesystem::path file = Root / "walk.dat";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    // The port does not exist, so the samples can only come from the file.
    Open({"/nonexistent/ttyKestro0"});
    Prompts.OpenAnswers.push_back(QString::fromStdString(file.string()));
    Click(IDC_BUTTON_REPLAY);
    ASSERT_EQ(Window->IsRunning(), 1);
    // The replay stops by itself at the end of the file; no second click is needed as with a live
    // stream.
    ASSERT_TRUE(WaitFor([&] { return Window->IsRunning() == 0; }));
    const auto samples = Window->PresenceHistory().Snapshot(static_cast<int64_t>(MS_GetTime()));
    // The bound is well under 40 because merging depends on timing.
    ASSERT_GE(samples.size(), 10u);  // 5 ms apart, some merged
    for (const PresenceSample& s : samples) {
        EXPECT_EQ(s.State, 1);
        EXPECT_EQ(s.MovingDistance, 250);
        EXPECT_EQ(s.MovingEnergy, 77);
    }
}
