// SPDX-License-Identifier: MIT
#include "serial/devicelist.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <string_view>

#include <windows.h>

namespace comframe::devicelist {

namespace {

constexpr std::string_view kDeviceNamespace = "\\\\.\\";

std::string utf8Of(const wchar_t *text, int length)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

// The number of "COMn", for ordering COM2 before COM10; 0 for any other name.
unsigned long portNumber(const std::string &path)
{
    const std::size_t digits = path.find_first_of("0123456789");
    return digits == std::string::npos ? 0 : std::strtoul(path.c_str() + digits, nullptr, 10);
}

} // namespace

std::vector<SerialDevice> listSerialDevices(const std::filesystem::path &)
{
    // Every serial port driver enters its ports here: the value's name is the driver's device,
    // its data the port's name.
    std::vector<SerialDevice> devices;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return devices;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t data[256];
        DWORD nameLength = std::size(name);
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                            reinterpret_cast<BYTE *>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const std::size_t dataLength = ::wcsnlen(data, dataSize / sizeof(wchar_t));
        if (dataLength == 0)
            continue;
        devices.push_back(
            {std::string(kDeviceNamespace) + utf8Of(data, static_cast<int>(dataLength)),
             utf8Of(name, static_cast<int>(nameLength))});
    }
    ::RegCloseKey(key);
    std::sort(devices.begin(), devices.end(), [](const SerialDevice &a, const SerialDevice &b) {
        const auto left = portNumber(a.path);
        const auto right = portNumber(b.path);
        return left != right ? left < right : a.path < b.path;
    });
    return devices;
}

bool devicePresent(const std::string &path)
{
    // The system's name of the device, "COM4" for "\\.\COM4": a port that has gone has none.
    const std::string name
        = path.starts_with(kDeviceNamespace) ? path.substr(kDeviceNamespace.size()) : path;
    char target[1024];
    if (::QueryDosDeviceA(name.c_str(), target, sizeof(target)) != 0)
        return true;
    const auto devices = listSerialDevices();
    return std::any_of(devices.begin(), devices.end(),
                       [&](const SerialDevice &device) { return device.path == path; });
}

} // namespace comframe::devicelist
