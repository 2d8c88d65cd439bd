// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <system_error>

namespace comframe {

/// Why opening, writing or putting a target in place failed: the system's words, and its code
/// (errno on POSIX systems, GetLastError() on Windows, in the system's category) where it told
/// one.
struct SaveFailure
{
    QString words;
    std::error_code systemError;
};

/// The file a TextFileWriter's bytes go to, opened, written and put in place by the system's
/// own calls (on POSIX systems through Qt's, which keep errno), so that a failure carries the
/// system's code. One file per OS.
class SaveTarget
{
public:
    virtual ~SaveTarget() = default;

    /// Writes all of bytes; false on failure, with why in failure.
    virtual bool write(QByteArrayView bytes, SaveFailure &failure) = 0;
    /// Puts what was written in place: a file written aside replaces the target, a node written
    /// into is closed. False on failure, with why in failure; a file's target is then as it was.
    /// Without it, a file written aside is dropped with the object.
    virtual bool commit(SaveFailure &failure) = 0;
};

/// Opens path for saving. A regular file, or a new one, is written aside and renamed into place
/// by commit(), so that a failed save leaves the old file whole; an existing node that is not a
/// regular file (a device, a FIFO) is written into as it is, a FIFO no one reads refused at once
/// rather than waited on. On failure returns null with why in failure.
std::unique_ptr<SaveTarget> openSaveTarget(const QString &path, SaveFailure &failure);

} // namespace comframe
