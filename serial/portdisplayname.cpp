// SPDX-License-Identifier: MIT
#include "serial/portdisplayname.h"

#include <algorithm>

namespace comframe::devicelist {

namespace {

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Whether text holds "(portName)", as Windows writes port names in either case.
bool namesPort(std::string_view text, std::string_view portName)
{
    std::string mark;
    mark.append("(").append(portName).append(")");
    // std::search rather than std::ranges::search, which clang does not take with this
    // standard library.
    return std::search(text.begin(), text.end(), mark.begin(), mark.end(),
                       [](char a, char b) { return asciiUpper(a) == asciiUpper(b); })
        != text.end();
}

} // namespace

std::string portDisplayName(std::string_view portName, std::string_view friendlyName)
{
    const std::string_view port = trimmed(portName);
    const std::string_view friendly = trimmed(friendlyName);
    if (friendly.empty())
        return std::string(port);
    if (port.empty() || namesPort(friendly, port))
        return std::string(friendly);
    std::string name(friendly);
    name.append(" (").append(port).append(")");
    return name;
}

} // namespace comframe::devicelist
