// SPDX-License-Identifier: MIT
#pragma once

#include "serial/linesettings.h"

#include <optional>
#include <string>

namespace comframe {

/// Compares the line the tool has set with the one the device is at, and words each change
/// between the two agreeing and not. A pseudo-terminal always reads back 8 data bits and no
/// parity, whatever the tool asked for, so only what it carries truthfully is compared: the
/// rate and the stop bits.
class LineMatch
{
public:
    /// Starts as matching, so that a tool already at the device's line is not reported.
    explicit LineMatch(const LineSettings &device)
        : m_device(device)
    { }

    /// Whether two lines agree in what a pseudo-terminal carries.
    static bool agree(const LineSettings &tool, const LineSettings &device);

    /// Takes the tool's line as read now; the line of text to report when it differs from the
    /// one last taken in what is compared and the two do not agree, or when they agree again.
    std::optional<std::string> update(const LineSettings &tool);

    /// Whether the tool's line last taken agrees with the device's.
    bool matches() const { return m_matches; }

private:
    LineSettings m_device;
    std::optional<LineSettings> m_tool;
    bool m_matches = true;
};

/// The line the tool has set on a pseudo-terminal, read through its master fd, any rate
/// included; none when it cannot be read.
std::optional<LineSettings> toolLineOf(int master);

} // namespace comframe
