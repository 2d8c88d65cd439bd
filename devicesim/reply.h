// SPDX-License-Identifier: MIT
#pragma once

#include "devicesim/frameparser.h"

#include <string>

namespace comframe {

/// The simulated device's answer to a frame, ending in CR LF: "OK len=<n> crc=<HHHH>" for a
/// good frame, "BAD len=<n> crc=<HHHH> got=<HHHH>" for a bad one. n is the body length in
/// decimal, crc the CRC computed over the body and got the CRC the frame carried, both as four
/// upper-case hexadecimal digits.
std::string replyFor(const ReceivedFrame &frame);

} // namespace comframe
