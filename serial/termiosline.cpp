// SPDX-License-Identifier: MIT
#include "serial/termiosline.h"

#include <array>
#include <utility>

namespace comframe {

namespace {

// Input processing that would drop, rewrite or act on received bytes.
constexpr tcflag_t kCookedInput = IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR
    | ICRNL | IXON | IXOFF | IXANY;
// Local modes that echo, edit lines or raise signals.
constexpr tcflag_t kCookedLocal = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
// Software flow control in both directions.
constexpr tcflag_t kXonXoff = IXON | IXOFF;

// Pairs each rate in bits per second with its termios constant, as the constants need not equal
// the rates they name. The closing {0, B0} lets lineSettingsOf read a record at B0 as rate 0;
// standardSpeed never hands it out. The size 31 counts that entry, so it grows with each rate
// added.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 31> kStandardSpeeds {{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
    {0, B0},
}};

// Indexed by data bits minus 5, so 8 data bits is index 3, CS8. lineSettingsOf goes the other way,
// from index to data bits, and so relies on the same order.
constexpr std::array<tcflag_t, 4> kCharacterSizes {CS5, CS6, CS7, CS8};

// Gives only the bits to set. The caller clears PARENB, PARODD and CMSPAR first, or an earlier
// parity would mix with the new one.
tcflag_t parityFlags(LineSettings::Parity parity)
{
    switch (parity) {
    case LineSettings::Parity::None:
        return 0;
    case LineSettings::Parity::Odd:
        return PARENB | PARODD;
    case LineSettings::Parity::Even:
        return PARENB;
    // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), its absence 0 (space).
    case LineSettings::Parity::Mark:
        return PARENB | CMSPAR | PARODD;
    case LineSettings::Parity::Space:
        return PARENB | CMSPAR;
    }
    // Reached only by a value that is none of the enumerators; it counts as no parity.
    return 0;
}

} // namespace

void applyLineSettings(termios &settings)
{
    settings.c_iflag &= ~kCookedInput;
    settings.c_oflag &= ~tcflag_t {OPOST};
    settings.c_lflag &= ~kCookedLocal;

    // 8N1, receiver enabled, modem status lines ignored.
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;

    // A read returns what is there at once; the caller only asks for bytes already waiting.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;

    // The record holds an input and an output speed, so each is set.
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
}

// One masked comparison checks the bits that must be set together with those that must be clear.
// PARODD is left out, as it has no effect while PARENB is clear.
bool hasLineSettings(const termios &settings)
{
    return (settings.c_iflag & kCookedInput) == 0 && (settings.c_oflag & OPOST) == 0
        && (settings.c_lflag & kCookedLocal) == 0
        && (settings.c_cflag & (CSIZE | PARENB | CSTOPB | CREAD | CLOCAL)) == (CS8 | CREAD | CLOCAL)
        && settings.c_cc[VMIN] == 0 && settings.c_cc[VTIME] == 0 && cfgetispeed(&settings) == B9600
        && cfgetospeed(&settings) == B9600;
}

std::optional<speed_t> standardSpeed(std::uint32_t rate)
{
    for (const auto &[bitsPerSecond, speed] : kStandardSpeeds) {
        // Rate 0 has an entry in the table but is refused here: setting B0 as the output speed
        // asks the terminal to hang up.
        if (bitsPerSecond == rate && rate != 0)
            return speed;
    }
    return std::nullopt;
}

