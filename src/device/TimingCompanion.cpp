// SPDX-License-Identifier: MIT
#include "device/TimingCompanion.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <sys/stat.h>
#include <zlib.h>

namespace {

// Writes and checks the text file that records when each stretch of a record file arrived. The
// writer keeps a running CRC and byte offset over everything appended and puts both, with the
// time, on one flushed line per stretch. Loading goes the other way: the text is read under a size
// limit and parsed, then the record file is read once and its running CRC compared at each
// stretch's end. Open must succeed before Append can write, and stretches must be appended in file
// order from byte 0, since each CRC covers all bytes before it.
constexpr const char* kMagic = "kestro-times";
constexpr uintmax_t kMaxCompanionBytes = 256u << 20;

// Continues from crc, so a span may be fed in parts with the same result. With n = 0 it returns
// crc unchanged, which makes the starting value 0 here.
uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t n) {
    // zlib's length is an unsigned int: feed large spans in pieces.
    while (n > 0) {
        const uInt piece = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
        crc = static_cast<uint32_t>(::crc32(crc, data, piece));
        data += piece;
        n -= piece;
    }
    return crc;
}

// Moves p past the number only on success. from_chars skips no leading blanks and reports a value
// too large for T as an error, so neither gets through.
template <typename T>
bool ParseField(const char*& p, const char* end, T& value, int base = 10) {
    const auto r = std::from_chars(p, end, value, base);
    if (r.ec != std::errc() || r.ptr == p) {
        return false;
    }
    p = r.ptr;
    return true;
}

}  // namespace

std::filesystem::path TimingCompanionPath(const std::filesystem::path& datPath) {
    std::filesystem::path companion = datPath;
    // += extends the file name itself, where /= would add a path component: a.dat becomes
    // a.dat.times.
    companion += kTimingCompanionSuffix;
    return companion;
}

CTimingCompanionWriter::~CTimingCompanionWriter() {
    Close();
}

// A writer can be opened again: the old file is closed and offset, CRC, time and failure flag
// start afresh.
bool CTimingCompanionWriter::Open(const std::filesystem::path& datPath, std::string* error) {
    Close();
    FilePath = TimingCompanionPath(datPath);
    Offset = 0;
    Crc = Crc32(0, nullptr, 0);
    LastMs = 0;
    WriteFailed = false;
    // Only beside a recording on disk: a side file next to /dev/null or a FIFO would land in a
    // folder that is not the user's.
    struct stat st {};
    // Only an existing path of another kind is refused; when stat fails, for instance because the
    // record file does not exist yet, opening goes on.
    if (::stat(datPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (error != nullptr) {
            *error = datPath.string() + " is not a regular file";
        }
        WriteFailed = true;
        return false;
    }
    File = CreateFreshFile(FilePath);
    if (!File || std::fprintf(File.Get(), "%s %d\n", kMagic, kTimingCompanionVersion) < 0 ||
        std::fflush(File.Get()) != 0) {
        // The message is built before Close, which could change errno.
        if (error != nullptr) {
            *error = FilePath.string() + ": " + std::strerror(errno);
        }
        Close();
        WriteFailed = true;
        return false;
    }
    return true;
}

bool CTimingCompanionWriter::Append(const unsigned char* data, size_t n, int64_t ms) {
    // An empty stretch writes no line, because its END would repeat the previous one and the
    // parser demands increasing values.
    if (!File || n == 0) {
        return static_cast<bool>(File);
    }
    Crc = Crc32(Crc, data, n);
    Offset += n;
    LastMs = std::max(LastMs, ms);  // a clock that steps back must not break the order
    // %08x pads the CRC with zeros to the eight digits the parser insists on. After 10 bytes at 5
    // ms and 20 bytes at 3 ms, the lines begin "10 5" and "30 5".
    if (std::fprintf(File.Get(), "%llu %lld %08x\n", static_cast<unsigned long long>(Offset),
                     static_cast<long long>(LastMs), static_cast<unsigned>(Crc)) < 0 ||
        std::fflush(File.Get()) != 0) {
        WriteFailed = true;
        // With the file closed, later calls return false at the top, so no line can follow a
        // failed one.
        File.Close();
        return false;
    }
    return true;
}

void CTimingCompanionWriter::Close() {
    File.Close();
}

int64_t TimingCompanion::TimeOfByte(uint64_t offset) const {
    // Finds the first stretch whose End lies beyond offset, relying on increasing End values. With
    // ends 10 and 30, byte 9 is in the first stretch, byte 10 in the second, and byte 30 gives -1.
    const auto it =
        std::upper_bound(Stretches.begin(), Stretches.end(), offset,
                         [](uint64_t value, const TimedStretch& s) { return value < s.End; });
    return it == Stretches.end() ? -1 : it->Ms;
}

// A header line alone is valid and yields no stretches. A malformed line rejects the whole text,
// including the good lines before it.
bool ParseTimingCompanion(const std::string& text, std::vector<TimedStretch>& stretches,
                          std::string& reason) {
    stretches.clear();
    const size_t firstEnd = text.find('\n');
    if (firstEnd == std::string::npos) {
        reason = "no header line";
        return false;
    }
    {
        const std::string header = text.substr(0, firstEnd);
        const std::string prefix = std::string(kMagic) + " ";
        if (header.compare(0, prefix.size(), prefix) != 0) {
            reason = "not a timing companion";
            return false;
        }
        const char* p = header.data() + prefix.size();
        const char* end = header.data() + header.size();
        int version = 0;
        // Nothing may follow the number, so a header ending in "\r\n" is malformed too.
        if (!ParseField(p, end, version) || p != end) {
            reason = "malformed header line";
            return false;
        }
        if (version != kTimingCompanionVersion) {
            reason = "unknown version " + std::to_string(version);
            return false;
        }
    }
    size_t lineStart = firstEnd + 1;
    int lineNumber = 1;
    for (;;) {
        const size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            break;  // nothing left, or a torn last line
        }
        ++lineNumber;
        const char* p = text.data() + lineStart;
        const char* end = text.data() + lineEnd;
        TimedStretch s;
        // The order matters: p < end is tested before each separator is read, and the CRC must
        // fill exactly the last eight characters.
        bool ok = ParseField(p, end, s.End) && p < end && *p++ == ' ' && ParseField(p, end, s.Ms) &&
                  p < end && *p++ == ' ' && end - p == 8 && ParseField(p, end, s.Crc, 16) &&
                  p == end;
        if (ok && !stretches.empty()) {
            ok = s.End > stretches.back().End && s.Ms >= stretches.back().Ms;
        }
        // The first line has no predecessor to be compared with, so zero END and negative times
        // are refused here.
        if (!ok || s.End == 0 || s.Ms < 0) {
            reason = "malformed line " + std::to_string(lineNumber);
            stretches.clear();
            return false;
        }
        stretches.push_back(s);
        lineStart = lineEnd + 1;
    }
    return true;
}

