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
    Fields[0] = Report.State.load(std::memory_order_relaxed);
    Fields[1] = Report.MovingDistance.load(std::memory_order_relaxed);
    Fields[2] = Report.MovingEnergy.load(std::memory_order_relaxed);
    Fields[3] = Report.MotionlessDistance.load(std::memory_order_relaxed);
    Fields[4] = Report.MotionlessEnergy.load(std::memory_order_relaxed);
    LinePending = true;
    GatesPending = false;
}

void CReportPrinter::OnGateEnergies(const GateEnergies& energies) {
    if (Format == ReportFormat::None || !LinePending) {
        return;
    }
    Moving.assign(energies.Moving.begin(), energies.Moving.end());
    Motionless.assign(energies.Motionless.begin(), energies.Motionless.end());
    GatesPending = true;
}

void CReportPrinter::EndFrame() {
    FinishLine();
}

void CReportPrinter::FinishLine() {
    if (!LinePending) {
        return;
    }
    LinePending = false;
    if (Format == ReportFormat::Jsonl) {
        static const char* const kKeys[5] = {
            "\"state\":", ",\"moving_distance\":", ",\"moving_energy\":",
            ",\"motionless_distance\":", ",\"motionless_energy\":"};
        Buffer += GatesPending ? "{\"type\":\"engineering\"," : "{\"type\":\"basic\",";
        for (int i = 0; i < 5; ++i) {
            Buffer += kKeys[i];
            AppendInt(Buffer, Fields[i]);
        }
        if (GatesPending) {
            Buffer += ",\"moving_gates\":[";
            AppendList(Buffer, Moving, ',');
            Buffer += "],\"motionless_gates\":[";
            AppendList(Buffer, Motionless, ',');
            Buffer += ']';
        }
        Buffer += "}\n";
    } else {
        Buffer += GatesPending ? "engineering" : "basic";
        for (int i = 0; i < 5; ++i) {
            Buffer += ',';
            AppendInt(Buffer, Fields[i]);
        }
        Buffer += ',';
        if (GatesPending) {
            AppendList(Buffer, Moving, ' ');
        }
        Buffer += ',';
        if (GatesPending) {
            AppendList(Buffer, Motionless, ' ');
        }
        Buffer += '\n';
    }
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
