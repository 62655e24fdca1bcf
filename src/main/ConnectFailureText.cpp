// SPDX-License-Identifier: MIT
#include "main/ConnectFailureText.h"

#include "main/ControlIds.h"
#include "main/Resources.h"

// Picks a string by the failure's kind and fills in whatever details came with it, falling back to
// a plainer wording where one is absent. RADAR_OPEN_FAILURE_OTHER, and a kind no case names, end
// at the final return, which adds the errno only when it is non-zero.
QString WordOpenFailure(const RadarOpenFailure& failure, const QString& port, int baud) {
    switch (failure.Kind) {
        case RADAR_OPEN_FAILURE_NONE:
            return QString();
        case RADAR_OPEN_FAILURE_BUSY:
            // A pid of zero or less means no holder can be named.
            return failure.HolderPid > 0
                       ? LoadString(IDS_PORT_BUSY_BY).arg(port).arg(failure.HolderPid)
                       : LoadString(IDS_PORT_BUSY).arg(port);
        case RADAR_OPEN_FAILURE_PERMISSION: {
            const QString device =
                failure.Device.empty() ? port : QString::fromStdString(failure.Device);
            const QString hint = failure.OwnerGroup.empty()
                                     ? LoadString(IDS_PORT_ROOT_ONLY)
                                     : LoadString(IDS_PERMISSION_HINT)
                                           .arg(QString::fromStdString(failure.OwnerGroup), device);
            return LoadString(IDS_PORT_DENIED).arg(port) + QLatin1Char('\n') + hint;
        }
        case RADAR_OPEN_FAILURE_MISSING:
            return LoadString(IDS_PORT_MISSING).arg(port);
        case RADAR_OPEN_FAILURE_NO_ANSWER:
            return LoadString(IDS_PORT_NO_ANSWER).arg(port).arg(baud);
        case RADAR_OPEN_FAILURE_OTHER:
            break;
    }
    return failure.Errno != 0 ? LoadString(IDS_PORT_OTHER_ERRNO).arg(port).arg(failure.Errno)
                              : LoadString(IDS_PORT_OTHER).arg(port);
}
