// SPDX-License-Identifier: MIT
#pragma once

#include "serial/linesettings.h"

#include <cstdint>
#include <functional>
#include <optional>

class QMenu;

namespace comframe {

/// The rates 波特率 offers; any other whole rate is set through 自定义….
inline constexpr std::uint32_t kOfferedRates[] = {
    300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

/// Adds to menu the submenus that set a line: 波特率, 数据位, 校验位, 停止位 and 流控, with
/// line's values checked. Choosing an entry calls choose with line changed in that one value;
/// 自定义… first asks askRate for the rate, and does nothing when it gives none. A rate that is
/// not offered shows checked at the end of the rates. What this system cannot set is shown
/// disabled, its reason beside it.
void addLineSettingsMenus(QMenu &menu, const LineSettings &line,
                          const std::function<void(const LineSettings &)> &choose,
                          const std::function<std::optional<std::uint32_t>()> &askRate);

} // namespace comframe
