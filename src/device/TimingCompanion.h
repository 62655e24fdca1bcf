// SPDX-License-Identifier: MIT
#pragma once

// The timing companion of a record file: NAME.dat.times beside NAME.dat says when each stretch of
// the recorded bytes arrived, so the raw .dat stays exactly the bytes the module sent.
//
// Text, one record a line, "\n" line ends:
//   kestro-times 1                 magic and format version
//   END MS CRC                     one line per stretch, in arrival order
// END: bytes of the .dat up to and including the stretch (strictly increasing); MS: milliseconds
// since the recording began when the stretch arrived (never decreasing); CRC: the CRC-32 (zlib's)
// of the .dat's bytes [0, END), eight lower-case hex digits. A last line without its "\n" is a
// torn write and is ignored, so a companion cut short by a crash still covers what it says.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/common/FileUtil.h"

constexpr const char* kTimingCompanionSuffix = ".times";
constexpr int kTimingCompanionVersion = 1;

// The companion's path for a record file: the record file's full name plus ".times".
std::filesystem::path TimingCompanionPath(const std::filesystem::path& datPath);

struct TimedStretch {
    uint64_t End = 0;  // bytes of the .dat up to and including this stretch
    int64_t Ms = 0;    // milliseconds since the recording began
    uint32_t Crc = 0;  // CRC-32 of the .dat's bytes [0, End)
};

// Writes a companion next to a record file while it is recorded. Each Append is one line, flushed
// to the system at once. A failed write stops the companion for good (the record goes on; what
// was written stays valid for the bytes it covers).
class CTimingCompanionWriter {
public:
    CTimingCompanionWriter() = default;
    ~CTimingCompanionWriter();
    CTimingCompanionWriter(const CTimingCompanionWriter&) = delete;
    CTimingCompanionWriter& operator=(const CTimingCompanionWriter&) = delete;

    // Creates (truncating) the companion of datPath; false with the system's reason.
    bool Open(const std::filesystem::path& datPath, std::string* error = nullptr);
    // A stretch of n bytes that has just been written to the .dat arrived at ms.
    bool Append(const unsigned char* data, size_t n, int64_t ms);
    void Close();
    bool IsOpen() const { return static_cast<bool>(File); }
    bool Failed() const { return WriteFailed; }
    const std::filesystem::path& Path() const { return FilePath; }
    uint64_t Covered() const { return Offset; }

private:
    COwnedFile File;
    std::filesystem::path FilePath;
    uint64_t Offset = 0;
    uint32_t Crc = 0;
    int64_t LastMs = 0;
    bool WriteFailed = false;
};

// A companion read and checked against its .dat.
struct TimingCompanion {
    std::vector<TimedStretch> Stretches;
    uint64_t DatSize = 0;  // size of the .dat when it was checked

    bool Empty() const { return Stretches.empty(); }
    // Bytes of the .dat the companion gives a time for (a crash may leave a tail uncovered).
    uint64_t Covered() const { return Stretches.empty() ? 0 : Stretches.back().End; }
    // Time of the stretch holding the byte at offset; -1 when the offset is not covered.
    int64_t TimeOfByte(uint64_t offset) const;
    // Time of the last stretch (the recording's length in time); 0 when empty.
    int64_t LastMs() const { return Stretches.empty() ? 0 : Stretches.back().Ms; }
};

enum class eCOMPANION_STATUS {
    COMPANION_OK = 0,
    COMPANION_MISSING,   // no companion file beside the .dat
    COMPANION_DAMAGED,   // not a companion, an unknown version, or a malformed line
    COMPANION_MISMATCH,  // a well-formed companion that does not describe this .dat
};

// Reads the companion of datPath and checks it against the .dat's bytes. On anything but OK,
// reason says why in one line and companion is empty.
eCOMPANION_STATUS LoadTimingCompanion(const std::filesystem::path& datPath,
                                      TimingCompanion& companion, std::string& reason);

// Parses a companion's text (no check against a .dat). False with a reason when malformed.
bool ParseTimingCompanion(const std::string& text, std::vector<TimedStretch>& stretches,
                          std::string& reason);
