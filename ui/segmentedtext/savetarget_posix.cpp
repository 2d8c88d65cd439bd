// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/savetarget.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace comframe {

namespace {

// Qt keeps the failing call's errno for its own words; set to 0 before the call, a value left
// here is that call's.
SaveFailure failureOf(const QFileDevice &file)
{
    return {file.errorString(),
            errno != 0 ? std::error_code(errno, std::system_category()) : std::error_code()};
}

class QtSaveTarget : public SaveTarget
{
public:
    explicit QtSaveTarget(std::unique_ptr<QFileDevice> file)
        : m_file(std::move(file))
    { }

    bool write(QByteArrayView bytes, SaveFailure &failure) override
    {
        errno = 0;
        if (m_file->write(bytes.data(), bytes.size()) == bytes.size())
            return true;
        failure = failureOf(*m_file);
        return false;
    }

    bool commit(SaveFailure &failure) override
    {
        errno = 0;
        if (auto *saveFile = qobject_cast<QSaveFile *>(m_file.get())) {
            if (saveFile->commit())
                return true;
        } else {
            m_file->close();
            if (m_file->error() == QFileDevice::NoError)
                return true;
        }
        failure = failureOf(*m_file);
        return false;
    }

private:
    std::unique_ptr<QFileDevice> m_file;
};

std::unique_ptr<SaveTarget> openInPlace(const QString &path, SaveFailure &failure)
{
    // A FIFO that no one reads would hold the window until someone does: opened without waiting,
    // it fails at once instead. A terminal is not made the program's controlling one.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A FIFO without a reader (ENXIO) has words of its own.
        failure = errno == ENXIO
            ? SaveFailure {QStringLiteral("没有程序在读取这个管道"), {}}
            : SaveFailure {qt_error_string(errno), std::error_code(errno, std::system_category())};
        return nullptr;
    }
    // Written to as a blocking file from here on, as every other file.
    auto file = std::make_unique<QFile>(path);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0
        || !file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const int code = errno;
        failure = {file->errorString().isEmpty() ? qt_error_string(code) : file->errorString(),
                   code != 0 ? std::error_code(code, std::system_category()) : std::error_code()};
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<QtSaveTarget>(std::move(file));
}

} // namespace

std::unique_ptr<SaveTarget> openSaveTarget(const QString &path, SaveFailure &failure)
{
    // QSaveFile renames a file of its own over the target: right for a regular file, but it
    // would put a regular file in place of a device node or a FIFO. Those are written into.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return openInPlace(path, failure);
    auto file = std::make_unique<QSaveFile>(path);
    errno = 0;
    if (!file->open(QIODevice::WriteOnly)) {
        failure = failureOf(*file);
        return nullptr;
    }
    return std::make_unique<QtSaveTarget>(std::move(file));
}

} // namespace comframe
