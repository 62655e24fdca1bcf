// SPDX-License-Identifier: MIT
#include "cli/ReportPrinter.h"

#include <array>
#include <charconv>
#include <cstring>

namespace {

// Lines are handed to the writer in blocks of about this size.
constexpr size_t kBlock = size_t{1} << 18;
// A line without its gate lists: keys, type, five 32-bit fields, brackets, end of line.
constexpr size_t kFixedPart = 256;
// One gate value (a 16-bit sample) and its separator.
constexpr size_t kPerGate = 6;

// N counts the literal's closing zero byte, which is not copied: "}\n" has N = 3 and puts 2 bytes.
// Like the other Put functions it returns the new end and checks no bounds, so the room must have
// been reserved before.
template <size_t N>
inline char* Put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + (N - 1);
}

// Small numbers, the usual case by far, are looked up rather than formatted: every entry is copied
// as four bytes whatever its length. Anything else goes through std::to_chars.
struct alignas(8) SmallDecimal {
    // Three digits and one separator fill the four bytes exactly; there is no closing zero, and
    // Length tells how many bytes count.
    char Text[4];
    uint8_t Length;
};

// Builds the text of 0 to 999 at compile time. Unpadded, 7 becomes "7" with Length 1; padded, it
// becomes "007" with Length 3, as needed for the lower digits of a larger number.
constexpr std::array<SmallDecimal, 1000> MakeSmallDecimals(bool padded) {
    std::array<SmallDecimal, 1000> table{};
    for (int v = 0; v < 1000; ++v) {
        SmallDecimal& d = table[static_cast<size_t>(v)];
        char* q = d.Text;
        if (padded || v >= 100) {
            *q++ = static_cast<char>('0' + v / 100);
        }
        if (padded || v >= 10) {
            *q++ = static_cast<char>('0' + v / 10 % 10);
        }
        *q++ = static_cast<char>('0' + v % 10);
        d.Length = static_cast<uint8_t>(q - d.Text);
    }
    return table;
}

constexpr std::array<SmallDecimal, 1000> kDecimals = MakeSmallDecimals(false);
constexpr std::array<SmallDecimal, 1000> kThreeDigits = MakeSmallDecimals(true);

inline char* PutSmall(char* p, const SmallDecimal& d) {
    // A fixed size of four lets the copy be a single move. Up to three bytes past the returned end
    // are overwritten with filler, so the buffer needs that much slack; the next Put writes over
    // them.
    std::memcpy(p, d.Text, 4);
    return p + d.Length;
}

inline char* PutInt(char* p, int32_t v) {
    // As unsigned, a negative value is at least 2^31, so it misses both table paths and one
    // comparison covers both ends of the range.
    const auto u = static_cast<uint32_t>(v);
    if (u < 1000) {
        return PutSmall(p, kDecimals[u]);
    }
    if (u < 1000000) {
        // Splits at the thousands: 12007 gives "12" from kDecimals and "007" from kThreeDigits.
        // Without the padding it would read 127.
        p = PutSmall(p, kDecimals[u / 1000]);
        return PutSmall(p, kThreeDigits[u % 1000]);
    }
    // Eleven characters hold the longest 32-bit value, -2147483648.
    return std::to_chars(p, p + 11, v).ptr;
}

// Gate energies are bytes widened to samples: each byte's digits and the list separator are one
// table entry.
constexpr std::array<SmallDecimal, 256> MakeGateDecimals(char separator) {
    std::array<SmallDecimal, 256> table{};
    for (size_t v = 0; v < table.size(); ++v) {
        SmallDecimal& d = table[v];
        d = kDecimals[v];
        // The largest entry, 255, uses all four bytes with its separator, so nothing longer than
        // three digits could go in this table.
        d.Text[d.Length++] = separator;
    }
    return table;
}

constexpr std::array<SmallDecimal, 256> kGatesComma = MakeGateDecimals(',');
constexpr std::array<SmallDecimal, 256> kGatesSpace = MakeGateDecimals(' ');

// Each value followed by the table's separator; the caller replaces or keeps the last one.
inline char* PutList(char* p, const std::vector<uint16_t>& values,
                     const std::array<SmallDecimal, 256>& table) {
    // Entry 0 is the digit 0 followed by the separator, so the separator is its second byte.
    const char separator = table[0].Text[1];
    for (const uint16_t v : values) {
        // The table ends at 255; a larger 16-bit sample is formatted and given its separator by
        // hand. At most five digits and a separator are kept, the six bytes of kPerGate.
        if (v < table.size()) {
            p = PutSmall(p, table[v]);
        } else {
            p = PutInt(p, v);
            *p++ = separator;
        }
    }
    return p;
}

