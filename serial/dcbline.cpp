// SPDX-License-Identifier: MIT
#include "serial/dcbline.h"

namespace comframe {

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

} // namespace comframe