std::error_code applyLineSettings(termios &settings, const LineSettings &line)
{
    // Checked before the record is touched, so a failure leaves it unchanged. The range of
    // dataBits also keeps the index into kCharacterSizes within 0 to 3.
    if (line.stopBits == LineSettings::StopBits::OneAndHalf || line.dataBits < 5
        || line.dataBits > 8 || line.baudRate == 0)
        return std::make_error_code(std::errc::invalid_argument);

    // The raw setup overwrites the speeds and the step after it clears CRTSCTS; both may have to
    // be put back from this copy.
    const termios start = settings;
    applyLineSettings(settings);

    // The raw setup has just set CS8, and sizes are values of one field: CS5 is 0 on Linux, so
    // without this clearing it would leave CS8 standing. CMSPAR and CRTSCTS are cleared here
    // because the raw setup leaves them alone.
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= kCharacterSizes[static_cast<std::size_t>(line.dataBits - 5)];
    settings.c_cflag |= parityFlags(line.parity);
    if (line.stopBits == LineSettings::StopBits::Two)
        settings.c_cflag |= CSTOPB;

    switch (line.flowControl) {
    case LineSettings::FlowControl::Keep:
        // Keep restores hardware flow control only; XON/XOFF stays off, as the raw setup left it.
        settings.c_cflag |= start.c_cflag & CRTSCTS;
        break;
    case LineSettings::FlowControl::None:
        break;
    case LineSettings::FlowControl::RtsCts:
        settings.c_cflag |= CRTSCTS;
        break;
    case LineSettings::FlowControl::XonXoff:
        settings.c_iflag |= kXonXoff;
        break;
    }

    // 115200 is in the table and is set both ways; 250000 is not, and takes the other branch.
    if (const std::optional<speed_t> speed = standardSpeed(line.baudRate)) {
        cfsetispeed(&settings, *speed);
        cfsetospeed(&settings, *speed);
    } else {
        // Keep the speed found; setCustomRate sets the rate afterwards.
        cfsetispeed(&settings, cfgetispeed(&start));
        cfsetospeed(&settings, cfgetospeed(&start));
    }
    return {};
}

LineSettings lineSettingsOf(const termios &settings)
{
    LineSettings line;
    line.baudRate = 0;
    for (const auto &[bitsPerSecond, speed] : kStandardSpeeds) {
        // Only the output speed is looked at. A speed without an entry leaves the rate at 0.
        if (speed == cfgetospeed(&settings))
            line.baudRate = bitsPerSecond;
    }
    for (std::size_t index = 0; index < kCharacterSizes.size(); ++index) {
        if ((settings.c_cflag & CSIZE) == kCharacterSizes[index])
            line.dataBits = 5 + static_cast<int>(index);
    }
    // The three bits are compared as a whole, so PARENB with CMSPAR reads as Space and not as
    // Even. A combination that fits no candidate, such as no bits at all, leaves the parity a new
    // LineSettings starts with.
    const tcflag_t parity = settings.c_cflag & (PARENB | PARODD | CMSPAR);
    for (const LineSettings::Parity candidate :
         {LineSettings::Parity::Odd, LineSettings::Parity::Even, LineSettings::Parity::Mark,
          LineSettings::Parity::Space}) {
        if (parity == parityFlags(candidate))
            line.parity = candidate;
    }
    line.stopBits
        = (settings.c_cflag & CSTOPB) ? LineSettings::StopBits::Two : LineSettings::StopBits::One;
    // Hardware flow control wins when both kinds are on. XON/XOFF counts only with IXON and IXOFF
    // both set; one alone reads as None.
    if (settings.c_cflag & CRTSCTS)
        line.flowControl = LineSettings::FlowControl::RtsCts;
    else if ((settings.c_iflag & kXonXoff) == kXonXoff)
        line.flowControl = LineSettings::FlowControl::XonXoff;
    else
        line.flowControl = LineSettings::FlowControl::None;
    return line;
}

bool hasLineSettings(const termios &settings, const LineSettings &line)
{
    const LineSettings found = lineSettingsOf(settings);
    // A rate without a constant cannot be read back from the record, so it passes unjudged. For a
    // standard rate the input speed must agree too, as lineSettingsOf reads the output speed only.
    const bool rateMatches = !standardSpeed(line.baudRate)
        || (found.baudRate == line.baudRate && cfgetispeed(&settings) == cfgetospeed(&settings));
    // The record does not tell what hardware flow control was before, so Keep accepts either state
    // and checks only that XON/XOFF is off.
    const bool flowMatches = line.flowControl == LineSettings::FlowControl::Keep
        ? (settings.c_iflag & kXonXoff) == 0
        : found.flowControl == line.flowControl;
    // Raw apart from the flow control asked for.
    const tcflag_t allowedInput
        = line.flowControl == LineSettings::FlowControl::XonXoff ? kXonXoff : tcflag_t {0};
    // The input flags are tested again because the flow control read above can hide a stray bit:
    // IXON alone reads as None, yet fails here when None was asked for.
    return rateMatches && flowMatches && found.dataBits == line.dataBits
        && found.parity == line.parity && found.stopBits == line.stopBits
        && (settings.c_iflag & kCookedInput & ~allowedInput) == 0 && (settings.c_oflag & OPOST) == 0
        && (settings.c_lflag & kCookedLocal) == 0
        && (settings.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL) && settings.c_cc[VMIN] == 0
        && settings.c_cc[VTIME] == 0;
}

} // namespace comframe
