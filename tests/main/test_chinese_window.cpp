// SPDX-License-Identifier: MIT
// A Chinese window says its faults in Chinese: the record file's and the profile's errors, the
// port list's descriptions and the numeric fields' balloons hold no English words, only the paths,
// keys and numbers they name.

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <QComboBox>
#include <QMenu>
#include <QRegularExpression>

#include "WindowFixture.h"
#include "controls/BalloonWnd.h"

namespace {

const char kChineseSettings[] = "<?xml version=\"1.0\"?>\n<AppConfig Language=\"CHS\" />\n";

// The text with the data it names taken out: what is left must be all Chinese.
QString Wording(QString text, const QStringList& data) {
    for (const QString& d : data) {
        text.remove(d);
    }
    return text;
}

// Compared as UTF-8, so a failure prints the texts.
std::string U8(const QString& text) {
    return text.toStdString();
}

bool HasLatin(const QString& text) {
    return text.contains(QRegularExpression("[A-Za-z]"));
}

}  // namespace

TEST_F(WindowTest, RecordFileFaultsAreSaidInChineseWithTheSystemsNumber) {
    WriteSettings(kChineseSettings);
    ASSERT_NO_FATAL_FAILURE(OpenConnected(200));
    SetCheck(IDC_CHECK_SAVE_DATA, true);
    std::ofstream(Root / "plain-file") << "x";

    // Folders the record file cannot be made in: the acquisition runs without recording.
    const struct {
        std::filesystem::path Folder;
        QString Reason;
    } notStarted[] = {
        {Root / "plain-file" / "records",
         QString::fromUtf8("路径中有一部分不是文件夹（系统错误 20）")},
        {Root / "no-such-folder", QString::fromUtf8("文件夹或文件不存在（系统错误 2）")},
    };
    for (const auto& c : notStarted) {
        SCOPED_TRACE(c.Folder.string());
        Prompts.Questions.clear();
        SetCheck(IDC_CHECK_SAVE_DATA, true);
        const QString folder = QString::fromStdString(c.Folder.string());
        Type(IDC_EDIT_SAVE_PATH, folder);
        Prompts.AskAnswers = {true};  // stream without recording
        Click(IDC_BUTTON_START);
        ASSERT_EQ(Prompts.Questions.size(), 1u);
        const QString text = Prompts.Questions[0];
        EXPECT_EQ(U8(text), U8(LoadString(IDS_RECORD_NOT_STARTED) + "\n" + folder + "\n" +
                               c.Reason + "\n" + LoadString(IDS_RECORD_GO_ON_WITHOUT)));
        EXPECT_FALSE(HasLatin(Wording(text, {folder}))) << text.toStdString();
        EXPECT_EQ(Window->IsRunning(), 1);
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(Item(IDC_CHECK_SAVE_DATA))->isChecked());
        Click(IDC_BUTTON_START);
    }
    SetCheck(IDC_CHECK_SAVE_DATA, true);

    // A record file that fails mid-way (the file size limit stands in for a full disk).
    Prompts.Boxes.clear();
    const auto records = Root / "records";
    std::filesystem::create_directories(records);
    Type(IDC_EDIT_SAVE_PATH, QString::fromStdString(records.string()));
    std::filesystem::path recordFile;
    ASSERT_NO_FATAL_FAILURE(StartRecordingOnAFullDisk(recordFile));
    const QString file = QString::fromStdString(recordFile.string());
    const QString text = Prompts.Boxes[0].Text;
    EXPECT_EQ(U8(text), U8(LoadString(IDS_RECORD_STOPPED) + "\n" + file + "\n" +
                           QString::fromUtf8("文件过大（系统错误 27）")));
    EXPECT_FALSE(HasLatin(Wording(text, {file}))) << text.toStdString();
    Click(IDC_BUTTON_START);
}

