// SPDX-License-Identifier: MIT
#include "serial/reasontext.h"

#include <windows.h>

namespace comframe {

FailureCause failureCause(std::error_code error)
{
    // The serial layer and the files report Win32 error codes in the system's category. A
    // folder opened for writing is refused as access denied, so IsAFolder has no code here.
    if (error.category() != std::system_category())
        return FailureCause::Other;
    switch (static_cast<DWORD>(error.value())) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FailureCause::NotFound;
    case ERROR_ACCESS_DENIED:
        return FailureCause::NoPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return FailureCause::Busy;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FailureCause::DiskFull;
    case ERROR_WRITE_PROTECT:
        return FailureCause::ReadOnly;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
    case ERROR_DEVICE_NOT_CONNECTED:
        return FailureCause::NoDevice;
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE:
        return FailureCause::InputOutput;
    case ERROR_SEM_TIMEOUT:
        return FailureCause::TimedOut;
    case ERROR_FILENAME_EXCED_RANGE:
        return FailureCause::NameTooLong;
    default:
        return FailureCause::Other;
    }
}

} // namespace comframe
