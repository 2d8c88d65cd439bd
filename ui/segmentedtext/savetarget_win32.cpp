// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/savetarget.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>

namespace comframe {

namespace {

// GetLastError() of the call that just failed, with the system's words for it. Qt's own file
// calls leave no code behind on Windows, so the target is written with the Win32 calls here.
SaveFailure lastFailure()
{
    const DWORD code = GetLastError();
    return {qt_error_string(static_cast<int>(code)),
            std::error_code(static_cast<int>(code), std::system_category())};
}

std::wstring nativeName(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

class Win32SaveTarget : public SaveTarget
{
public:
    // aside is the file written in place of target until commit(); empty when target itself is
    // written into.
    Win32SaveTarget(HANDLE handle, std::wstring target, std::wstring aside)
        : m_handle(handle)
        , m_target(std::move(target))
        , m_aside(std::move(aside))
    { }
    ~Win32SaveTarget() override
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        if (!m_aside.empty())
            DeleteFileW(m_aside.c_str());
    }

    Win32SaveTarget(const Win32SaveTarget &) = delete;
    Win32SaveTarget &operator=(const Win32SaveTarget &) = delete;

    bool write(QByteArrayView bytes, SaveFailure &failure) override
    {
        const char *next = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const DWORD most
                = static_cast<DWORD>(std::min<qsizetype>(left, std::numeric_limits<DWORD>::max()));
            DWORD written = 0;
            if (!WriteFile(m_handle, next, most, &written, nullptr)) {
                failure = lastFailure();
                return false;
            }
            next += written;
            left -= written;
        }
        return true;
    }

    bool commit(SaveFailure &failure) override
    {
        if (m_aside.empty()) {
            const bool closed = CloseHandle(m_handle);
            m_handle = INVALID_HANDLE_VALUE;
            if (!closed)
                failure = lastFailure();
            return closed;
        }
        // On the disk before it replaces the old file, so that a crash leaves one of the two.
        if (!FlushFileBuffers(m_handle)) {
            failure = lastFailure();
            return false;
        }
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        if (!MoveFileExW(m_aside.c_str(), m_target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            failure = lastFailure();
            return false;
        }
        m_aside.clear();
        return true;
    }

private:
    HANDLE m_handle;
    std::wstring m_target;
    std::wstring m_aside;
};

} // namespace

std::unique_ptr<SaveTarget> openSaveTarget(const QString &path, SaveFailure &failure)
{
    const std::wstring target = nativeName(path);
    const QFileInfo existing(path);
    // A device is written into as it is; it is never replaced by a file.
    if (existing.exists() && !existing.isFile()) {
        const HANDLE handle = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            failure = lastFailure();
            return nullptr;
        }
        return std::make_unique<Win32SaveTarget>(handle, target, std::wstring());
    }
    // A file that could not be replaced at the end (read-only, held open by another program)
    // is refused now, before anything is written; opening it so changes nothing in it.
    if (existing.exists()) {
        const HANDLE probe = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            failure = lastFailure();
            return nullptr;
        }
        CloseHandle(probe);
    }
    // Written aside in the same folder, so that the rename stays on one volume.
    for (DWORD attempt = 0;; ++attempt) {
        const std::wstring aside = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-"
            + std::to_wstring(attempt) + L".tmp";
        const HANDLE handle = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return std::make_unique<Win32SaveTarget>(handle, target, aside);
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 99) {
            failure = lastFailure();
            return nullptr;
        }
    }
}

} // namespace comframe
