// SPDX-License-Identifier: MIT
#include "serial/serialport.h"

#include "serial/deviceaccess.h"
#include "serial/portnotifier.h"

#include <algorithm>
#include <exception>
#include <utility>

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
        const std::string path = devicePath(radioIndex);
        std::error_code error;
        std::optional<portio::PortHandle> handle = portio::PortHandle::open(path, error);
        if (!handle) {
            recordFailure(radioIndex, path, OpenStep::Open, error);
            m_notifier.showOwnerlessMessage(kOpenFailed);
            return;
        }

        // The port counts as open from here on, also while a refusal is on screen.
        m_handle = std::move(handle);
        m_openIndex = radioIndex;
        m_openPath = path;
        m_refusedFrames = 0;
        const std::uint64_t thisOpen = ++m_openCount;

        if (!m_handle->configure(error)) {
            recordFailure(radioIndex, path, OpenStep::Settings, error);
            // The box disables nothing: while it is up the user may close this port and even
            // open another. Release only the refused one.
            m_notifier.showOwnerlessMessage(kSetupFailed);
            if (isOpen() && m_openCount == thisOpen)
                releasePort();
        } else {
            m_failures.erase(radioIndex);
        }
    } catch (const std::exception &) {
        m_notifier.showMessage(kNoSuchPort);
    }
}

void SerialPort::chooseDevice(int radioIndex, std::optional<std::string> path)
{
    if (path)
        m_chosenDevices.insert_or_assign(radioIndex, std::move(*path));
    else
        m_chosenDevices.erase(radioIndex);
    m_failures.erase(radioIndex);
}

std::string SerialPort::devicePath(int radioIndex) const
{
    if (const auto chosen = m_chosenDevices.find(radioIndex); chosen != m_chosenDevices.end())
        return chosen->second;
    return portio::devicePath(portName(radioIndex));
}

void SerialPort::recordFailure(int radioIndex, const std::string &path, OpenStep step,
                               std::error_code error)
{
    OpenFailure failure {path, step, error, deviceaccess::systemReason(error), std::nullopt};
    if (error == std::errc::permission_denied)
        failure.access = deviceaccess::groupAccess(path);
    m_failures.insert_or_assign(radioIndex, failure);
    m_lastFailure = FailedOpen {radioIndex, std::move(failure)};
    ++m_failureCount;
}

std::optional<OpenFailure> SerialPort::failureOf(int radioIndex) const
{
    if (const auto found = m_failures.find(radioIndex); found != m_failures.end())
        return found->second;
    return std::nullopt;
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

SerialPort::WriteOutcome SerialPort::WritePort(std::span<const std::uint8_t> frame)
{
    if (!isOpen())
        return WriteOutcome::NoPort;
    if (!m_outgoing.push(frame)) {
        ++m_refusedFrames;
        return WriteOutcome::Refused;
    }
    sendQueued();
    return WriteOutcome::Queued;
}

void SerialPort::sendQueued()
{
    if (!isOpen() || m_outgoing.isEmpty())
        return;
    const std::optional<std::size_t> taken = m_handle->writeAvailable(m_outgoing.pending());
    if (taken) {
        m_outgoing.consume(*taken);
    } else {
        // The device has gone; what waited cannot reach it.
        m_discardedBytes += m_outgoing.size();
        m_outgoing.clear();
    }
}

std::vector<std::uint8_t> SerialPort::PollPort()
{
    if (!isOpen())
        return {};
    sendQueued();

    portio::PortHandle &handle = *m_handle;
    std::vector<std::uint8_t> bytes;
    // Everything waiting now, in reads of bounded size. A terminal queues only a few KB and
    // refills its queue from what it holds back a moment after it is read, so while bytes come
    // in a flood the poll reads on, giving the terminal that moment: a flood then does not fall
    // behind by whole poll periods. The limit keeps one poll from chasing a fast sender for
    // ever; what waited when asked is always read whole.
    bool flooding = false;
    while (bytes.size() < kPollLimit) {
        const std::optional<std::size_t> waiting = handle.bytesWaiting();
        if (!waiting)
            break;
        if (*waiting == 0) {
            if (!flooding || !handle.waitForInput(kRefillWait))
                break;
            flooding = false;
            continue;
        }
        const std::size_t wanted = bytes.size() + *waiting;
        std::size_t received = bytes.size();
        bytes.resize(wanted);
        std::error_code error;
        while (received < wanted) {
            const std::size_t count = handle.read(
                std::span(bytes).subspan(received, std::min(wanted - received, kReadChunk)), error);
            // Nothing more came, or the read failed as the device went: what was read stands.
            if (count == 0)
                break;
            received += count;
        }
        bytes.resize(received);
        if (received < wanted)
            break;
        flooding = *waiting >= kFloodRead;
    }
    return bytes;
}

bool SerialPort::isOpen() const
{
    return m_handle.has_value();
}

void SerialPort::releasePort()
{
    // Taken out first: the port counts as closed while the settings are put back.
    std::optional<portio::PortHandle> handle = std::exchange(m_handle, std::nullopt);
    m_openPath.clear();
    // As closing a port drops what its driver still holds.
    m_discardedBytes += m_outgoing.size();
    m_outgoing.clear();
    handle->close();
}

} // namespace comframe
