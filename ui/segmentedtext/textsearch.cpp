// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/textsearch.h"

#include <algorithm>

namespace comframe {

namespace {

// Whitespace alone parts numbers, line breaks included, so a run of values may span lines. A comma
// does not: "0D,0A" is one word that has no byte value.
bool isSeparator(char16_t unit)
{
    return QChar::isSpace(unit);
}

int digitValue(char16_t unit, int base)
{
    // Unless replaced, 99 fails the test against the base below and gives -1, as the letter a does
    // in base 10.
    int value = 99;
    if (unit >= u'0' && unit <= u'9')
        value = unit - u'0';
    else if (unit >= u'a' && unit <= u'f')
        value = unit - u'a' + 10;
    else if (unit >= u'A' && unit <= u'F')
        value = unit - u'A' + 10;
    return value < base ? value : -1;
}

// The value a number adds up to with one more digit; -1 once it is no byte value.
int withDigit(int number, char16_t unit, int base)
{
    const int digit = digitValue(unit, base);
    if (number < 0 || digit < 0)
        return -1;
    // The number is at most 255 here, so this cannot overflow. In base 10 the digits 2, 5, 6 give
    // 2, 25 and then -1, which further digits keep.
    const int value = number * base + digit;
    return value > 0xFF ? -1 : value;
}

/// Hands [from, to) to read(piece) a chunk at a time until it returns false.
template<typename Read>
void readPieces(const PackedText &text, qsizetype from, qsizetype to, Read &&read)
{
    // The callback cannot end visit() early, so the flag skips the pieces left in this chunk and
    // then ends the loop.
    bool reading = true;
    for (qsizetype start = from; start < to && reading; start += PackedText::kChunkUnits) {
        const qsizetype end = std::min(to, start + PackedText::kChunkUnits);
        text.visit(start, end, [&](QStringView piece, qsizetype) {
            if (reading)
                reading = read(piece);
        });
    }
}

char16_t unitBefore(const PackedText &text, qsizetype position)
{
    return position > 0 ? text.at(position - 1).unicode() : char16_t(0);
}

char16_t unitAfter(const PackedText &text, qsizetype position)
{
    return position < text.size() ? text.at(position).unicode() : char16_t(0);
}

} // namespace

TextScanner::TextScanner(QString needle, Qt::CaseSensitivity sensitivity)
    : m_needle(std::move(needle))
    , m_sensitivity(sensitivity)
{
    Q_ASSERT(!m_needle.isEmpty());
}

void TextScanner::restart(qsizetype at, char16_t)
{
    m_carry.clear();
    m_carryStart = at;
    m_next = at;
}

// Searches the carry and the piece joined, so a match across pieces is found. When found() returns
// false the carry is not brought up to date, so restart() must come before any further reading.
bool TextScanner::read(QStringView piece, const Found &found)
{
    m_buffer.resize(0);
    m_buffer.append(m_carry);
    m_buffer.append(piece);
    const QStringView buffer(m_buffer);
    const qsizetype start = m_carryStart;
    const qsizetype length = m_needle.size();
    qsizetype from = std::max<qsizetype>(m_next - start, 0);
    for (qsizetype at; (at = buffer.indexOf(m_needle, from, m_sensitivity)) >= 0;) {
        from = at + length;
        m_next = start + from;
        if (!found({start + at, start + from}))
            return false;
    }
    // A match the next piece completes starts in the last length - 1 units, after the last match.
    const qsizetype kept
        = std::min(std::min(length - 1, buffer.size()), start + buffer.size() - m_next);
    // With the needle "abc", the piece "xxab" leaves the carry "ab" at position 2. The piece
    // "cabc" then completes the matches 2 to 5 and 5 to 8, and leaves no carry, as matched units
    // are not used twice.
    m_carry = buffer.last(std::max<qsizetype>(kept, 0)).toString();
    m_carryStart = start + buffer.size() - m_carry.size();
    return true;
}

ByteValueScanner::ByteValueScanner(std::vector<std::uint8_t> values, int base)
    : m_values(std::move(values))
    , m_base(base)
    , m_fallback(m_values.size() + 1, 0)
    , m_starts(m_values.size(), 0)
{
    Q_ASSERT(!m_values.empty());
    // m_fallback[n]: the longest proper prefix of the first n values that is also their suffix.
    for (std::size_t n = 2; n <= m_values.size(); ++n) {
        // For the values 1 2 1 2 3, m_fallback becomes 0 0 0 1 2 0.
        qsizetype k = m_fallback[n - 1];
        while (k > 0 && m_values[std::size_t(k)] != m_values[n - 1])
            k = m_fallback[std::size_t(k)];
        if (m_values[std::size_t(k)] == m_values[n - 1])
            ++k;
        m_fallback[n] = k;
    }
}

// Returns how many values are matched after one more number. With 1 2 1 2 3 and 4 matched, another
// 1 falls back to 2 and goes on to 3, so no text is read again. A number that is no byte value
// ends the run.
qsizetype ByteValueScanner::advance(qsizetype matched, int value) const
{
    if (value < 0)
        return 0;
    if (matched == qsizetype(m_values.size()))
        matched = m_fallback[std::size_t(matched)];
    while (matched > 0 && m_values[std::size_t(matched)] != value)
        matched = m_fallback[std::size_t(matched)];
    return m_values[std::size_t(matched)] == value ? matched + 1 : 0;
}

void ByteValueScanner::restart(qsizetype at, char16_t before)
{
    m_position = at;
    // Started inside a number, the rest of it is no number of its own.
    m_inNumber = before != 0 && !isSeparator(before);
    m_numberStart = at;
    // Restarted inside "12", the remaining "2" stays -1 through withDigit() and so cannot match.
    m_number = -1;
    m_matched = 0;
    m_startCount = 0;
}

bool ByteValueScanner::read(QStringView piece, const Found &found)
{
    const auto size = qsizetype(m_values.size());
    for (const QChar c : piece) {
        const char16_t unit = c.unicode();
        if (!isSeparator(unit)) {
            if (!m_inNumber) {
                m_inNumber = true;
                m_numberStart = m_position;
                m_number = 0;
            }
            m_number = withDigit(m_number, unit, m_base);
        } else if (m_inNumber) {
            m_inNumber = false;
            // A number counts only once a separator ends it; one still open when the reading stops
            // is left to matchAtEnd().
            m_matched = advance(m_matched, m_number);
            if (m_matched > 0)
                m_starts[std::size_t(m_startCount++ % size)] = m_numberStart;
            if (m_matched == size) {
                // Matches do not overlap: the next starts afresh.
                m_matched = 0;
                // m_starts is a ring of the latest `size` starts, so the slot to be written next
                // holds the oldest. With 3 values and 4 starts noted, slot 1 holds the second
                // start, where the match begins.
                const TextMatch match {m_starts[std::size_t(m_startCount % size)], m_position};
                m_startCount = 0;
                if (!found(match)) {
                    ++m_position;
                    return false;
                }
            }
        }
        ++m_position;
    }
    return true;
}

TextMatch ByteValueScanner::matchAtEnd(char16_t after) const
{
    const auto size = qsizetype(m_values.size());
    // Tries the open number as if it ended here, without changing any state, so reading can go on
    // afterwards.
    if (!m_inNumber || (after != 0 && !isSeparator(after)) || advance(m_matched, m_number) != size)
        return {};
    // The number at the end is the last value; the others are the size - 1 latest before it.
    const qsizetype first
        = size == 1 ? m_numberStart : m_starts[std::size_t((m_startCount + 1) % size)];
    return {first, m_position};
}

std::optional<std::vector<std::uint8_t>> parseByteValues(QStringView query, int base)
{
    std::vector<std::uint8_t> values;
    int number = -1;
    bool inNumber = false;
    // The extra round sees a space past the end, which stores the last number too. In base 16 "0D
    // 0a" gives 13 and 10; one word that is no byte value fails the whole query.
    for (qsizetype i = 0; i <= query.size(); ++i) {
        const char16_t unit = i < query.size() ? query[i].unicode() : u' ';
        if (!isSeparator(unit)) {
            number = withDigit(inNumber ? number : 0, unit, base);
            inNumber = true;
        } else if (inNumber) {
            if (number < 0)
                return std::nullopt;
            values.push_back(std::uint8_t(number));
            inNumber = false;
        }
    }
    if (values.empty())
        return std::nullopt;
    return values;
}

TextMatch findFirst(const PackedText &text, MatchScanner &scanner, qsizetype from, qsizetype to)
{
    scanner.restart(from, unitBefore(text, from));
    TextMatch first;
    readPieces(text, from, to, [&](QStringView piece) {
        return scanner.read(piece, [&](const TextMatch &match) {
            first = match;
            return false;
        });
    });
    if (!first.isValid())
        first = scanner.matchAtEnd(unitAfter(text, to));
    return first;
}

// Reads the whole range from the front, because matches do not overlap and which ones count
// depends on those before them.
TextMatch findLast(const PackedText &text, MatchScanner &scanner, qsizetype from, qsizetype to)
{
    scanner.restart(from, unitBefore(text, from));
    TextMatch last;
    readPieces(text, from, to, [&](QStringView piece) {
        return scanner.read(piece, [&](const TextMatch &match) {
            last = match;
            return true;
        });
    });
    if (const TextMatch atEnd = scanner.matchAtEnd(unitAfter(text, to)); atEnd.isValid())
        last = atEnd;
    return last;
}

MatchCounter::MatchCounter(std::unique_ptr<MatchScanner> scanner)
    : m_scanner(std::move(scanner))
{
    restart();
}

void MatchCounter::restart()
{
    m_scanner->restart(0, 0);
    m_countedTo = 0;
    m_found = 0;
    m_atEnd = {};
}

// Goes on with the scanner's state from the last call, so the text before m_countedTo must be
// unchanged since then; otherwise restart() comes first.
bool MatchCounter::countOn(const PackedText &text, qsizetype units)
{
    const qsizetype to = std::min(text.size(), m_countedTo + units);
    readPieces(text, m_countedTo, to, [&](QStringView piece) {
        return m_scanner->read(piece, [&](const TextMatch &) {
            ++m_found;
            return true;
        });
    });
    m_countedTo = to;
    // Kept apart from m_found because the last number may still grow. A final "0D" counts here;
    // once a space follows, read() counts it in m_found and this becomes invalid, so count() stays
    // the same.
    m_atEnd = m_scanner->matchAtEnd(0);
    return m_countedTo == text.size();
}

qsizetype MatchCounter::count() const
{
    return m_found + (m_atEnd.isValid() ? 1 : 0);
}

} // namespace comframe
