// SPDX-License-Identifier: MIT
#include "serial/customrate_linux.h"

#include <cerrno>

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace comframe {

std::error_code setCustomRate(int fd, std::uint32_t rate)
{
    struct termios2 settings
    { };
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return {errno, std::generic_category()};
    // BOTHER takes the rate from the speed fields; the input rate follows the output one when
    // its own field (above IBSHIFT) names no rate.
    settings.c_cflag &= ~tcflag_t {CBAUD | (CBAUD << IBSHIFT)};
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = rate;
    settings.c_ospeed = rate;
    if (::ioctl(fd, TCSETS2, &settings) != 0)
        return {errno, std::generic_category()};
    return {};
}

std::optional<std::uint32_t> currentRate(int fd)
{
    struct termios2 settings
    { };
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return std::nullopt;
    return settings.c_ospeed;
}

} // namespace comframe
