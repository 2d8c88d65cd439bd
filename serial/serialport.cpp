// SPDX-License-Identifier: MIT
#include "serial/serialport.h"

#include "serial/portnotifier.h"

#include <algorithm>
#include <exception>

namespace comframe {

namespace {

constexpr std::string_view kAlreadyOpen = "通信端口已打开!不需再开!";
constexpr std::string_view kOpenFailed = "打开通信端口错误!!";
constexpr std::string_view kSetupFailed = "通信端口设置错误!!!";
constexpr std::string_view kNoSuchPort = "该通讯端口不存在!";
constexpr std::string_view kAlreadyClosed = "该通讯端口已经关闭!";

} // namespace

SerialPort::SerialPort(PortNotifier &notifier)
    : m_notifier(notifier)
{ }

SerialPort::~SerialPort()
{
    CloseOnExit();
}

std::string SerialPort::portName(int radioIndex)
{
    return "COM" + std::to_string(radioIndex + 1);
}

void SerialPort::OpenPort(int radioIndex)
{
    if (isOpen()) {
        m_notifier.showMessage(kAlreadyOpen);
        return;
    }

    try {
        const portio::PortHandle handle
            = portio::openPort(portio::devicePath(portName(radioIndex)));
        if (!handle) {
            m_notifier.showOwnerlessMessage(kOpenFailed);
            return;
        }

        // The port counts as open from here on, also while a refusal is on screen.
        m_portHandle = handle;
        const std::uint64_t thisOpen = ++m_openCount;

        if (!portio::configurePort(*handle)) {
            // The box disables nothing: while it is up the user may close this port and even
            // open another, which may get the same handle value. Release only the refused one.
            m_notifier.showOwnerlessMessage(kSetupFailed);
            if (isOpen() && m_openCount == thisOpen)
                releasePort();
        }
    } catch (const std::exception &) {
        m_notifier.showMessage(kNoSuchPort);
    }
}

void SerialPort::ClosePort()
{
    if (!isOpen()) {
        m_notifier.showMessage(kAlreadyClosed);
        return;
    }
    releasePort();
}

void SerialPort::CloseOnExit()
{
    if (isOpen())
        releasePort();
}

void SerialPort::WritePort(std::span<const std::uint8_t> frame)
{
    if (isOpen())
        portio::writePort(*m_portHandle, frame);
}

std::vector<std::uint8_t> SerialPort::PollPort()
{
    if (!isOpen())
        return {};

    const portio::NativeHandle handle = *m_portHandle;
    const std::optional<std::size_t> waiting = portio::bytesWaiting(handle);
    if (!waiting || *waiting == 0)
        return {};

    // Everything waiting now, in reads of bounded size; bytes arriving meanwhile are left for
    // the next poll, so one poll never chases a fast sender.
    std::vector<std::uint8_t> bytes(*waiting);
    std::size_t received = 0;
    while (received < bytes.size()) {
        const std::size_t wanted = std::min(bytes.size() - received, kReadChunk);
        const std::size_t count
            = portio::readPort(handle, std::span(bytes).subspan(received, wanted));
        if (count == 0)
            break;
        received += count;
    }
    bytes.resize(received);
    return bytes;
}

bool SerialPort::isOpen() const
{
    return m_portHandle.has_value();
}

void SerialPort::releasePort()
{
    const portio::NativeHandle handle = *m_portHandle;
    m_portHandle.reset();
    portio::closePort(handle);
}

} // namespace comframe
