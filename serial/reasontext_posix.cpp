// SPDX-License-Identifier: MIT
#include "serial/reasontext.h"

#include <cerrno>

namespace comframe {

FailureCause failureCause(std::error_code error)
{
    // The system's and the standard's categories both carry errno values here.
    if (error.category() != std::system_category() && error.category() != std::generic_category())
        return FailureCause::Other;
    // Numbers mean errno values only after the category check above; another category may use the
    // same ones differently.
    switch (error.value()) {
    case ENOENT:
        return FailureCause::NotFound;
    case EACCES:
    case EPERM:
        return FailureCause::NoPermission;
    // PortHandle::open() turns a lock held elsewhere into this code, since EWOULDBLOCK would end
    // as Other.
    case EBUSY:
        return FailureCause::Busy;
    case ENOSPC:
    // A used-up quota counts as full even if the disk has room.
    case EDQUOT:
        return FailureCause::DiskFull;
    case EROFS:
        return FailureCause::ReadOnly;
    case ENODEV:
    case ENXIO:
        return FailureCause::NoDevice;
    case EIO:
        return FailureCause::InputOutput;
    case ETIMEDOUT:
        return FailureCause::TimedOut;
    case EISDIR:
        return FailureCause::IsAFolder;
    case ENAMETOOLONG:
        return FailureCause::NameTooLong;
    // Value 0, no error, also lands here.
    default:
        return FailureCause::Other;
    }
}

} // namespace comframe
