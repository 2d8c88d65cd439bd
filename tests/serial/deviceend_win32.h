// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace comframe::test {

/// The far end of a null-modem cable, played by the test as the device: what the port under
/// test sends arrives here and what is written here arrives there. Opened with the system's
/// own calls and set raw at 9600 8N1, so that the device never depends on the code under test.
class DeviceEnd
{
public:
    /// Opens the port by name ("COM11"); fails the current test when it cannot.
    explicit DeviceEnd(const std::string &portName);
    ~DeviceEnd();

    DeviceEnd(const DeviceEnd &) = delete;
    DeviceEnd &operator=(const DeviceEnd &) = delete;

    /// Writes all bytes as the device; false if the line would not take them in time.
    bool writeFromDevice(std::span<const std::uint8_t> bytes);

    /// Reads what the device receives until count bytes have come or time has run out.
    std::vector<std::uint8_t> readAtDevice(std::size_t count);

private:
    void *m_handle;
};

} // namespace comframe::test
