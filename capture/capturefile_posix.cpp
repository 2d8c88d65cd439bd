// SPDX-License-Identifier: MIT
#include "capture/capturefile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comframe {

namespace {

std::error_code systemError(int code)
{
    return {code, std::system_category()};
}

class PosixCaptureFile : public CaptureSink
{
public:
    explicit PosixCaptureFile(int fd)
        : m_fd(fd)
    { }
    ~PosixCaptureFile() override { ::close(m_fd); }

    PosixCaptureFile(const PosixCaptureFile &) = delete;
    PosixCaptureFile &operator=(const PosixCaptureFile &) = delete;

    bool write(std::span<const std::uint8_t> bytes, std::error_code &error) override
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                error = systemError(errno);
                return false;
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return true;
    }

    bool flush(std::error_code &error) override
    {
        // A FIFO or a device has no disk to hand the bytes to: written is as far as they go.
        if (::fdatasync(m_fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP)
            return true;
        error = systemError(errno);
        return false;
    }

private:
    int m_fd;
};

bool isRegular(const struct stat &status)
{
    return S_ISREG(status.st_mode);
}

} // namespace

std::unique_ptr<CaptureSink> openCaptureFile(const std::filesystem::path &path,
                                             CaptureTarget target, CaptureOpenError &error)
{
    const bool wantRegular = target == CaptureTarget::RegularFile;
    // Checked before opening too: opening a device may already do something to it.
    struct stat before
    { };
    if (::stat(path.c_str(), &before) == 0 && isRegular(before) != wantRegular) {
        error.kind = wantRegular ? CaptureOpenError::Kind::NotRegularFile
                                 : CaptureOpenError::Kind::NotTheNodeChosen;
        return nullptr;
    }
    // A FIFO nobody reads fails at once rather than holding the window; a terminal does not
    // become the program's controlling one.
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    if (wantRegular)
        flags |= O_CREAT;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        error = errno == ENXIO
            ? CaptureOpenError {CaptureOpenError::Kind::NoReader, {}}
            : CaptureOpenError {CaptureOpenError::Kind::System, systemError(errno)};
        return nullptr;
    }
    auto sink = std::make_unique<PosixCaptureFile>(fd);
    struct stat opened
    { };
    if (::fstat(fd, &opened) != 0) {
        error = {CaptureOpenError::Kind::System, systemError(errno)};
        return nullptr;
    }
    // What is open now is what was checked, even if the path changed in between.
    if (isRegular(opened) != wantRegular) {
        error.kind = wantRegular ? CaptureOpenError::Kind::NotRegularFile
                                 : CaptureOpenError::Kind::NotTheNodeChosen;
        return nullptr;
    }
    // The file dialog asked before a file is replaced; its old contents go only now.
    const int status = ::fcntl(fd, F_GETFL);
    if ((wantRegular && ::ftruncate(fd, 0) != 0) || status < 0
        || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        error = {CaptureOpenError::Kind::System, systemError(errno)};
        return nullptr;
    }
    return sink;
}

} // namespace comframe