// The order of f is the order in which OnTargetReport fills Fields, and it must match the CSV
// header. JSON starts without a comma, since the caller has put one after the type; CSV puts a
// comma before each value.
char* PutFields(char* p, const int32_t (&f)[5], bool json) {
    if (json) {
        p = Put(p, "\"state\":");
        p = PutInt(p, f[0]);
        p = Put(p, ",\"moving_distance\":");
        p = PutInt(p, f[1]);
        p = Put(p, ",\"moving_energy\":");
        p = PutInt(p, f[2]);
        p = Put(p, ",\"motionless_distance\":");
        p = PutInt(p, f[3]);
        p = Put(p, ",\"motionless_energy\":");
        return PutInt(p, f[4]);
    }
    for (const int32_t v : f) {
        *p++ = ',';
        p = PutInt(p, v);
    }
    return p;
}

// The line's time: JSON gets its last key, CSV its last field (no separator either way).
inline char* PutTime(char* p, int64_t ms, bool json) {
    if (json) {
        p = Put(p, ",\"t_ms\":");
        if (ms < 0) {
            return Put(p, "null");
        }
    } else if (ms < 0) {
        return p;
    }
    // Below a million the value fits an int32_t and takes the table path of PutInt; longer times
    // go through to_chars, for which 20 characters are enough.
    if (ms < 1000000) {
        return PutInt(p, static_cast<int32_t>(ms));
    }
    return std::to_chars(p, p + 20, ms).ptr;
}

}  // namespace

// The names must match exactly, in lower case. On false, format keeps its former value.
bool ParseReportFormat(const std::string& text, ReportFormat& format) {
    if (text == "jsonl") {
        format = ReportFormat::Jsonl;
    } else if (text == "csv") {
        format = ReportFormat::Csv;
    } else if (text == "none") {
        format = ReportFormat::None;
    } else {
        return false;
    }
    return true;
}

bool CFileReportWriter::Write(const char* data, size_t size) {
    // With an item size of 1 fwrite returns bytes, so a short write shows as a smaller number.
    return std::fwrite(data, 1, size, Out) == size;
}

bool CFileReportWriter::Flush() {
    return std::fflush(Out) == 0;
}

// Members are set up in the order the class declares them, so OwnWriter must stay declared before
// Writer, which takes its pointer. A null out leaves both null.
CReportPrinter::CReportPrinter(const TargetReport& report, ReportFormat format, FILE* out,
                               bool flushEachLine, bool withTimes)
    : Report(report),
      Format(format),
      OwnWriter(out != nullptr ? std::make_unique<CFileReportWriter>(out) : nullptr),
      Writer(OwnWriter.get()),
      FlushEachLine(flushEachLine),
      WithTimes(withTimes),
      Buffer(kBlock) {
    // The header is only put in the buffer and goes out with the first block or flush.
    if (Format == ReportFormat::Csv) {
        static constexpr char kHeader[] =
            "type,state,moving_distance,moving_energy,motionless_distance,motionless_energy,"
            "moving_gates,motionless_gates";
        char* p = Put(Buffer.data(), kHeader);
        if (WithTimes) {
            p = Put(p, ",t_ms");
        }
        *p++ = '\n';
        Used = static_cast<size_t>(p - Buffer.data());
    }
}

CReportPrinter::CReportPrinter(const TargetReport& report, ReportFormat format,
                               IReportWriter& writer, bool flushEachLine, bool withTimes)
    : CReportPrinter(report, format, static_cast<FILE*>(nullptr), flushEachLine, withTimes) {
    // The constructor called above has only buffered the header and written nothing, so setting
    // the writer now loses no output.
    Writer = &writer;
}

CReportPrinter::~CReportPrinter() {
    // A write that fails here can no longer be seen through Failed(), so a caller that needs the
    // result calls Flush() first.
    Flush();
}

// A basic report's line is finished at the end of its frame, because the gate energies of an
// engineering report follow its notification.
void CReportPrinter::OnTargetReport() {
    if (Format == ReportFormat::None) {
        return;
    }
    // A second report in the same frame closes the first one's line as basic before Fields is
    // overwritten.
    FinishBasicLine();
    Fields[0] = Report.State.load(std::memory_order_relaxed);
    Fields[1] = Report.MovingDistance.load(std::memory_order_relaxed);
    Fields[2] = Report.MovingEnergy.load(std::memory_order_relaxed);
    Fields[3] = Report.MotionlessDistance.load(std::memory_order_relaxed);
    Fields[4] = Report.MotionlessEnergy.load(std::memory_order_relaxed);
    // The time is kept with the line, so a later SetFrameTime does not change a line still
    // pending.
    LineMs = FrameMs;
    LinePending = true;
}

