// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace comframe {

/// How a serial line is framed and paced: rate, character size, parity, stop bits and flow
/// control. A plain value; each OS file translates it into its own settings record.
struct LineSettings
{
    /// The parity bit sent after the data bits.
    enum class Parity { None, Odd, Even, Mark, Space };
    /// The stop time after each character, in bit times.
    enum class StopBits { One, OneAndHalf, Two };
    /// How the two ends hold each other off; Keep leaves hardware flow control as the driver
    /// had it and software flow control off.
    enum class FlowControl { Keep, None, RtsCts, XonXoff };

    /// Bits per second, any whole rate the driver takes.
    std::uint32_t baudRate = 9600;
    /// Data bits per character, 5 to 8.
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    FlowControl flowControl = FlowControl::Keep;

    /// The short form users know, such as "115200 8E1", "300 7M2" or "9600 8N1.5".
    std::string describe() const;

    /// Reads the short form describe() writes (flow control keeps its default); none when
    /// text is not of that form or a value is out of range.
    static std::optional<LineSettings> parse(std::string_view text);

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

} // namespace comframe
