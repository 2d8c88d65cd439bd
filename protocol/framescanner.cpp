// SPDX-License-Identifier: MIT
#include "protocol/framescanner.h"

#include "protocol/crc16.h"

#include <algorithm>

namespace comframe {

// How a frame is found in bounded time. CRC-16/XMODEM is the remainder of the message times
// x^16 modulo the generator G, so, with R(i) the CRC of the first i bytes of the stream,
// CRC(a b) = CRC(a) x^(8|b|) + CRC(b) mod G. A body followed by its own CRC, high byte first,
// has CRC 0, and nothing else does, as x is invertible modulo G (G(0) = 1). So the STX at s and
// the ETX at e frame a good body exactly when the bytes s+1 to e-1 have CRC 0, that is when
// R(e) = R(s+1) x^(8(e-s-1)), that is when key(s+1) = key(e) with key(i) = R(i) x^(-8i) mod G.
// Each STX files its key, and each ETX looks its own up: O(1) per byte, amortised, whatever
// came before. The same identity gives the CRC of any body without its bytes:
// CRC(s+1 .. e-3) = R(e-2) + R(s+1) x^(8(e-3-s)) = R(e-2) + key(s+1) x^(8(e-2)).

namespace {

// STX, two CRC bytes, ETX.
constexpr std::uint64_t kFrameOverhead = 4;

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

// u x^8: the high byte of u goes through the CRC table.
constexpr std::uint16_t timesByte(std::uint16_t u)
{
    return static_cast<std::uint16_t>((u << 8) ^ CrcTable[u >> 8]);
}

static_assert(multiply(timesByte(1), overByte(1)) == 1, "x^8 times x^-8 is 1");

} // namespace

FrameScanner::FrameScanner(std::uint8_t stx, std::uint8_t etx, std::size_t maxFrameSize)
    : m_stx(stx)
    , m_etx(etx)
    , m_maxFrameSize(std::max<std::size_t>(maxFrameSize, kFrameOverhead))
    , m_chains(std::size_t {1} << 16)
{ }

std::vector<FramePiece> FrameScanner::feed(std::span<const std::uint8_t> bytes)
{
    std::vector<FramePiece> pieces;
    for (std::uint8_t byte : bytes)
        take(byte, pieces);
    emitNoiseUpTo(m_inFrame ? m_starts.front().position : m_position, pieces);
    return pieces;
}

std::vector<FramePiece> FrameScanner::idle()
{
    // Had the last ETX ended a good frame, nothing would be held: this one is bad.
    std::vector<FramePiece> pieces;
    if (m_inFrame) {
        const Start first = m_starts.front();
        const std::uint64_t last = m_position - 1;
        if (m_position - first.position >= kFrameOverhead && recent(last).byte == m_etx) {
            emitNoiseUpTo(first.position, pieces);
            pieces.push_back(frameOf(first.position, last, first.key, FramePiece::Kind::BadFrame));
            m_noiseBegin = m_position;
        }
        clearStarts();
    }
    emitNoiseUpTo(m_position, pieces);
    return pieces;
}

std::vector<FramePiece> FrameScanner::setMarkers(std::uint8_t stx, std::uint8_t etx)
{
    std::vector<FramePiece> pieces;
    clearStarts();
    emitNoiseUpTo(m_position, pieces);
    m_stx = stx;
    m_etx = etx;
    return pieces;
}

void FrameScanner::take(std::uint8_t byte, std::vector<FramePiece> &pieces)
{
    const std::uint64_t position = m_position++;
    m_recent[position % 4] = Recent {byte, m_crc, m_shift};
    const std::uint16_t keyBefore = m_inFrame && byte == m_etx ? multiply(m_crc, m_unshift) : 0;
    m_crc = static_cast<std::uint16_t>(CrcTable[byte ^ (m_crc >> 8)] ^ (m_crc << 8));
    m_unshift = overByte(m_unshift);
    m_shift = timesByte(m_shift);

    if (!m_inFrame) {
        if (byte == m_stx) {
            m_inFrame = true;
            addStart(position);
        }
        return;
    }

    if (byte == m_stx)
        addStart(position);
    if (m_position - m_starts.front().position > m_maxFrameSize) {
        // The held frame goes on from its next STX, if any; what lies before is noise.
        dropFirstStart();
        if (m_starts.empty()) {
            m_inFrame = false;
            return;
        }
    }

    if (byte != m_etx)
        return;
    // The earliest STX with this key; if it lies in the CRC bytes, every other one does too.
    const Chain &chain = m_chains[keyBefore];
    if (chain.first != 0 && startAt(chain.first).position + 3 <= position)
        emitMatch(startAt(chain.first), pieces);
}

void FrameScanner::addStart(std::uint64_t position)
{
    // The key of the bytes up to and including this STX.
    const auto key = multiply(m_crc, m_unshift);
    Start start {position, 0, key, 0, 0, 0, false};
    if (position >= 3) {
        const Recent &tail = recent(position - 3);
        start.tailCrc = tail.crc;
        start.tailShift = tail.shift;
        start.tailCarried
            = static_cast<std::uint16_t>((tail.byte << 8) | recent(position - 2).byte);
        start.etxBefore = recent(position - 1).byte == m_etx;
    }
    const std::uint64_t id = m_nextStartId++;
    m_starts.push_back(start);
    Chain &chain = m_chains[key];
    if (chain.first == 0) {
        chain = Chain {id, id};
    } else {
        startAt(chain.last).laterSameKey = static_cast<std::uint32_t>(id - chain.last);
        chain.last = id;
    }
}

void FrameScanner::dropFirstStart()
{
    const Start &first = m_starts.front();
    Chain &chain = m_chains[first.key];
    if (first.laterSameKey == 0)
        chain = Chain {};
    else
        chain.first += first.laterSameKey;
    m_starts.pop_front();
}

void FrameScanner::emitMatch(const Start &start, std::vector<FramePiece> &pieces)
{
    const Start first = m_starts.front();
    const Start match = start;
    const std::uint64_t etxAt = m_position - 1;
    // What came before may itself be a frame whose CRC was wrong.
    if (match.position - first.position >= kFrameOverhead && match.etxBefore) {
        emitNoiseUpTo(first.position, pieces);
        pieces.push_back(FramePiece {
            FramePiece::Kind::BadFrame, first.position, match.position, match.tailCarried,
            static_cast<std::uint16_t>(match.tailCrc ^ multiply(first.key, match.tailShift))});
        m_noiseBegin = match.position;
    }
    emitNoiseUpTo(match.position, pieces);
    pieces.push_back(frameOf(match.position, etxAt, match.key, FramePiece::Kind::Frame));
    m_noiseBegin = m_position;
    clearStarts();
}

void FrameScanner::emitNoiseUpTo(std::uint64_t end, std::vector<FramePiece> &pieces)
{
    if (end <= m_noiseBegin)
        return;
    pieces.push_back(FramePiece {FramePiece::Kind::Noise, m_noiseBegin, end, 0, 0});
    m_noiseBegin = end;
}

FramePiece FrameScanner::frameOf(std::uint64_t begin, std::uint64_t etxAt, std::uint16_t startKey,
                                 FramePiece::Kind kind) const
{
    const Recent &crcHigh = recent(etxAt - 2);
    return FramePiece {kind, begin, etxAt + 1,
                       static_cast<std::uint16_t>((crcHigh.byte << 8) | recent(etxAt - 1).byte),
                       static_cast<std::uint16_t>(crcHigh.crc ^ multiply(startKey, crcHigh.shift))};
}

void FrameScanner::clearStarts()
{
    for (const Start &start : m_starts)
        m_chains[start.key] = Chain {};
    m_starts.clear();
    m_inFrame = false;
}

} // namespace comframe
