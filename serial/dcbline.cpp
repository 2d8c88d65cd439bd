// SPDX-License-Identifier: MIT
#include "serial/dcbline.h"

#include <algorithm>

namespace comframe {

namespace {

// The polling interval the queues must outlast, in bytes per second divided by this.
constexpr std::uint64_t kPollsPerSecond = 10;
// How many polls' worth of bytes the queues hold, against a late poll.
constexpr std::uint64_t kQueueMargin = 4;
constexpr DWORD kMinimumQueue = 4096;

BYTE parityOf(LineSettings::Parity parity)
{
    switch (parity) {
    case LineSettings::Parity::None:
        return NOPARITY;
    case LineSettings::Parity::Odd:
        return ODDPARITY;
    case LineSettings::Parity::Even:
        return EVENPARITY;
    case LineSettings::Parity::Mark:
        return MARKPARITY;
    case LineSettings::Parity::Space:
        return SPACEPARITY;
    }
    return NOPARITY;
}

BYTE stopBitsOf(LineSettings::StopBits stopBits)
{
    switch (stopBits) {
    case LineSettings::StopBits::One:
        return ONESTOPBIT;
    case LineSettings::StopBits::OneAndHalf:
        return ONE5STOPBITS;
    case LineSettings::StopBits::Two:
        return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

} // namespace

void applyLineSettings(DCB &settings)
{
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    // Nothing may drop, replace or act on data bytes: XON/XOFF flow control takes 0x11 and
    // 0x13 out of the stream, and the driver can discard NUL bytes and replace bytes received
    // with errors. Hardware flow control stays as found.
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fNull = FALSE;
    settings.fErrorChar = FALSE;
}

std::error_code applyLineSettings(DCB &settings, const LineSettings &line)
{
    if (line.dataBits < 5 || line.dataBits > 8 || line.baudRate == 0)
        return std::make_error_code(std::errc::invalid_argument);

    applyLineSettings(settings);
    settings.BaudRate = line.baudRate;
    settings.ByteSize = static_cast<BYTE>(line.dataBits);
    settings.Parity = parityOf(line.parity);
    settings.StopBits = stopBitsOf(line.stopBits);

    switch (line.flowControl) {
    case LineSettings::FlowControl::Keep:
        break;
    case LineSettings::FlowControl::None:
        settings.fOutxCtsFlow = FALSE;
        settings.fRtsControl = RTS_CONTROL_ENABLE;
        break;
    case LineSettings::FlowControl::RtsCts:
        settings.fOutxCtsFlow = TRUE;
        settings.fRtsControl = RTS_CONTROL_HANDSHAKE;
        break;
    case LineSettings::FlowControl::XonXoff:
        settings.fOutxCtsFlow = FALSE;
        settings.fRtsControl = RTS_CONTROL_ENABLE;
        settings.fOutX = TRUE;
        settings.fInX = TRUE;
        break;
    }
    return {};
}

LineSettings lineSettingsOf(const DCB &settings)
{
    LineSettings line;
    line.baudRate = settings.BaudRate;
    line.dataBits = settings.ByteSize;
    switch (settings.Parity) {
    case ODDPARITY:
        line.parity = LineSettings::Parity::Odd;
        break;
    case EVENPARITY:
        line.parity = LineSettings::Parity::Even;
        break;
    case MARKPARITY:
        line.parity = LineSettings::Parity::Mark;
        break;
    case SPACEPARITY:
        line.parity = LineSettings::Parity::Space;
        break;
    default:
        line.parity = LineSettings::Parity::None;
        break;
    }
    switch (settings.StopBits) {
    case ONE5STOPBITS:
        line.stopBits = LineSettings::StopBits::OneAndHalf;
        break;
    case TWOSTOPBITS:
        line.stopBits = LineSettings::StopBits::Two;
        break;
    default:
        line.stopBits = LineSettings::StopBits::One;
        break;
    }
    if (settings.fOutxCtsFlow || settings.fRtsControl == RTS_CONTROL_HANDSHAKE)
        line.flowControl = LineSettings::FlowControl::RtsCts;
    else if (settings.fOutX && settings.fInX)
        line.flowControl = LineSettings::FlowControl::XonXoff;
    else
        line.flowControl = LineSettings::FlowControl::None;
    return line;
}

DWORD queueSizeFor(std::uint32_t rate)
{
    // About ten bits go out per byte with start and stop bits.
    const std::uint64_t perPoll = std::uint64_t {rate} / 10 / kPollsPerSecond;
    return static_cast<DWORD>(std::max<std::uint64_t>(kMinimumQueue, kQueueMargin * perPoll));
}

} // namespace comframe
