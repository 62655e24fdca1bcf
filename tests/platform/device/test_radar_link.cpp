// SPDX-License-Identifier: MIT
// The link's I/O thread: a set-up that failed is an open error, and a task that throws reaches
// its caller, never leaving it waiting.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/device/RadarLink.h"

namespace {

// Lowers the soft limit of open files to the lowest free descriptor, so that the next file
// cannot be opened; the old limit comes back at the end of the scope.
class NoMoreFiles {
public:
    NoMoreFiles() {
        ::getrlimit(RLIMIT_NOFILE, &Saved);
        const int lowestFree = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        ::close(lowestFree);
        rlimit lowered = Saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoMoreFiles() { ::setrlimit(RLIMIT_NOFILE, &Saved); }
    NoMoreFiles(const NoMoreFiles&) = delete;
    NoMoreFiles& operator=(const NoMoreFiles&) = delete;

private:
    rlimit Saved{};
};

}  // namespace

TEST(RadarLink, AnIoThreadThatCouldNotBeSetUpIsAnOpenErrorNotAHang) {
    std::string error;
    RadarOpenFailure failure;
    bool opened = true;
    bool ran = true;
    {
        NoMoreFiles limit;
        CRadarLink link;
        opened = link.Open("/dev/null", 256000, 1, failure, error);
        ran = link.RunOnIo([] {});
    }
    EXPECT_FALSE(opened);
    EXPECT_FALSE(ran);
    EXPECT_NE(error.find("wake-up event"), std::string::npos) << error;
    EXPECT_NE(error.find("/dev/null"), std::string::npos) << error;
    EXPECT_EQ(failure.Kind, RADAR_OPEN_FAILURE_OTHER);
}

TEST(RadarLink, ATaskThatThrowsReachesItsCallerAndTheThreadGoesOn) {
    CRadarLink link;
    EXPECT_THROW(link.RunOnIo([] { throw std::runtime_error("task failed"); }), std::runtime_error);
    int ran = 0;
    EXPECT_TRUE(link.RunOnIo([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}
