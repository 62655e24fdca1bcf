// SPDX-License-Identifier: MIT
#include "sim/SimPlayback.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/common/FileUtil.h"

#include "device/TimingCompanion.h"
#include "sim/SimFrames.h"

std::vector<SimPlayFrame> CutSimReportFrames(const std::vector<uint8_t>& bytes) {
    std::vector<SimPlayFrame> frames;
    const size_t n = bytes.size();
    size_t i = 0;
    while (i + 10 <= n) {
        if (std::memcmp(bytes.data() + i, kSimReportHeader, 4) != 0) {
            ++i;
            continue;
        }
        const size_t length = GetU16(bytes.data() + i + 4);
        const size_t end = i + 6 + length + 4;
        if (end > n) {
            break;  // the recording ends inside this frame
        }
        if (std::memcmp(bytes.data() + i + 6 + length, kSimReportTrailer, 4) != 0) {
            ++i;
            continue;
        }
        frames.push_back({i, end, 0});
        i = end;
    }
    return frames;
}

bool SimPlayback::Load(const std::string& path, int64_t periodMs, std::string& error) {
    // Only a recording on disk: a FIFO would hold the open (deaf to Ctrl-C) and a device such
    // as /dev/zero would be read into memory without end.
    const std::filesystem::path file = PathFromUtf8(path);
    const SmallFileRead check = CheckReadableRegularFile(file);
    if (check.What == SmallFileRead::Kind::NotRegular) {
        error = path + " is not a regular file";
        return false;
    }
    if (!check) {
        error = "cannot read " + path + ": " + std::strerror(check.Errno);
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > kMaxPlayBytes) {
        error = path + " is larger than " + std::to_string(kMaxPlayBytes >> 20) + " MiB";
        return false;
    }
    Bytes.resize(ec ? 0 : static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (in.bad() || static_cast<size_t>(in.gcount()) != Bytes.size()) {
        error = "cannot read " + path;
        return false;
    }
    Frames = CutSimReportFrames(Bytes);
    TimingCompanion companion;
    std::string reason;
    Timed = LoadTimingCompanion(path, companion, reason) == eCOMPANION_STATUS::COMPANION_OK;
    Note = Timed ? std::string() : reason;
    int64_t last = 0;
    for (size_t k = 0; k < Frames.size(); ++k) {
        // A frame is due when its last byte arrived; a tail the companion never saw keeps the
        // fixed spacing after the last known time.
        const int64_t known = Timed ? companion.TimeOfByte(Frames[k].End - 1) : -1;
        Frames[k].Ms = known >= 0 ? known : (k == 0 ? 0 : last + periodMs);
        last = Frames[k].Ms;
    }
    return true;
}
