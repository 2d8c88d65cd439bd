// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace comframe::devicelist {

/// How Windows names a COM port to its user: the device's friendly name, which by the system's
/// habit already ends in the port's name ("USB Serial Port (COM4)"); a friendly name that does
/// not name the port gets it appended, and a port with no friendly name (blank ones included) is
/// named by its port name alone ("COM1").
std::string portDisplayName(std::string_view portName, std::string_view friendlyName);

} // namespace comframe::devicelist
