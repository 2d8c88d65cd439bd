// SPDX-License-Identifier: MIT
#pragma once

#include "ui/segmentedtext/packedtext.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace comframe {

/// Where a match lies: [from, to) in UTF-16 units; invalid when nothing was found.
struct TextMatch
{
    qsizetype from = -1;
    qsizetype to = -1;

    bool isValid() const { return from >= 0; }
    friend bool operator==(const TextMatch &, const TextMatch &) = default;
};

/// Finds the matches of one query in text read piece by piece, in order, without the whole text
/// at hand: a search reads a packed text a chunk at a time and never copies it whole. Matches do
/// not overlap: after one, the search goes on at its end.
class MatchScanner
{
public:
    /// Told of each match as it is found; returns whether to read on.
    using Found = std::function<bool(const TextMatch &)>;

    virtual ~MatchScanner() = default;

    /// Starts reading again at position `at`; `before` is the unit before it, 0 at the start.
    virtual void restart(qsizetype at, char16_t before) = 0;
    /// Reads the next piece, which starts where the last one ended; false when found() said stop.
    virtual bool read(QStringView piece, const Found &found) = 0;
    /// The match that what was read completes if the text goes on with `after` (0: the text
    /// ends there), beyond those read() told of; invalid when there is none.
    virtual TextMatch matchAtEnd(char16_t after) const = 0;
};

/// Finds a text, in or regardless of case.
class TextScanner : public MatchScanner
{
public:
    /// needle must not be empty.
    TextScanner(QString needle, Qt::CaseSensitivity sensitivity);

    void restart(qsizetype at, char16_t before) override;
    bool read(QStringView piece, const Found &found) override;
    TextMatch matchAtEnd(char16_t) const override { return {}; }

private:
    QString m_needle;
    Qt::CaseSensitivity m_sensitivity;
    // The last units read that a match may still begin with, and where they start.
    QString m_carry;
    qsizetype m_carryStart = 0;
    // Where the next match may start: the end of the last one.
    qsizetype m_next = 0;
    QString m_buffer;
};

/// Finds a sequence of byte values in text that shows bytes as numbers (`13 10`, or `0D 0A` in
/// hexadecimal) separated by spaces and line breaks, as many as there are: whole numbers only,
/// so 13 is not found in 113, and leading zeros do not matter.
class ByteValueScanner : public MatchScanner
{
public:
    /// values must not be empty; base is that of the numbers shown, 10 or 16.
    ByteValueScanner(std::vector<std::uint8_t> values, int base);

    void restart(qsizetype at, char16_t before) override;
    bool read(QStringView piece, const Found &found) override;
    TextMatch matchAtEnd(char16_t after) const override;

private:
    /// The number of values matched once a number of this value follows `matched` of them.
    qsizetype advance(qsizetype matched, int value) const;

    std::vector<std::uint8_t> m_values;
    int m_base;
    // For each count of values matched, how many still are when the next value differs (the
    // Knuth-Morris-Pratt table over values): no number is read twice.
    std::vector<qsizetype> m_fallback;

    qsizetype m_position = 0;
    // The number being read: where it starts and its value, -1 when it is no byte value.
    bool m_inNumber = false;
    qsizetype m_numberStart = 0;
    int m_number = -1;
    // How many values the numbers before it matched, and where the last of them start, the most
    // recent at m_starts[(m_startCount - 1) % size].
    qsizetype m_matched = 0;
    std::vector<qsizetype> m_starts;
    qsizetype m_startCount = 0;
};

/// The byte values a query types in numbers of the base (`13 10`, `0d 0a`), separated by spaces;
/// none when the query is empty or holds anything but numbers from 0 to 255.
std::optional<std::vector<std::uint8_t>> parseByteValues(QStringView query, int base);

/// The first match within [from, to) of the text, the scanner starting afresh at from.
TextMatch findFirst(const PackedText &text, MatchScanner &scanner, qsizetype from, qsizetype to);
/// The last match within [from, to) of the text, as a search from `from` on finds them.
TextMatch findLast(const PackedText &text, MatchScanner &scanner, qsizetype from, qsizetype to);

/// Counts the matches of a text that only grows, a slice at a time, so that a long text is
/// counted without holding anything else up. Matches counted stay counted as text is appended;
/// after any other change, restart().
class MatchCounter
{
public:
    explicit MatchCounter(std::unique_ptr<MatchScanner> scanner);

    /// Counts from the start again.
    void restart();
    /// Reads on through at most `units` more of the text; returns whether it has read all of it.
    bool countOn(const PackedText &text, qsizetype units);
    /// The matches in the text read so far, as if it ended there.
    qsizetype count() const;
    /// How much of the text has been read.
    qsizetype countedTo() const { return m_countedTo; }

private:
    std::unique_ptr<MatchScanner> m_scanner;
    qsizetype m_countedTo = 0;
    qsizetype m_found = 0;
    TextMatch m_atEnd;
};

} // namespace comframe
