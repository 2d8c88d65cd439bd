// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/openinplace.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace comframe {

bool openInPlace(QFile &file, QString *error)
{
    // A FIFO that no one reads would hold the window until someone does: opened without waiting,
    // it fails at once instead. A terminal is not made the program's controlling one.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ENXIO ? QStringLiteral("没有程序在读取这个管道") : qt_error_string(errno);
        return false;
    }
    // Written to as a blocking file from here on, as every other file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0
        || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString().isEmpty() ? qt_error_string(errno) : file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace comframe
