// SPDX-License-Identifier: MIT
#include "serial/devicelist.h"

#include "serial/portdisplayname.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <map>
#include <string_view>

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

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

std::string utf8Of(const wchar_t *text)
{
    return utf8Of(text, static_cast<int>(::wcslen(text)));
}

// A device's port name, the "PortName" value of its device key; empty if it has none.
std::string portNameOf(HDEVINFO devices, SP_DEVINFO_DATA &device)
{
    const HKEY key
        = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[256] = {};
    DWORD size = sizeof(name) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                           reinterpret_cast<BYTE *>(name), &size);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? utf8Of(name) : std::string();
}

// The name the system shows for a device, as in its device manager; empty if it has none.
std::string friendlyNameOf(HDEVINFO devices, SP_DEVINFO_DATA &device)
{
    wchar_t name[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, &type,
                                             reinterpret_cast<BYTE *>(name),
                                             sizeof(name) - sizeof(wchar_t), nullptr)
        || type != REG_SZ)
        return {};
    return utf8Of(name);
}

// Adds the friendly name of each present device of the set, by its port name ("COM4").
void addFriendlyNames(const GUID &kind, DWORD flags, std::map<std::string, std::string> &names)
{
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&kind, nullptr, nullptr, flags);
    if (devices == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const std::string port = portNameOf(devices, device);
        const std::string friendly = friendlyNameOf(devices, device);
        if (!port.empty() && !friendly.empty())
            names.try_emplace(port, friendly);
    }
    ::SetupDiDestroyDeviceInfoList(devices);
}

// The friendly names of the serial ports present: those of the Ports class (COM and LPT), and
// those that offer the COM port interface without being of that class (some virtual ports).
std::map<std::string, std::string> friendlyPortNames()
{
    std::map<std::string, std::string> names;
    addFriendlyNames(GUID_DEVCLASS_PORTS, DIGCF_PRESENT, names);
    addFriendlyNames(GUID_DEVINTERFACE_COMPORT, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, names);
    return names;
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
    // Every port gets a name to show: the one its device has in the system (none under Wine),
    // else the bare port name.
    const std::map<std::string, std::string> friendlyNames = friendlyPortNames();
    for (SerialDevice &device : devices) {
        const std::string port = device.path.substr(kDeviceNamespace.size());
        const auto friendly = friendlyNames.find(port);
        device.name
            = portDisplayName(port, friendly == friendlyNames.end() ? "" : friendly->second);
    }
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
