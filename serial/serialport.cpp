// SPDX-License-Identifier: MIT
#include "serial/serialport.h"

#include "serial/arrivalwatch.h"
#include "serial/deviceaccess.h"
#include "serial/devicelist.h"
#include "serial/portnotifier.h"

#include <algorithm>
#include <exception>
#include <system_error>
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

        if (!m_handle->configure(lineSettings(radioIndex), error)) {
            recordFailure(radioIndex, path, OpenStep::Settings, error);
            // The box disables nothing: while it is up the user may close this port and even
            // open another. Release only the refused one.
            m_notifier.showOwnerlessMessage(kSetupFailed);
            if (isOpen() && m_openCount == thisOpen)
                releasePort();
        } else {
            m_failures.erase(radioIndex);
            connected();
        }
    } catch (const std::exception &) {
        m_notifier.showMessage(kNoSuchPort);
    }
}

void SerialPort::connected()
{
    m_waiting.reset();
    // A device without modem lines, such as a pseudo-terminal, is still a working port.
    const ItemChoices &choices = choicesOf(m_openIndex);
    std::error_code ignored;
    if (choices.dtr)
        m_handle->setModemLine(ModemLine::Dtr, *choices.dtr, ignored);
    if (choices.rts)
        m_handle->setModemLine(ModemLine::Rts, *choices.rts, ignored);
    // Some devices open without a node the system lists (a path it cannot look up): their
    // presence tells nothing, and must not make a working port count as gone.
    m_watchPresence = devicelist::devicePresent(m_openPath);
    m_lastPresenceCheck = std::chrono::steady_clock::now();
    watchArrivals();
}

void SerialPort::watchArrivals()
{
    if (!m_arrivalTiming || !isConnected() || m_arrivals)
        return;
    try {
        m_arrivals = std::make_unique<ArrivalWatch>(m_handle->native());
    } catch (const std::system_error &) {
        // The bytes still come, with the poll's times.
    }
}

void SerialPort::setArrivalTiming(bool on)
{
    m_arrivalTiming = on;
    if (on)
        watchArrivals();
    else
        m_arrivals.reset();
}

const SerialPort::ItemChoices &SerialPort::choicesOf(int radioIndex) const
{
    static const ItemChoices defaults;
    const auto found = m_choices.find(radioIndex);
    return found != m_choices.end() ? found->second : defaults;
}

const LineSettings &SerialPort::lineSettings(int radioIndex) const
{
    return choicesOf(radioIndex).line;
}

bool SerialPort::setLineSettings(int radioIndex, const LineSettings &line, std::error_code &error)
{
    error.clear();
    // configure() leaves the line as it was when it refuses, so the kept settings stay true.
    if (isConnected() && m_openIndex == radioIndex && !m_handle->configure(line, error))
        return false;
    m_choices[radioIndex].line = line;
    return true;
}

std::optional<bool> SerialPort::modemLineChoice(int radioIndex, ModemLine line) const
{
    const ItemChoices &choices = choicesOf(radioIndex);
    return line == ModemLine::Dtr ? choices.dtr : choices.rts;
}

bool SerialPort::setModemLine(int radioIndex, ModemLine line, bool on, std::error_code &error)
{
    error.clear();
    ItemChoices &choices = m_choices[radioIndex];
    (line == ModemLine::Dtr ? choices.dtr : choices.rts) = on;
    if (isConnected() && m_openIndex == radioIndex)
        return m_handle->setModemLine(line, on, error);
    return true;
}

std::optional<ModemStatus> SerialPort::modemStatus(std::error_code &error) const
{
    if (!isConnected()) {
        error = std::make_error_code(std::errc::not_connected);
        return std::nullopt;
    }
    return m_handle->modemStatus(error);
}

bool SerialPort::setBreak(bool on, std::error_code &error)
{
    if (!isConnected()) {
        error = std::make_error_code(std::errc::not_connected);
        return false;
    }
    return m_handle->setBreak(on, error);
}

bool SerialPort::reconnects(int radioIndex) const
{
    return choicesOf(radioIndex).reconnect;
}

void SerialPort::setReconnect(int radioIndex, bool on)
{
    m_choices[radioIndex].reconnect = on;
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
    // While waiting for the device too: a frame kept until it is back could be long out of date.
    if (!isConnected())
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
    if (!isConnected() || m_outgoing.isEmpty())
        return;
    const std::optional<std::size_t> taken = m_handle->writeAvailable(m_outgoing.pending());
    if (taken) {
        m_outgoing.consume(*taken);
    } else {
        // The device has gone; what waited cannot reach it.
        m_discardedBytes += m_outgoing.size();
        m_outgoing.clear();
        // A write says only that it failed; the line's status says why.
        std::error_code error;
        m_handle->bytesWaiting(error);
        loseDevice(error ? error : std::make_error_code(std::errc::io_error));
    }
}

