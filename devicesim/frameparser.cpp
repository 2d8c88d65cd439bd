// SPDX-License-Identifier: MIT
#include "devicesim/frameparser.h"

#include "protocol/crc16.h"

#include <algorithm>
#include <array>

namespace comframe {

// How a frame is found in bounded time. CRC-16/XMODEM is the remainder of the message times
// x^16 modulo the generator G, so, with R(i) the CRC of the first i bytes of the stream,
// CRC(a b) = CRC(a) x^(8|b|) + CRC(b) mod G. A body followed by its own CRC, high byte first,
// has CRC 0, and nothing else does, as x is invertible modulo G (G(0) = 1). So the STX at s and
// the ETX at e frame a good body exactly when the bytes s+1 to e-1 have CRC 0, that is when
// R(e) = R(s+1) x^(8(e-s-1)), that is when key(s+1) = key(e) with key(i) = R(i) x^(-8i) mod G.
// Each STX files its key, and each ETX looks its own up: O(1) per byte, amortised, whatever
// came before.

namespace {

// STX, two CRC bytes, ETX.
constexpr std::size_t kFrameOverhead = 4;

// x^16 modulo G.
constexpr std::uint16_t kHighTerm = CrcPolynomial;

constexpr std::uint16_t timesX(std::uint16_t a)
{
    return static_cast<std::uint16_t>((a << 1) ^ ((a & 0x8000u) != 0 ? kHighTerm : 0));
}

// a / x modulo G: add G to odd a first, so that it divides.
constexpr std::uint16_t overX(std::uint16_t a)
{
    return (a & 1u) != 0 ? static_cast<std::uint16_t>(((a ^ kHighTerm) >> 1) | 0x8000u)
                         : static_cast<std::uint16_t>(a >> 1);
}

constexpr std::uint16_t multiply(std::uint16_t a, std::uint16_t b)
{
    std::uint16_t product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product = timesX(product);
        if ((b >> bit) & 1u)
            product ^= a;
    }
    return product;
}

// Entry k is k x^(-8) modulo G.
constexpr std::array<std::uint16_t, 256> kOverByteTable = [] {
    std::array<std::uint16_t, 256> table {};
    for (unsigned k = 0; k < table.size(); ++k) {
        auto value = static_cast<std::uint16_t>(k);
        for (int i = 0; i < 8; ++i)
            value = overX(value);
        table[k] = value;
    }
    return table;
}();

static_assert(multiply(kOverByteTable[1], 0x100) == 1, "x^-8 times x^8 is 1");
static_assert(multiply(overX(1), 2) == 1, "x^-1 times x is 1");

// u x^(-8): the high byte of u is already a multiple of x^8.
constexpr std::uint16_t overByte(std::uint16_t u)
{
    return static_cast<std::uint16_t>((u >> 8) ^ kOverByteTable[u & 0xFF]);
}

template<typename Bytes>
ReceivedFrame makeFrame(const Bytes &pending, std::size_t from, std::size_t to)
{
    // The frame runs from STX at from to ETX just before to.
    ReceivedFrame result;
    result.body.assign(pending.begin() + static_cast<std::ptrdiff_t>(from + 1),
                       pending.begin() + static_cast<std::ptrdiff_t>(to - 3));
    result.carriedCrc = static_cast<std::uint16_t>((pending[to - 3] << 8) | pending[to - 2]);
    result.bodyCrc = CalcCrc(result.body);
    return result;
}

} // namespace

FrameParser::FrameParser(std::size_t maxFrameSize)
    : m_maxFrameSize(std::max(maxFrameSize, kFrameOverhead))
    , m_chains(std::size_t {1} << 16)
{ }

std::vector<ReceivedFrame> FrameParser::feed(std::span<const std::uint8_t> bytes)
{
    std::vector<ReceivedFrame> frames;
    for (std::uint8_t byte : bytes)
        take(byte, frames);
    return frames;
}

std::vector<ReceivedFrame> FrameParser::idle()
{
    // Had the last ETX ended a good frame, nothing would be pending: this one is bad.
    std::vector<ReceivedFrame> frames;
    if (m_pending.size() >= kFrameOverhead && m_pending.back() == kEtx)
        frames.push_back(makeFrame(m_pending, 0, m_pending.size()));
    clear();
    return frames;
}

void FrameParser::take(std::uint8_t byte, std::vector<ReceivedFrame> &frames)
{
    const std::uint64_t position = m_position++;
    const bool inFrame = !m_pending.empty();
    const std::uint16_t keyBefore = inFrame && byte == kEtx ? multiply(m_crc, m_unshift) : 0;
    m_crc = static_cast<std::uint16_t>(CrcTable[byte ^ (m_crc >> 8)] ^ (m_crc << 8));
    m_unshift = overByte(m_unshift);

    if (!inFrame) {
        if (byte == kStx) {
            m_pendingStart = position;
            m_pending.push_back(byte);
            addStart(position);
        }
        return;
    }

    m_pending.push_back(byte);
    if (byte == kStx)
        addStart(position);
    if (m_pending.size() > m_maxFrameSize) {
        // Drop the leading STX and go on from the next one, if any.
        dropFirstStart();
        if (m_starts.empty()) {
            clear();
            return;
        }
        const std::uint64_t next = m_starts.front().position;
        m_pending.erase(m_pending.begin(),
                        m_pending.begin() + static_cast<std::ptrdiff_t>(next - m_pendingStart));
        m_pendingStart = next;
    }

    if (byte != kEtx)
        return;
    // The earliest STX with this key; if it lies in the CRC bytes, every other one does too.
    const Chain &chain = m_chains[keyBefore];
    if (chain.first != 0 && startAt(chain.first).position + 3 <= position)
        emitMatch(startAt(chain.first).position, frames);
}

void FrameParser::addStart(std::uint64_t position)
{
    // The key of the bytes up to and including this STX.
    const auto key = multiply(m_crc, m_unshift);
    const std::uint64_t id = m_nextStartId++;
    m_starts.push_back(Start {position, 0, key});
    Chain &chain = m_chains[key];
    if (chain.first == 0) {
        chain = Chain {id, id};
    } else {
        startAt(chain.last).laterSameKey = static_cast<std::uint32_t>(id - chain.last);
        chain.last = id;
    }
}

void FrameParser::dropFirstStart()
{
    const Start &first = m_starts.front();
    Chain &chain = m_chains[first.key];
    if (first.laterSameKey == 0)
        chain = Chain {};
    else
        chain.first += first.laterSameKey;
    m_starts.pop_front();
}

void FrameParser::emitMatch(std::uint64_t startPosition, std::vector<ReceivedFrame> &frames)
{
    // What came before may itself be a frame whose CRC was wrong.
    const auto start = static_cast<std::size_t>(startPosition - m_pendingStart);
    if (start >= kFrameOverhead && m_pending[start - 1] == kEtx)
        frames.push_back(makeFrame(m_pending, 0, start));
    frames.push_back(makeFrame(m_pending, start, m_pending.size()));
    clear();
}

void FrameParser::clear()
{
    for (const Start &start : m_starts)
        m_chains[start.key] = Chain {};
    m_starts.clear();
    m_pending.clear();
}

} // namespace comframe
