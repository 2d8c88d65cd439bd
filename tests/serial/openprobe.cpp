// SPDX-License-Identifier: MIT
#include "openprobe.h"

#include "serial/portio.h"

#include <system_error>

namespace comframe::test {

// The handle is a temporary, so its destructor releases the device before the caller goes on.
bool opensNow(const std::string &path)
{
    std::error_code ignored;
    return portio::PortHandle::open(path, ignored).has_value();
}

} // namespace comframe::test
