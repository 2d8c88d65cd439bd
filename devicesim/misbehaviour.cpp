// SPDX-License-Identifier: MIT
#include "devicesim/misbehaviour.h"

#include <array>
#include <charconv>
#include <system_error>

namespace comframe {

namespace {

// A whole decimal number from low to high; no sign, no spaces.
std::optional<std::uint32_t> numberIn(std::string_view text, std::uint32_t low, std::uint32_t high)
{
    // from_chars stops at the first character that is not a digit, so end must also reach the end
    // of the text: "12ms" reads as 12 and is refused. A number too large for 32 bits, such as
    // 4294967296, comes back as an error.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low
        || value > high)
        return std::nullopt;
    return value;
}

// Zero is refused here because a count of 0 in the settings stands for none; leaving the option
// out is how to get that.
std::optional<std::uint32_t> countIn(std::string_view text)
{
    return numberIn(text, 1, UINT32_MAX);
}

// Splits "A,B" at its comma; second is empty when there is none.
void splitAtComma(std::string_view text, std::string_view &first,
                  std::optional<std::string_view> &second)
{
    const std::size_t comma = text.find(',');
    // Without a comma, find gives npos and substr takes the whole text. "5," gives a second part
    // that is present but empty, which numberIn then refuses.
    first = text.substr(0, comma);
    if (comma != std::string_view::npos)
        second = text.substr(comma + 1);
}

bool parseDelay(std::string_view value, Misbehaviour &settings)
{
    const std::size_t dash = value.find('-');
    // "100-250" splits into 100 and 250, while "100" alone serves as both ends, a fixed delay.
    // "-5" leaves an empty low part and is refused.
    const std::optional<std::uint32_t> low
        = numberIn(value.substr(0, dash), 0, Misbehaviour::kMaxMs);
    const std::optional<std::uint32_t> high = dash == std::string_view::npos
        ? low
        : numberIn(value.substr(dash + 1), 0, Misbehaviour::kMaxMs);
    // Both ends are checked before either is stored, so a refused value leaves the settings
    // untouched.
    if (!low || !high || *low > *high)
        return false;
    settings.delayMin = std::chrono::milliseconds(*low);
    settings.delayMax = std::chrono::milliseconds(*high);
    return true;
}

bool parseBadCrc(std::string_view value, Misbehaviour &settings)
{
    const std::optional<std::uint32_t> every = countIn(value);
    if (every)
        settings.badCrcEvery = *every;
    return every.has_value();
}

bool parseDrop(std::string_view value, Misbehaviour &settings)
{
    const std::optional<std::uint32_t> every = countIn(value);
    if (every)
        settings.dropEvery = *every;
    return every.has_value();
}

bool parseSplit(std::string_view value, Misbehaviour &settings)
{
    std::string_view first;
    std::optional<std::string_view> second;
    splitAtComma(value, first, second);
    const std::optional<std::uint32_t> pieces = countIn(first);
    // A value without a comma keeps the gap already set: "4" on fresh settings means 4 pieces, 30
    // ms apart.
    const std::optional<std::uint32_t> gap = second
        ? numberIn(*second, 1, Misbehaviour::kMaxMs)
        : std::optional<std::uint32_t>(settings.splitGap.count());
    if (!pieces || !gap)
        return false;
    settings.splitPieces = *pieces;
    settings.splitGap = std::chrono::milliseconds(*gap);
    return true;
}

bool parseNoise(std::string_view value, Misbehaviour &settings)
{
    std::string_view first;
    std::optional<std::string_view> second;
    splitAtComma(value, first, second);
    const std::optional<std::uint32_t> every = countIn(first);
    const std::optional<std::uint32_t> length = second
        ? numberIn(*second, 1, Misbehaviour::kMaxNoiseLength)
        : std::optional<std::uint32_t>(settings.noiseLength);
    // Nothing is stored unless both parts are good, so "5,0" changes neither the interval nor the
    // length.
    if (!every || !length)
        return false;
    settings.noiseEvery = *every;
    settings.noiseLength = *length;
    return true;
}

// The limits in these texts are written out by hand: a change to kMaxMs or kMaxNoiseLength must be
// made here too.
constexpr std::array kOptions {
    MisbehaviourOption {"--delay", "MS or MIN-MAX, 0 to 600000 ms, MIN not above MAX", parseDelay},
    MisbehaviourOption {"--bad-crc", "N, a whole number from 1", parseBadCrc},
    MisbehaviourOption {"--drop", "N, a whole number from 1", parseDrop},
    MisbehaviourOption {"--split", "K or K,MS: K from 1, MS 1 to 600000", parseSplit},
    MisbehaviourOption {"--noise", "N or N,LEN: N from 1, LEN 1 to 65536", parseNoise},
};

} // namespace

std::span<const MisbehaviourOption> misbehaviourOptions()
{
    // The table has static storage, so the span stays valid for the whole run.
    return kOptions;
}

} // namespace comframe
