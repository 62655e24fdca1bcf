// SPDX-License-Identifier: MIT
#include "main/ChartReadout.h"

#include <cmath>

#include "main/ControlIds.h"
#include "main/Resources.h"
#include "platform/device/RadarProtocol.h"

namespace {

// Builds the pointer read-out from one gate's values. Value() turns a wave into a whole number, or
// into a dash when the vector is too short or holds NaN, so callers need not pad it.
QString Value(const std::vector<double>& values, size_t wave) {
    if (wave >= values.size() || std::isnan(values[wave])) {
        return QStringLiteral("–");
    }
    return QString::number(values[wave], 'f', 0);
}

}  // namespace

QString GateReadoutText(int gate, const std::vector<double>& values) {
    const double metres = gate * radar_protocol::GateMetres;
    QString text = LoadString(IDS_CHART_READOUT)
                       .arg(QString::number(gate), QString::number(metres, 'f', 2),
                            Value(values, 0), Value(values, 1));
    // The learned line appears only when there is a number for it, never as a dash.
    if (values.size() > 2 && !std::isnan(values[2])) {
        text += QLatin1Char('\n') + LoadString(IDS_CHART_READOUT_LEARNED).arg(Value(values, 2));
    }
    // Done last so that it covers line breaks from both loaded strings.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}
