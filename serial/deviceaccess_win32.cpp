// SPDX-License-Identifier: MIT
#include "serial/deviceaccess.h"

#include <windows.h>

namespace comframe::deviceaccess {

std::string systemReason(std::error_code error)
{
    // The system's message in the user's language, not the C library's text for an errno of
    // the same number.
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t *>(&text), 0,
        nullptr);
    if (length == 0 || text == nullptr)
        return "error " + std::to_string(error.value());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    std::string reason(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), reason.data(), size, nullptr,
                          nullptr);
    ::LocalFree(text);
    // The messages end in a full stop and a line break; the reason is part of a line.
    while (!reason.empty()
           && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '
               || reason.back() == '.'))
        reason.pop_back();
    for (char &c : reason) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return reason;
}

std::optional<GroupAccess> groupAccess(const std::string &)
{
    return std::nullopt;
}

} // namespace comframe::deviceaccess
