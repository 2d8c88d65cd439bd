// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace comframe::devicelist {

/// A serial device the system offers.
struct SerialDevice
{
    /// What a port opens, e.g. "/dev/ttyUSB0" or "\\.\COM4".
    std::string path;
    /// What the system knows of it besides the path: an adapter's maker and product, or the
    /// driver's name for it; may be empty.
    std::string description;
    /// How the system names the device to its user, e.g. "USB Serial Port (COM4)" on Windows,
    /// which the device menu then shows alone; empty where the path and description name it.
    std::string name = {};

    friend bool operator==(const SerialDevice &, const SerialDevice &) = default;
};

/// The serial devices present now, in a stable order. On Linux, under root (the folder that
/// holds dev/ and sys/): the names in dev/serial/by-id, then ttyACM*, ttyUSB*, and the ttyS*
/// with a UART behind them. On Windows the COM ports the system lists; root is not used.
std::vector<SerialDevice> listSerialDevices(const std::filesystem::path &root = "/");

/// Whether something is at a port's path now, so that an open may find it.
bool devicePresent(const std::string &path);

} // namespace comframe::devicelist
