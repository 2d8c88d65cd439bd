// SPDX-License-Identifier: MIT
#include "devicesim/reply.h"

#include <cstdio>

namespace comframe {

std::string replyFor(const ReceivedFrame &frame)
{
    char text[64];
    const auto length = static_cast<unsigned long>(frame.body.size());
    const int size = frame.isGood()
        ? std::snprintf(text, sizeof text, "OK len=%lu crc=%04X\r\n", length,
                        unsigned {frame.bodyCrc})
        : std::snprintf(text, sizeof text, "BAD len=%lu crc=%04X got=%04X\r\n", length,
                        unsigned {frame.bodyCrc}, unsigned {frame.carriedCrc});
    return std::string(text, static_cast<std::size_t>(size));
}

} // namespace comframe
