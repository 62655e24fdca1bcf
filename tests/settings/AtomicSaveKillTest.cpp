// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/AtomicFile.h"
#include "settings/TempFolder.h"
#include "settings/XMLParser.h"

namespace {

// A document of a few megabytes, so that a save takes long enough to be cut short.
XMLParser LargeDocument(char fill, const char* generation) {
    XMLParser parser;
    XMLNode config = parser.AppendElement("AppConfig");
    config.SetAttribute("Generation", generation);
    for (int i = 0; i < 64; ++i) {
        const std::string name = "Blob" + std::to_string(i);
        config.SetAttribute(name.c_str(), std::string(48 * 1024, fill).c_str());
    }
    return parser;
}

// A saving process killed at any moment leaves either the document saved before or the one it
// was saving, complete; never a mixture or a truncated file.
TEST(AtomicSave, KilledSaverLeavesOldOrNewDocument) {
    TempFolder dir;
    const auto path = dir / "appConfig.xml";
    const XMLParser first = LargeDocument('a', "A");
    const XMLParser second = LargeDocument('b', "B");
    const std::string textA = first.SaveToString();
    const std::string textB = second.SaveToString();
    ASSERT_GT(textA.size(), 3u * 1024 * 1024);
    ASSERT_TRUE(first.SaveFile(path));

    std::random_device device;
    const unsigned seed = device();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pause(0, 40000);
    SCOPED_TRACE("seed " + std::to_string(seed));

    int leftOvers = 0;
    int sawA = 0;
    int sawB = 0;
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                second.SaveFile(path);
                first.SaveFile(path);
            }
        }
        ::usleep(static_cast<useconds_t>(pause(rng)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string now = ReadBytes(path);
        ASSERT_TRUE(now == textA || now == textB)
            << "round " << round << ": file of " << now.size() << " bytes is neither document";
        (now == textA ? sawA : sawB) += 1;

        // Temporary files of the killed process never replace the settings; once old enough,
        // the next start removes them.
        const std::string prefix = AtomicTempPrefix(path.string());
        int left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            if (entry.path().string().rfind(prefix, 0) == 0) {
                ++left;
                const timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
                ::utimensat(AT_FDCWD, entry.path().c_str(), old, 0);
            }
        }
        leftOvers += left;
        EXPECT_EQ(RemoveStaleAtomicTemps(path.string()), left);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
    std::cout << "[ info ] killed mid-save " << leftOvers << " of 30 times; file held A " << sawA
              << ", B " << sawB << " times\n";
}

}  // namespace