eCOMPANION_STATUS LoadTimingCompanion(const std::filesystem::path& datFile,
                                      TimingCompanion& companion, std::string& reason) {
    // Emptied first and filled only at the end, so every other return leaves it empty.
    companion = {};
    const std::filesystem::path companionFile = TimingCompanionPath(datFile);
    // Names for the reasons.
    const std::string path = companionFile.string();
    const std::string datPath = datFile.string();
    // A companion holds one line of at most about 50 bytes per stretch, and a stretch is at
    // least one byte of the .dat: anything larger (a device, a sparse file) is not one.
    std::error_code ec;
    const uintmax_t datBytes = std::filesystem::file_size(datFile, ec);
    // The 64 leaves room for the header line: a .dat of 1000 bytes allows 56064. If its size
    // cannot be read, the fixed cap applies alone.
    const size_t limit = static_cast<size_t>(
        std::min<uintmax_t>(kMaxCompanionBytes, ec ? kMaxCompanionBytes : 64 + 56 * datBytes));
    std::string text;
    const SmallFileRead read = ReadSmallRegularFile(companionFile, limit, text);
    // Only a file that does not exist counts as missing; one that cannot be opened for another
    // reason is reported as damaged.
    if (read.What == SmallFileRead::Kind::OpenFailed && read.Errno == ENOENT) {
        reason = "no timing companion " + path;
        return eCOMPANION_STATUS::COMPANION_MISSING;
    }
    if (!read) {
        reason = path + ": " + SmallFileReadText(read, limit);
        return eCOMPANION_STATUS::COMPANION_DAMAGED;
    }
    std::vector<TimedStretch> stretches;
    std::string why;
    if (!ParseTimingCompanion(text, stretches, why)) {
        reason = path + ": " + why;
        return eCOMPANION_STATUS::COMPANION_DAMAGED;
    }

    SmallFileRead opened;
    COwnedFile datStream = OpenRegularFileForReading(datFile, opened);
    FILE* dat = datStream.Get();
    if (dat == nullptr) {
        reason = datPath + ": " + SmallFileReadText(opened, 0);
        return eCOMPANION_STATUS::COMPANION_MISMATCH;
    }
    // One pass over the .dat: the running CRC must match at every stretch's end.
    std::vector<unsigned char> chunk(1 << 16);
    uint32_t crc = Crc32(0, nullptr, 0);
    uint64_t offset = 0;
    size_t next = 0;
    bool matches = true;
    while (matches) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), dat);
        if (n == 0) {
            break;
        }
        size_t used = 0;
        // Cuts the chunk at stretch ends. With ends 10 and 70000 and full reads of 65536, the
        // first chunk gives 10 and 65526 bytes, the second 4464 before the next check.
        while (used < n && next < stretches.size()) {
            const uint64_t upTo = stretches[next].End;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(upTo - offset, n - used));
            crc = Crc32(crc, chunk.data() + used, take);
            used += take;
            offset += take;
            if (offset == upTo) {
                if (crc != stretches[next].Crc) {
                    // next stays on the failing stretch, whose End the message below reports.
                    matches = false;
                    break;
                }
                ++next;
            }
        }
        // Reading goes on after the last stretch without a CRC, so that offset ends as the size of
        // the .dat.
        offset += n - used;  // bytes past the covered part
    }
    // fread returns 0 at the end and on an error alike; the stream must be asked before it is
    // closed.
    const bool readError = std::ferror(dat) != 0;
    datStream.Close();
    if (readError) {
        reason = datPath + ": read error";
        return eCOMPANION_STATUS::COMPANION_MISMATCH;
    }
    if (!matches) {
        reason = path + " does not match " + datPath + " (checksum differs at byte " +
                 std::to_string(stretches[next].End) + ")";
        return eCOMPANION_STATUS::COMPANION_MISMATCH;
    }
    // The .dat ended before the last stretch did. The opposite case, a .dat with more bytes than
    // are covered, is accepted.
    if (next < stretches.size()) {
        reason = path + " covers " + std::to_string(stretches.back().End) + " bytes, " + datPath +
                 " holds " + std::to_string(offset);
        return eCOMPANION_STATUS::COMPANION_MISMATCH;
    }
    companion.Stretches = std::move(stretches);
    companion.DatSize = offset;
    return eCOMPANION_STATUS::COMPANION_OK;
}
