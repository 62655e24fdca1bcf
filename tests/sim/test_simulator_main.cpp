// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include <signal.h>

#include "PtyClient.h"
#include "sim/SimulatorMain.h"

namespace fs = std::filesystem;

namespace {

// An output stream another thread can wait on, line by line.
class CLineBuf : public std::streambuf {
public:
    // Returns the first line without its newline and leaves the text in place, so a second call
    // gives the same line.
    bool WaitLine(std::string& line) {
        std::unique_lock lock(M);
        // The predicate is tested before sleeping, so a line written before the wait began still
        // counts. The bound turns a command that prints nothing into a failed test.
        const bool got = Cv.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return Text.find('\n') != std::string::npos; });
        if (got) {
            line = Text.substr(0, Text.find('\n'));
        }
        return got;
    }

protected:
    // With no put area set, each character written to the stream arrives here.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            std::lock_guard lock(M);
            Text.push_back(static_cast<char>(c));
            Cv.notify_all();
        }
        return c;
    }

private:
    std::mutex M;
    std::condition_variable Cv;
    std::string Text;
};

}  // namespace

TEST(SimulatorCommand, PrintsThePortServesAndCleansUpOnSigint) {
    const fs::path dir = fs::temp_directory_path() / ("kestro-sim-cli-" + std::to_string(getpid()));
    fs::create_directories(dir);
    SimOptions o;
    o.LinkPath = (dir / "radar").string();

    // The signal must reach the command's sigtimedwait, not the default handler.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigset_t old;
    // Done before the thread starts, since a new thread inherits its creator's mask. SIGINT then
    // stays pending until the command takes it.
    pthread_sigmask(SIG_BLOCK, &mask, &old);

    CLineBuf buf;
    std::ostream out(&buf);
    int status = -1;
    std::thread runner([&] { status = RunSimulatorCommand(o, out); });

    std::string line;
    ASSERT_TRUE(buf.WaitLine(line));
    EXPECT_EQ(line, o.LinkPath);
    {
        CPtyClient client(line);
        ASSERT_TRUE(client.IsOpen());
        EXPECT_EQ(client.Exchange(0x00FF, {0x01, 0x00}).Word, 0x01FF);
    }
    ::kill(::getpid(), SIGINT);
    runner.join();
    // Unblocking before the join could let a still pending SIGINT kill the test process.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    EXPECT_EQ(status, 0);
    // symlink_status looks at the link itself; following it would report a dangling leftover as
    // gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(o.LinkPath)));
    fs::remove_all(dir);
}

TEST(SimulatorCommand, FailsWhenTheModuleCannotStart) {
    SimOptions o;
    o.GateCount = 0;
    std::ostringstream out;
    EXPECT_EQ(RunSimulatorCommand(o, out), 1);
    EXPECT_TRUE(out.str().empty());
}
