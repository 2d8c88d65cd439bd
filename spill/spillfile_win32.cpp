// SPDX-License-Identifier: MIT
#include "spill/spillfile.h"

#include <windows.h>

#include <random>
#include <string>

namespace comframe {

namespace {

// Keeps a spill file on Windows as an unshared handle whose file goes when the handle is closed,
// and clears leftovers from a folder. Blocks are written and read at explicit offsets, so no call
// depends on where the one before it ended. The missing share mode serves both halves: it keeps
// others out of an open file, and it makes the cleanup's delete fail on a file still in use.
std::error_code lastError()
{
    return {int(::GetLastError()), std::system_category()};
}

bool isSpillName(const std::wstring &name)
{
    // The constants are narrow strings while native file names here are wide; going through path
    // converts them, so that both sides compare as wchar_t.
    const std::filesystem::path prefix = SpillFile::kNamePrefix;
    const std::filesystem::path suffix = SpillFile::kNameSuffix;
    return name.size() > prefix.native().size() + suffix.native().size()
        && name.starts_with(prefix.native()) && name.ends_with(suffix.native());
}

OVERLAPPED at(std::uint64_t offset)
{
    // Without FILE_FLAG_OVERLAPPED on the handle this structure only gives the position, and the
    // call still waits for its result. An offset of 5 GiB, 0x140000000, becomes Offset 0x40000000
    // and OffsetHigh 1.
    OVERLAPPED where {};
    where.Offset = DWORD(offset & 0xFFFFFFFFu);
    where.OffsetHigh = DWORD(offset >> 32);
    return where;
}

} // namespace

SpillFile::NativeHandle SpillFile::openPrivate(const std::filesystem::path &folder,
                                               std::error_code &error)
{
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = kNamePrefix + std::to_string(::GetCurrentProcessId()) + '-'
            + std::to_string(entropy()) + kNameSuffix;
        const std::filesystem::path path = folder / name;
        // Shared with nobody, and deleted by the system when closed, however the tool ends.
        const HANDLE handle
            = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS)
                continue;
            error = lastError();
            // Failure is reported as null, not as the INVALID_HANDLE_VALUE that CreateFileW gives.
            return nullptr;
        }
        return handle;
    }
    error = std::make_error_code(std::errc::file_exists);
    return nullptr;
}

// Closing the handle also deletes the file, so nothing can be read back afterwards.
void SpillFile::closeHandle(NativeHandle handle)
{
    ::CloseHandle(handle);
}

std::error_code SpillFile::writeAt(NativeHandle handle, std::uint64_t offset,
                                   std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        OVERLAPPED where = at(offset);
        DWORD written = 0;
        // The cast to DWORD loses nothing, because a block is at most 4 GiB - 1 bytes long.
        if (!::WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, &where))
            return lastError();
        if (written == 0)
            return std::make_error_code(std::errc::no_space_on_device);
        bytes = bytes.subspan(written);
        offset += written;
    }
    return {};
}

std::error_code SpillFile::readAt(NativeHandle handle, std::uint64_t offset,
                                  std::span<std::byte> out)
{
    while (!out.empty()) {
        OVERLAPPED where = at(offset);
        DWORD got = 0;
        if (!::ReadFile(handle, out.data(), DWORD(out.size()), &got, &where))
            return lastError();
        if (got == 0)
            return std::make_error_code(std::errc::io_error);
        out = out.subspan(got);
        offset += got;
    }
    return {};
}

int SpillFile::removeLeftovers(const std::filesystem::path &folder)
{
    int removed = 0;
    std::error_code error;
    // A folder that cannot be opened gives an end iterator, so the loop is skipped and the count
    // stays 0.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        if (!isSpillName(entry.path().filename().native()))
            continue;
        // A living tool's file is open without sharing: deleting it fails.
        if (::DeleteFileW(entry.path().c_str()))
            ++removed;
    }
    return removed;
}

} // namespace comframe