TEST_F(WindowTest, ProfileRefusalsAreSaidInChinese) {
    WriteSettings(kChineseSettings);
    ASSERT_NO_FATAL_FAILURE(OpenConnected(10));  // nine gates
    Click(IDC_BUTTON_READ);
    QAction* load = Window->ProfileButtonMenu()->actions().at(1);
    QAction* save = Window->ProfileButtonMenu()->actions().at(0);
    const std::string ranges =
        R"("farthest_moving_gate":5,"farthest_motionless_gate":4,"no_one_delay":7,)";
    const std::string lists =
        R"("moving_sensitivity":[1,1,1,1,1,1,1,1,1],"motionless_sensitivity":[1,1,1,1,1,1,1,1,1])";
    const struct {
        std::string Content;  // written to the file; empty: the file is the path itself
        std::string Path;
        QString Reason;
        QString Key;  // named as the file spells it
    } cases[] = {
        {"{\"gate_count\":9,", "", QString::fromUtf8("文件内容无法解析"), ""},
        {R"({"window":1})", "", QString::fromUtf8("未知的键“window”"), "window"},
        {"{" + ranges + lists + "}", "", QString::fromUtf8("不是参数配置文件：缺少“gate_count”"),
         "gate_count"},
        {R"({"gate_count":9,"farthest_moving_gate":5,"farthest_motionless_gate":4,)"
         R"("no_one_delay":-1,)" +
             lists + "}",
         "", QString::fromUtf8("“no_one_delay”必须是 0 到 65535 之间的整数"), "no_one_delay"},
        {R"({"gate_count":9,)" + ranges +
             R"("moving_sensitivity":[1,1],"motionless_sensitivity":[1,1,1,1,1,1,1,1,1]})",
         "", QString::fromUtf8("“moving_sensitivity”必须有 9 项，每个距离门一项"),
         "moving_sensitivity"},
        {"", (Root / "missing.json").string(),
         QString::fromUtf8("文件夹或文件不存在（系统错误 2）"), ""},
        {"", Root.string(), QString::fromUtf8("它不是普通文件"), ""},
    };
    for (const auto& c : cases) {
        const std::string path = c.Path.empty() ? (Root / "bad.json").string() : c.Path;
        SCOPED_TRACE(c.Content + path);
        if (c.Path.empty()) {
            std::ofstream(path) << c.Content;
        }
        Prompts.OpenAnswers.push_back(QString::fromStdString(path));
        load->trigger();
        EXPECT_EQ(U8(Prompts.Last()), U8(QString::fromUtf8("无法读取配置文件：") + c.Reason +
                                         QString::fromUtf8(" | 错误")));
        EXPECT_FALSE(HasLatin(Wording(Prompts.Last(), {c.Key}))) << Prompts.Last().toStdString();
    }
    EXPECT_EQ(Text(IDC_EDIT_MOVING_MAX_GATE), "8") << "a refused profile changes nothing";

    // A profile that cannot be saved says why in Chinese too.
    const QString nowhere = QString::fromStdString((Root / "no-such-folder" / "p.json").string());
    Prompts.SaveAnswers.push_back(nowhere);
    save->trigger();
    EXPECT_EQ(U8(Prompts.Last()), "无法保存配置文件：文件夹或文件不存在（系统错误 2） | 错误");
}

TEST_F(WindowTest, FirmwarePortListAndNumericBalloonsSpeakChinese) {
    WriteSettings(kChineseSettings);
    StartSim();
    Open();
    // Nothing connected: the revision is not known, said in Chinese.
    EXPECT_TRUE(Text(IDC_STATIC_TARGET_INFO).startsWith(QString::fromUtf8("固件版本:未知 ")))
        << Text(IDC_STATIC_TARGET_INFO).toStdString();
    auto* combo = qobject_cast<QComboBox*>(Item(IDC_COMBO_PORT));
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(QString::fromStdString(Sim->PortName()));
    ASSERT_GE(index, 0);
    EXPECT_EQ(U8(combo->itemData(index, Qt::ToolTipRole).toString()), "模拟雷达模块");

    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Window->IsConnected(), 1) << Prompts.Last().toStdString();
    Click(IDC_BUTTON_READ);
    auto* gate = qobject_cast<CDigitalEdit*>(Item(IDC_EDIT_MOVING_MAX_GATE));
    ASSERT_NE(gate, nullptr);
    const struct {
        QString Typed;
        QString Title;
        QString Message;
    } balloons[] = {
        {"a", QString::fromUtf8("输入错误"), QString::fromUtf8("无效字符“a”")},
        {"99", QString::fromUtf8("数据无效"), QString::fromUtf8("最大值必须 <= 8")},
    };
    for (const auto& b : balloons) {
        SCOPED_TRACE(b.Typed.toStdString());
        if (gate->Balloon() != nullptr) {
            gate->Balloon()->Dismiss();
        }
        Type(IDC_EDIT_MOVING_MAX_GATE, b.Typed);
        ASSERT_NE(gate->Balloon(), nullptr);
        ASSERT_FALSE(gate->Balloon()->Messages().empty());
        EXPECT_EQ(U8(gate->Balloon()->Messages().front().title), U8(b.Title));
        EXPECT_EQ(U8(gate->Balloon()->Messages().front().text), U8(b.Message));
    }
    Click(IDC_BUTTON_CONNECT);
}

// A replay file that cannot be played is refused with its reason before the replay starts: no
// FIFO or device holds the window up, and no replay ends unexplained.
TEST_F(WindowTest, AReplayFileThatCannotBePlayedIsRefusedInChinese) {
    WriteSettings(kChineseSettings);
    Open({"/nonexistent/ttyKestro0"});
    const std::filesystem::path fifo = Root / "pipe.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::filesystem::path File;
        QString Reason;
    } cases[] = {
        {Root / "gone.dat", QString::fromUtf8("文件夹或文件不存在（系统错误 2）")},
        {fifo, QString::fromUtf8("它不是普通文件")},
        {"/dev/zero", QString::fromUtf8("它不是普通文件")},
        {Root, QString::fromUtf8("它不是普通文件")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.string());
        Prompts.Boxes.clear();
        const QString file = QString::fromStdString(c.File.string());
        Prompts.OpenAnswers.push_back(file);
        Click(IDC_BUTTON_REPLAY);
        ASSERT_EQ(Prompts.Boxes.size(), 1u);
        EXPECT_EQ(U8(Prompts.Boxes[0].Text),
                  U8(LoadString(IDS_REPLAY_NOT_STARTED) + "\n" + file + "\n" + c.Reason));
        EXPECT_FALSE(HasLatin(Wording(Prompts.Boxes[0].Text, {file})));
        EXPECT_EQ(Window->IsRunning(), 0);
        EXPECT_EQ(Window->IsReplayMode(), 0);
        EXPECT_EQ(U8(Text(IDC_BUTTON_REPLAY)), "回放");
    }
}
