// SPDX-License-Identifier: MIT
#include "capture/capturefile.h"

#include <windows.h>

#include <limits>
#include <system_error>

namespace comframe {

namespace {

std::error_code systemError(DWORD code)
{
    return {static_cast<int>(code), std::system_category()};
}

class Win32CaptureFile : public CaptureSink
{
public:
    explicit Win32CaptureFile(HANDLE handle)
        : m_handle(handle)
    { }
    ~Win32CaptureFile() override { CloseHandle(m_handle); }

    Win32CaptureFile(const Win32CaptureFile &) = delete;
    Win32CaptureFile &operator=(const Win32CaptureFile &) = delete;

    bool write(std::span<const std::uint8_t> bytes, std::error_code &error) override
    {
        while (!bytes.empty()) {
            const DWORD most = static_cast<DWORD>(
                std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
            DWORD written = 0;
            if (!WriteFile(m_handle, bytes.data(), most, &written, nullptr)) {
                error = systemError(GetLastError());
                return false;
            }
            bytes = bytes.subspan(written);
        }
        return true;
    }

    bool flush(std::error_code &error) override
    {
        if (FlushFileBuffers(m_handle))
            return true;
        // Taken before GetFileType(), which may set the last error itself.
        const DWORD code = GetLastError();
        // A pipe or a device has no disk to hand the bytes to: written is as far as they go.
        if (GetFileType(m_handle) != FILE_TYPE_DISK)
            return true;
        error = systemError(code);
        return false;
    }

private:
    HANDLE m_handle;
};

} // namespace

std::unique_ptr<CaptureSink> openCaptureFile(const std::filesystem::path &path,
                                             CaptureTarget target, CaptureOpenError &error)
{
    const bool wantRegular = target == CaptureTarget::RegularFile;
    const HANDLE handle
        = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      wantRegular ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = {CaptureOpenError::Kind::System, systemError(GetLastError())};
        return nullptr;
    }
    auto sink = std::make_unique<Win32CaptureFile>(handle);
    // What is open now is what was chosen, even if the path changed in between.
    if ((GetFileType(handle) == FILE_TYPE_DISK) != wantRegular) {
        error.kind = wantRegular ? CaptureOpenError::Kind::NotRegularFile
                                 : CaptureOpenError::Kind::NotTheNodeChosen;
        return nullptr;
    }
    // The file dialog asked before a file is replaced; its old contents go only now.
    if (wantRegular && !SetEndOfFile(handle)) {
        error = {CaptureOpenError::Kind::System, systemError(GetLastError())};
        return nullptr;
    }
    return sink;
}

} // namespace comframe
