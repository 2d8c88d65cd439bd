// SPDX-License-Identifier: MIT
#include "serial/dcbline.h"

namespace comframe {

void applyLineSettings(DCB &settings)
{
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
}

} // namespace comframe
