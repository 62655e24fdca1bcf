// SPDX-License-Identifier: MIT
// Why a connection failed, in the window's language: from the library's data, never its sentences.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "WindowFixture.h"
#include "main/ConnectFailureText.h"

// Checks the sentence a user gets when a port cannot be opened, first by calling WordOpenFailure
// on hand-filled records, then by pressing Connect in a real window. The first test needs no port,
// since the wording comes from the record, the port name and the baud rate. The second causes real
// failures, a locked simulator port and a path that does not exist, and reads the prompts they
// raise. Both depend on the resource language, set directly in the table test and through the
// settings file for the second window.
TEST(ConnectFailureText, EachKindIsWordedInBothLanguagesAndTheGroupOnlyForARefusal) {
    struct Case {
        eRADAR_OPEN_FAILURE kind;
        // 0 stands for an unknown holder and drops the process number from the sentence; 4242 must
        // appear in it.
        int holder;
        // Empty switches the permission advice from joining a group to root and udev. The first
        // busy row and the missing row carry a group too, so their exact texts show it is left
        // out.
        std::string group;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {RADAR_OPEN_FAILURE_BUSY, 0, "dialout", "/dev/ttyUSB0 is in use by another program.",
         "/dev/ttyUSB0 正被其他程序占用。"},
        {RADAR_OPEN_FAILURE_BUSY, 4242, "",
         "/dev/ttyUSB0 is in use by another program (process 4242).",
         "/dev/ttyUSB0 正被其他程序占用（进程 4242）。"},
        {RADAR_OPEN_FAILURE_PERMISSION, 0, "dialout",
         "You may not open /dev/ttyUSB0.\nTo get access, become a member of the group \"dialout\" "
         "that owns /dev/ttyUSB0, then log in again.",
         "您无权打开 /dev/ttyUSB0。\n如需访问，请加入用户组“dialout”（设备 /dev/ttyUSB0 "
         "归其所有），然后重新登录。"},
        {RADAR_OPEN_FAILURE_PERMISSION, 0, "",
         "You may not open /dev/ttyUSB0.\nOnly root may open it: a udev rule can give you access "
         "(see \"Serial port access\" in the README).",
         "您无权打开 /dev/ttyUSB0。\n只有 root 可以打开它：可用 udev 规则授予访问权限（见 README "
         "中的“串口访问”）。"},
        {RADAR_OPEN_FAILURE_MISSING, 0, "dialout", "/dev/ttyUSB0 does not exist.",
         "/dev/ttyUSB0 不存在。"},
        {RADAR_OPEN_FAILURE_NO_ANSWER, 0, "", "No module answered on /dev/ttyUSB0 at 115200 baud.",
         "/dev/ttyUSB0 上没有模块在 115200 波特率下应答。"},
        {RADAR_OPEN_FAILURE_OTHER, 0, "",
         "/dev/ttyUSB0 could not be opened as a serial port (system error 25).",
         "/dev/ttyUSB0 无法作为串口打开（系统错误 25）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        RadarOpenFailure failure;
        failure.Kind = c.kind;
        // Just the OTHER sentence quotes the number, so 25 must come back there, while 13 must not
        // show up in the rest.
        failure.Errno = c.kind == RADAR_OPEN_FAILURE_OTHER ? 25 : 13;
        failure.HolderPid = c.holder;
        failure.OwnerGroup = c.group;
        failure.OwnerGid = c.group.empty() ? -1 : 20;
        failure.Device = "/dev/ttyUSB0";
        SetResourceLanguage(UI_LANGUAGE_ENGLISH);
        EXPECT_EQ(WordOpenFailure(failure, "/dev/ttyUSB0", 115200).toStdString(), c.english);
        SetResourceLanguage(UI_LANGUAGE_CHINESE_SIMPLIFIED);
        EXPECT_EQ(WordOpenFailure(failure, "/dev/ttyUSB0", 115200).toStdString(), c.chinese);
    }
    // The language outlives this test, so it is put back for whatever runs next in the process.
    SetResourceLanguage(UI_LANGUAGE_ENGLISH);
}

// A port another program holds (an flock, as serial terminals take) is "in use", with no word of
// groups; a missing device is worded in Chinese in a Chinese window.
TEST_F(WindowTest, APortHeldByAnotherProgramIsInUseAndReasonsSpeakTheWindowsLanguage) {
    StartSim();
    const int held = ::open(Sim->PortName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file description, not the process, so this lock also conflicts
    // with the window's own open of the port in this same process.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    Open();
    Click(IDC_BUTTON_CONNECT);
    ::close(held);
    ASSERT_EQ(Prompts.Boxes.size(), 1u);
    const QString text = Prompts.Boxes[0].Text;
    EXPECT_TRUE(text.startsWith("Connect to Device Failed\n" +
                                QString::fromStdString(Sim->PortName()) +
                                " is in use by another program"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("group")) << text.toStdString();
    EXPECT_EQ(Window->IsConnected(), 0);

    // The language is taken at start, so a new window is needed for the Chinese setting to count.
    Window.reset();
    Prompts.Boxes.clear();
    WriteSettings("<?xml version=\"1.0\"?>\n<AppConfig Language=\"CHS\" />\n");
    Open({"/nonexistent/ttyKestro0"});
    Click(IDC_BUTTON_CONNECT);
    ASSERT_EQ(Prompts.Boxes.size(), 1u);
    EXPECT_EQ(Prompts.Boxes[0].Text.toStdString(),
              "设备连接失败\n/nonexistent/ttyKestro0 不存在。");
    EXPECT_EQ(Prompts.Boxes[0].Caption.toStdString(), "错误");
}
