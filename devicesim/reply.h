// SPDX-License-Identifier: MIT
#pragma once

#include "devicesim/frameparser.h"

#include <cstdint>
#include <string>

namespace comframe {

/// The simulated device's answer to a frame, ending in CR LF: "OK len=<n> crc=<HHHH>" for a
/// good frame, "BAD len=<n> crc=<HHHH> got=<HHHH>" for a bad one. n is the body length in
/// decimal, crc the CRC computed over the body and got the CRC the frame carried, both as four
/// upper-case hexadecimal digits.
std::string replyFor(const ReceivedFrame &frame);

/// The text of replyFor without its CR LF, its crc= field crcOffset more than the body's CRC
/// (modulo 65536): an offset other than 0 gives a reply whose CRC is wrong.
std::string replyTextFor(const ReceivedFrame &frame, std::uint16_t crcOffset = 0);

/// text as a command frame: STX, text, its CRC-16 plus crcOffset (modulo 65536) high byte first,
/// ETX. An offset of 0 gives the right CRC.
std::string framedReply(const std::string &text, std::uint16_t crcOffset = 0);

} // namespace comframe
