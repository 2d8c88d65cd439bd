// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/segmentedtext.h"

#include <algorithm>

namespace comframe {

SegmentedText::SegmentedText(qsizetype limit)
    : m_limit(limit)
{ }

void SegmentedText::replace(qsizetype from, qsizetype to, QStringView text)
{
    Q_ASSERT(0 <= from && from <= to && to <= size());

    // A cut is decided by the character at it and the one before, so the segment before the one
    // holding `from` may cut differently now.
    const qsizetype first = std::max<qsizetype>(segmentAt(from) - 1, 0);

    // Segments that start a line after the replaced text keep their cuts, shifted: cutting starts
    // afresh at every line. Only the lines in between are cut again.
    auto tail = std::upper_bound(m_starts.begin(), m_starts.end(), to);
    while (tail != m_starts.end() && m_text.at(*tail - 1) != u'\n')
        ++tail;
    std::vector<qsizetype> kept(tail, m_starts.end());
    const qsizetype shift = text.size() - (to - from);
    for (qsizetype &start : kept)
        start += shift;

    if (from == m_text.size()) {
        // Appending, as every poll does: the cutting reads the new text as given.
        m_text.append(text);
        m_lineBreaks += text.count(u'\n');
        cutSegmentsFrom(first, m_text.size() + 1, text);
    } else {
        m_lineBreaks += text.count(u'\n') - m_text.count(u'\n', from, to);
        m_text.replace(from, to, text);
        cutSegmentsFrom(first, kept.empty() ? m_text.size() + 1 : kept.front());
    }
    m_starts.insert(m_starts.end(), kept.begin(), kept.end());
}

void SegmentedText::clear()
{
    m_text.clear();
    m_lineBreaks = 0;
    std::vector<qsizetype> {0}.swap(m_starts);
}

void SegmentedText::setLimit(qsizetype limit)
{
    m_limit = limit;
    std::vector<qsizetype> {0}.swap(m_starts);
    cutSegmentsFrom(0, m_text.size() + 1);
}

qsizetype SegmentedText::segmentEnd(qsizetype segment) const
{
    if (segment + 1 == segmentCount())
        return m_text.size();
    const qsizetype next = segmentStart(segment + 1);
    return m_text.at(next - 1) == u'\n' ? next - 1 : next;
}

QString SegmentedText::segmentText(qsizetype segment) const
{
    const qsizetype start = segmentStart(segment);
    return m_text.mid(start, segmentEnd(segment) - start);
}

qsizetype SegmentedText::segmentAt(qsizetype position) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return static_cast<qsizetype>(after - m_starts.begin()) - 1;
}

void SegmentedText::cutSegmentsFrom(qsizetype segment, qsizetype stopAt, QStringView appended)
{
    m_starts.resize(std::size_t(segment) + 1);
    qsizetype start = m_starts.back();
    const qsizetype end = std::min(stopAt, m_text.size());
    // The unit before the one looked at; only read once a segment holds m_limit units.
    char16_t previous = 0;
    auto cut = [&](QStringView piece, qsizetype pieceStart) {
        // The state lives in locals during a piece: written through references, it would be
        // stored and loaded again for every unit, push_back being able to change it.
        const char16_t *units = piece.utf16();
        const qsizetype limit = m_limit;
        qsizetype segmentStart = start;
        char16_t before = previous;
        for (qsizetype i = pieceStart, last = pieceStart + piece.size(); i < last; ++i) {
            const char16_t c = units[i - pieceStart];
            if (c == u'\n') {
                segmentStart = i + 1;
                if (segmentStart < stopAt)
                    m_starts.push_back(segmentStart);
            } else if (const qsizetype length = i - segmentStart; limit != 0 && length >= limit) {
                const bool betweenWords = c == u' ' && before != u' ';
                const bool overlong = length >= 2 * limit && !QChar::isLowSurrogate(c);
                if (betweenWords || overlong) {
                    segmentStart = i;
                    m_starts.push_back(segmentStart);
                }
            }
            before = c;
        }
        start = segmentStart;
        previous = before;
    };
    // What was just appended is read as given rather than unpacked again.
    const qsizetype stored = end - appended.size();
    m_text.visit(start, stored, cut);
    if (!appended.isEmpty())
        cut(appended, stored);
}

} // namespace comframe
