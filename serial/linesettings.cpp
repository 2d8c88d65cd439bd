// SPDX-License-Identifier: MIT
#include "serial/linesettings.h"

#include <charconv>

namespace comframe {

namespace {

// Writes line settings as short text and reads them back, with one letter table for both
// directions. describe() indexes it by the parity's value and parse() casts the position found
// back to Parity, so the letters must keep the enum's order: 'E' at index 2 is Even.
constexpr std::string_view kParityLetters = "NOEMS";

} // namespace

std::string LineSettings::describe() const
{
    std::string text = std::to_string(baudRate) + ' ' + std::to_string(dataBits);
    text += kParityLetters[static_cast<std::size_t>(parity)];
    switch (stopBits) {
    case StopBits::One:
        text += '1';
        break;
    case StopBits::OneAndHalf:
        text += "1.5";
        break;
    case StopBits::Two:
        text += '2';
        break;
    }
    return text;
}

std::optional<LineSettings> LineSettings::parse(std::string_view text)
{
    LineSettings settings;
    const char *const end = text.data() + text.size();
    const auto [afterRate, rateError] = std::from_chars(text.data(), end, settings.baudRate);
    // A sign, a leading blank or a rate beyond 32 bits already fails in from_chars; zero parses
    // and is refused here.
    if (rateError != std::errc() || settings.baudRate == 0 || afterRate == text.data())
        return std::nullopt;

    // The frame: a space, one digit of data bits, a parity letter, then the stop bits.
    std::string_view frame(afterRate, static_cast<std::size_t>(end - afterRate));
    // The shortest frame is " 8N1", four characters; testing the size first keeps the indexing
    // within the text.
    if (frame.size() < 4 || frame[0] != ' ' || frame[1] < '5' || frame[1] > '8')
        return std::nullopt;
    settings.dataBits = frame[1] - '0';
    const std::size_t parity = kParityLetters.find(frame[2]);
    if (parity == std::string_view::npos)
        return std::nullopt;
    settings.parity = static_cast<Parity>(parity);
    // The whole rest must match, so "9600 8N12" leaves "12" and is refused.
    const std::string_view stop = frame.substr(3);
    if (stop == "1")
        settings.stopBits = StopBits::One;
    else if (stop == "1.5")
        settings.stopBits = StopBits::OneAndHalf;
    else if (stop == "2")
        settings.stopBits = StopBits::Two;
    else
        return std::nullopt;
    return settings;
}

} // namespace comframe
