// SPDX-License-Identifier: MIT
#include "serial/devicelist.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace comframe::devicelist {

namespace fs = std::filesystem;

namespace {

// Orders names by their text, and runs of digits by their value: ttyS2 before ttyS10.
bool naturalLess(const std::string &left, const std::string &right)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)); };
        if (isDigit(left[i]) && isDigit(right[j])) {
            std::size_t endI = i;
            std::size_t endJ = j;
            while (endI < left.size() && isDigit(left[endI]))
                ++endI;
            while (endJ < right.size() && isDigit(right[endJ]))
                ++endJ;
            // Without leading zeros, the longer run is the greater number.
            std::string_view a(left.data() + i, endI - i);
            std::string_view b(right.data() + j, endJ - j);
            a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
            b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
            if (a.size() != b.size())
                return a.size() < b.size();
            if (a != b)
                return a < b;
            i = endI;
            j = endJ;
            continue;
        }
        if (left[i] != right[j])
            return left[i] < right[j];
        ++i;
        ++j;
    }
    return left.size() - i < right.size() - j;
}

std::string firstLine(const fs::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    const auto end = line.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

// The maker and product of the USB device behind a terminal, as sysfs has them: on the device
// itself or a few folders up from the interface the terminal hangs on.
std::string adapterDescription(const fs::path &root, const std::string &terminal)
{
    std::error_code error;
    const fs::path sys = fs::weakly_canonical(root / "sys", error);
    fs::path device = fs::canonical(root / "sys/class/tty" / terminal / "device", error);
    if (error)
        return {};
    for (int level = 0; level < 4 && device.native().starts_with(sys.native()); ++level) {
        const std::string maker = firstLine(device / "manufacturer");
        const std::string product = firstLine(device / "product");
        if (!maker.empty() || !product.empty())
            return maker.empty() ? product : product.empty() ? maker : maker + " " + product;
        device = device.parent_path();
    }
    return {};
}

// An on-board UART name exists whether or not a chip answers behind it; the 8250 driver's
// port type 0 means none did.
bool hasUart(const fs::path &root, const std::string &terminal)
{
    const fs::path tty = root / "sys/class/tty" / terminal;
    std::error_code error;
    if (!fs::exists(tty / "device", error))
        return false;
    if (!fs::exists(tty / "type", error))
        return true;
    const std::string type = firstLine(tty / "type");
    return !type.empty() && type != "0";
}

std::vector<std::string> sortedNames(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

} // namespace

std::vector<SerialDevice> listSerialDevices(const fs::path &root)
{
    std::vector<SerialDevice> devices;
    const fs::path dev = root / "dev";

    // The stable names udev gives adapters, which follow an adapter from socket to socket.
    const fs::path byId = dev / "serial/by-id";
    for (const std::string &name : sortedNames(byId)) {
        // A link left behind by an adapter that has gone leads nowhere.
        std::error_code error;
        if (!fs::exists(byId / name, error))
            continue;
        // Each link leads straight to the terminal's own name, "../../ttyUSB0".
        const fs::path target = fs::read_symlink(byId / name, error);
        devices.push_back({(byId / name).lexically_normal().string(),
                           error ? std::string() : adapterDescription(root, target.filename())});
    }

    std::vector<std::string> terminals;
    for (const std::string &name : sortedNames(dev)) {
        if (name.starts_with("ttyACM") || name.starts_with("ttyUSB")
            || (name.starts_with("ttyS") && hasUart(root, name)))
            terminals.push_back(name);
    }
    // ACM and USB adapters first: those are what a user plugs in.
    std::stable_partition(terminals.begin(), terminals.end(),
                          [](const std::string &name) { return !name.starts_with("ttyS"); });
    for (const std::string &name : terminals)
        devices.push_back(
            {(dev / name).lexically_normal().string(), adapterDescription(root, name)});
    return devices;
}

bool devicePresent(const std::string &path)
{
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace comframe::devicelist
