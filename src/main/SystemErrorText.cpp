// SPDX-License-Identifier: MIT
#include "main/SystemErrorText.h"

#include <cerrno>

#include "main/ControlIds.h"
#include "main/Resources.h"

namespace {

// Turns an errno value into the id of a text that explains it, which SystemErrorWords then loads
// and joins with the number. Codes that mean the same to the user share a text, such as EACCES and
// EPERM. 0 stands for "no text", so no listed string may have the id 0.
int ErrorStringId(int error) {
    switch (error) {
        case ENOSPC:
            return IDS_ERRNO_NO_SPACE;
        case EDQUOT:
            return IDS_ERRNO_QUOTA;
        case EACCES:
        case EPERM:
            return IDS_ERRNO_ACCESS;
        case EROFS:
            return IDS_ERRNO_READ_ONLY;
        case ENOENT:
            return IDS_ERRNO_MISSING;
        case ENOTDIR:
            return IDS_ERRNO_NOT_A_FOLDER;
        case EFBIG:
            return IDS_ERRNO_TOO_LARGE;
        case EIO:
            return IDS_ERRNO_IO;
        case ENAMETOOLONG:
            return IDS_ERRNO_NAME_TOO_LONG;
        case EISDIR:
            return IDS_ERRNO_IS_A_FOLDER;
        case ELOOP:
            return IDS_ERRNO_LINK_LOOP;
        case EMFILE:
        case ENFILE:
            return IDS_ERRNO_TOO_MANY_FILES;
        case EEXIST:
            return IDS_ERRNO_EXISTS;
        case EBUSY:
        case ETXTBSY:
            return IDS_ERRNO_BUSY;
        default:
            return 0;
    }
}

}  // namespace

QString SystemErrorWords(int error) {
    const int id = ErrorStringId(error);
    const QString number = QString::number(error);
    // Passing both arguments to one arg() call fills the markers in a single pass, so a percent
    // sign in the reason is not taken for a marker.
    return id != 0 ? LoadString(IDS_LOSS_SYSTEM_ERROR).arg(LoadString(id), number)
                   : LoadString(IDS_SYSTEM_ERROR).arg(number);
}