std::vector<std::uint8_t> SerialPort::PollPort()
{
    m_lastArrivals.clear();
    if (isWaiting())
        tryReopen();
    if (!isConnected())
        return {};
    sendQueued();
    if (!isConnected())
        return {};

    portio::PortHandle &handle = *m_handle;
    // Why the device stopped answering, when it did.
    std::error_code lost;
    std::vector<std::uint8_t> bytes;
    // Everything waiting now, in reads of bounded size. A terminal queues only a few KB and
    // refills its queue from what it holds back a moment after it is read, so while bytes come
    // in a flood the poll reads on, giving the terminal that moment: a flood then does not fall
    // behind by whole poll periods. The limit keeps one poll from chasing a fast sender for
    // ever; what waited when asked is always read whole.
    bool flooding = false;
    while (bytes.size() < kPollLimit) {
        const std::optional<std::size_t> waiting = handle.bytesWaiting(lost);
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
            const std::span<std::uint8_t> chunk
                = std::span(bytes).subspan(received, std::min(wanted - received, kReadChunk));
            const std::size_t count
                = m_arrivals ? m_arrivals->read(handle, chunk, error) : handle.read(chunk, error);
            // Nothing more came, or the read failed as the device went: what was read stands.
            if (count == 0) {
                lost = error;
                break;
            }
            received += count;
        }
        bytes.resize(received);
        if (received < wanted)
            break;
        flooding = *waiting >= kFloodRead;
    }
    // Before a loss stops the watch.
    const auto readAt = std::chrono::system_clock::now();
    if (m_arrivals)
        m_lastArrivals = m_arrivals->takeMarks(readAt);
    else if (bytes.empty())
        m_lastArrivals.clear();
    else
        m_lastArrivals = {ArrivalMark {0, readAt}};
    if (lost)
        loseDevice(lost);
    else
        checkPresence();
    return bytes;
}

bool SerialPort::isOpen() const
{
    return m_handle.has_value() || m_waiting.has_value();
}

void SerialPort::checkPresence()
{
    if (!m_watchPresence || !reconnects(m_openIndex))
        return;
    // A look at the file system each poll would be wasted: a device gone a second is still
    // found gone in time.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastPresenceCheck < kPresenceInterval)
        return;
    m_lastPresenceCheck = now;
    if (!devicelist::devicePresent(m_openPath))
        loseDevice(std::make_error_code(std::errc::no_such_file_or_directory));
}

void SerialPort::loseDevice(std::error_code error)
{
    // Without reconnecting, the port stays on the dead handle until the user closes it.
    if (!isConnected() || !reconnects(m_openIndex))
        return;
    m_arrivals.reset();
    std::optional<portio::PortHandle> handle = std::exchange(m_handle, std::nullopt);
    m_discardedBytes += m_outgoing.size();
    m_outgoing.clear();
    handle->close();
    m_waiting = std::chrono::steady_clock::now();
    ++m_lossCount;
    m_lastLoss = Loss {m_openIndex, m_openPath, error, deviceaccess::systemReason(error)};
}

void SerialPort::tryReopen()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - *m_waiting < kReopenInterval)
        return;
    m_waiting = now;
    // The path is looked at first: an open of a missing device costs more and says no more.
    if (!devicelist::devicePresent(m_openPath))
        return;
    std::error_code error;
    std::optional<portio::PortHandle> handle = portio::PortHandle::open(m_openPath, error);
    // A device that is not ready yet is tried again; the handle puts back what it changed.
    if (!handle || !handle->configure(lineSettings(m_openIndex), error))
        return;
    m_handle = std::move(handle);
    ++m_reconnectCount;
    connected();
}

void SerialPort::releasePort()
{
    m_arrivals.reset();
    // Taken out first: the port counts as closed while the settings are put back.
    std::optional<portio::PortHandle> handle = std::exchange(m_handle, std::nullopt);
    m_waiting.reset();
    m_openPath.clear();
    // As closing a port drops what its driver still holds.
    m_discardedBytes += m_outgoing.size();
    m_outgoing.clear();
    // A port waiting for its device has no handle.
    if (handle)
        handle->close();
}

} // namespace comframe