// The energies are formatted at once, so they need not be kept until the end of the frame.
void CReportPrinter::OnGateEnergies(const GateEnergies& energies) {
    if (Format == ReportFormat::None || !LinePending) {
        return;
    }
    // Taking the pending line here keeps EndFrame from printing the same report again as basic.
    LinePending = false;
    char* p =
        Reserve(kFixedPart + kPerGate * (energies.Moving.size() + energies.Motionless.size()));
    if (Format == ReportFormat::Jsonl) {
        p = Put(p, "{\"type\":\"engineering\",");
        p = PutFields(p, Fields, true);
        p = Put(p, ",\"moving_gates\":[");
        p = PutList(p, energies.Moving, kGatesComma);
        // PutList leaves a comma after the last value, and the Put at p - 1 overwrites it: 1,2,
        // becomes 1,2]. An empty list has no comma to replace, so p is moved on by one first to
        // keep the bracket before it.
        if (energies.Moving.empty()) {
            ++p;
        }
        p = Put(p - 1, "],\"motionless_gates\":[");
        p = PutList(p, energies.Motionless, kGatesComma);
        if (energies.Motionless.empty()) {
            ++p;
        }
        p = Put(p - 1, "]");
        if (WithTimes) {
            p = PutTime(p, LineMs, true);
        }
        p = Put(p, "}\n");
    } else {
        p = Put(p, "engineering");
        p = PutFields(p, Fields, false);
        *p++ = ',';
        p = PutList(p, energies.Moving, kGatesSpace);
        if (energies.Moving.empty()) {
            ++p;
        }
        // The trailing space of the gate list becomes the column separator, giving a line such as
        // engineering,1,50,60,40,70,10 20,5 6.
        p[-1] = ',';
        p = PutList(p, energies.Motionless, kGatesSpace);
        if (energies.Motionless.empty()) {
            ++p;
        }
        if (WithTimes) {
            // The last separator becomes a comma when a time follows and the end of the line when
            // none does.
            p[-1] = ',';
            p = PutTime(p, LineMs, false);
            *p++ = '\n';
        } else {
            p[-1] = '\n';
        }
    }
    LineDone(p);
}

void CReportPrinter::EndFrame() {
    FinishBasicLine();
}

// Does nothing without a pending line, so OnTargetReport, EndFrame and Flush can all call it.
void CReportPrinter::FinishBasicLine() {
    if (!LinePending) {
        return;
    }
    LinePending = false;
    char* p = Reserve(kFixedPart);
    if (Format == ReportFormat::Jsonl) {
        p = Put(p, "{\"type\":\"basic\",");
        p = PutFields(p, Fields, true);
        if (WithTimes) {
            p = PutTime(p, LineMs, true);
        }
        p = Put(p, "}\n");
    } else {
        p = Put(p, "basic");
        p = PutFields(p, Fields, false);
        // Two commas give two empty gate columns, which keeps the column count of the header.
        p = Put(p, ",,");
        if (WithTimes) {
            *p++ = ',';
            p = PutTime(p, LineMs, false);
        }
        *p++ = '\n';
    }
    LineDone(p);
}

// The returned pointer holds until the next Reserve, which may move the buffer. Used does not grow
// here but in LineDone, so a block handed over ends with a whole line.
char* CReportPrinter::Reserve(size_t size) {
    if (Used + size > Buffer.size()) {
        WriteOut();
        if (size > Buffer.size()) {
            Buffer.resize(size);
        }
    }
    return Buffer.data() + Used;
}

void CReportPrinter::LineDone(char* end) {
    Used = static_cast<size_t>(end - Buffer.data());
    if (FlushEachLine) {
        WriteOut();
        if (Writer != nullptr && !Writer->Flush()) {
            WriteFailed = true;
        }
    }
}

void CReportPrinter::WriteOut() {
    if (Used != 0 && Writer != nullptr && !Writer->Write(Buffer.data(), Used)) {
        WriteFailed = true;
    }
    // The buffer is emptied even when the write failed or there is no writer. Failed lines are
    // dropped, not tried again, and WriteFailed stays set.
    Used = 0;
}

void CReportPrinter::Flush() {
    // Called between a report and its gate energies, this ends the line as basic, and the energies
    // that follow are ignored.
    FinishBasicLine();
    WriteOut();
    if (Writer != nullptr && !Writer->Flush()) {
        WriteFailed = true;
    }
}
