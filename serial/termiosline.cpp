// SPDX-License-Identifier: MIT
#include "serial/termiosline.h"

namespace comframe {

namespace {

// Input processing that would drop, rewrite or act on received bytes.
constexpr tcflag_t kCookedInput = IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR
    | ICRNL | IXON | IXOFF | IXANY;
// Local modes that echo, edit lines or raise signals.
constexpr tcflag_t kCookedLocal = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;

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

    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
}

bool hasLineSettings(const termios &settings)
{
    return (settings.c_iflag & kCookedInput) == 0 && (settings.c_oflag & OPOST) == 0
        && (settings.c_lflag & kCookedLocal) == 0
        && (settings.c_cflag & (CSIZE | PARENB | CSTOPB | CREAD | CLOCAL)) == (CS8 | CREAD | CLOCAL)
        && settings.c_cc[VMIN] == 0 && settings.c_cc[VTIME] == 0 && cfgetispeed(&settings) == B9600
        && cfgetospeed(&settings) == B9600;
}

} // namespace comframe
