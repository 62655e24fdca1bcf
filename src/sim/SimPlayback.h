// SPDX-License-Identifier: MIT
#pragma once

// A recording served again: the report frames of a .dat file, each with the moment it is due,
// taken from the file's timing companion or, without one, from a fixed rate.

#include <cstdint>
#include <string>
#include <vector>

struct SimPlayFrame {
    size_t Begin = 0;  // offsets into the file's bytes, [Begin, End)
    size_t End = 0;
    int64_t Ms = 0;  // when the frame is due, from the start of the recording
};

struct SimPlayback {
    // The whole recording is held in memory while it plays.
    static constexpr uintmax_t kMaxPlayBytes = uintmax_t{1} << 30;

    std::vector<uint8_t> Bytes;
    std::vector<SimPlayFrame> Frames;
    bool Timed = false;  // the times come from the recording's companion
    std::string Note;    // why the companion was not used, when it was not

    // Reads path and cuts its report frames; without a usable companion the frames are spaced
    // by periodMs. False with a reason when the file cannot be read, is not a regular file or is
    // larger than kMaxPlayBytes.
    bool Load(const std::string& path, int64_t periodMs, std::string& error);
};

// Offsets of the complete report frames in bytes (header, length, body, trailer matching), in
// order; bytes between frames are skipped, as a receiver would.
std::vector<SimPlayFrame> CutSimReportFrames(const std::vector<uint8_t>& bytes);
