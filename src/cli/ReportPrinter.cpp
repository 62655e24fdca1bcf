#include "ReportPrinter.h"

#include <charconv>

namespace {

constexpr size_t kFlushAt = 1 << 16;

inline void AppendInt(std::string& s, int32_t v) {
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    s.append(digits, static_cast<size_t>(r.ptr - digits));
}

template <typename Vec>
void AppendList(std::string& s, const Vec& values, char separator) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            s.push_back(separator);
        }
        AppendInt(s, values[i]);
    }
}

}  // namespace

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

CReportPrinter::CReportPrinter(const TargetReport& report, ReportFormat format, FILE* out,
                               bool flushEachLine)
    : Report(report), Format(format), Out(out), FlushEachLine(flushEachLine) {
    Buffer.reserve(kFlushAt + 4096);
    if (Format == ReportFormat::Csv) {
        Buffer +=
            "type,state,moving_distance,moving_energy,motionless_distance,motionless_energy,"
            "moving_gates,motionless_gates\n";
    }
}

CReportPrinter::~CReportPrinter() {
    Flush();
}

// A report line is finished at the end of its frame, because the gate energies of an engineering
// report follow its notification.
void CReportPrinter::OnTargetReport() {
    if (Format == ReportFormat::None) {
        return;
    }
    FinishLine();
    const bool json = Format == ReportFormat::Jsonl;
    Buffer += json ? "{\"type\":\"basic\",\"state\":" : "basic,";
    AppendInt(Buffer, Report.State.load(std::memory_order_relaxed));
    Buffer += json ? ",\"moving_distance\":" : ",";
    AppendInt(Buffer, Report.MovingDistance.load(std::memory_order_relaxed));
    Buffer += json ? ",\"moving_energy\":" : ",";
    AppendInt(Buffer, Report.MovingEnergy.load(std::memory_order_relaxed));
    Buffer += json ? ",\"motionless_distance\":" : ",";
    AppendInt(Buffer, Report.MotionlessDistance.load(std::memory_order_relaxed));
    Buffer += json ? ",\"motionless_energy\":" : ",";
    AppendInt(Buffer, Report.MotionlessEnergy.load(std::memory_order_relaxed));
    LinePending = true;
    GatesAppended = false;
}

void CReportPrinter::EndFrame() {
    FinishLine();
}

void CReportPrinter::OnGateEnergies(const GateEnergies& energies) {
    if (Format == ReportFormat::None || !LinePending) {
        return;
    }
    // Rewrite the type of the pending line: it is the last line in the buffer.
    const size_t start =
        Buffer.rfind(Format == ReportFormat::Jsonl ? "{\"type\":\"basic\"" : "basic,");
    if (Format == ReportFormat::Jsonl) {
        Buffer.replace(start, 15, "{\"type\":\"engineering\"");
        Buffer += ",\"moving_gates\":[";
        AppendList(Buffer, energies.Moving, ',');
        Buffer += "],\"motionless_gates\":[";
        AppendList(Buffer, energies.Motionless, ',');
        Buffer += "]";
    } else {
        Buffer.replace(start, 5, "engineering");
        Buffer += ",";
        AppendList(Buffer, energies.Moving, ' ');
        Buffer += ",";
        AppendList(Buffer, energies.Motionless, ' ');
    }
    GatesAppended = true;
}

void CReportPrinter::FinishLine() {
    if (!LinePending) {
        return;
    }
    if (Format == ReportFormat::Jsonl) {
        Buffer += "}\n";
    } else {
        Buffer += GatesAppended ? "\n" : ",,\n";
    }
    LinePending = false;
    if (FlushEachLine || Buffer.size() >= kFlushAt) {
        WriteOut();
    }
}

void CReportPrinter::WriteOut() {
    if (!Buffer.empty() && Out != nullptr) {
        if (std::fwrite(Buffer.data(), 1, Buffer.size(), Out) != Buffer.size()) {
            WriteFailed = true;
        }
        if (FlushEachLine) {
            std::fflush(Out);
        }
    }
    Buffer.clear();
}

void CReportPrinter::Flush() {
    FinishLine();
    WriteOut();
    if (Out != nullptr) {
        std::fflush(Out);
    }
}
