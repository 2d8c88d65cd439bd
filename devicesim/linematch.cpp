// SPDX-License-Identifier: MIT
#include "devicesim/linematch.h"

#include "serial/customrate_linux.h"
#include "serial/termiosline.h"

#include <termios.h>

namespace comframe {

bool LineMatch::agree(const LineSettings &tool, const LineSettings &device)
{
    return tool.baudRate == device.baudRate && tool.stopBits == device.stopBits;
}

std::optional<std::string> LineMatch::update(const LineSettings &tool)
{
    const bool changed = !m_tool || !agree(tool, *m_tool);
    m_tool = tool;
    const bool matched = m_matches;
    m_matches = agree(tool, m_device);
    if (!m_matches && changed)
        return "line mismatch: the tool is at " + tool.describe() + ", the device at "
            + m_device.describe();
    if (m_matches && !matched)
        return "line matches: " + m_device.describe();
    return std::nullopt;
}

std::optional<LineSettings> toolLineOf(int master)
{
    // The master of a pseudo-terminal reports the settings of its other side.
    termios record {};
    if (::tcgetattr(master, &record) != 0)
        return std::nullopt;
    LineSettings line = lineSettingsOf(record);
    // Only the kernel's own request reads a rate outside the termios table.
    const std::optional<std::uint32_t> rate = currentRate(master);
    if (!rate)
        return std::nullopt;
    line.baudRate = *rate;
    return line;
}

} // namespace comframe
