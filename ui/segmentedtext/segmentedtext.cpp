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
    qsizetype tail = m_starts.upperBound(to);
    while (tail < m_starts.size() && m_text.at(m_starts.at(tail) - 1) != u'\n')
        ++tail;
    const qsizetype shift = text.size() - (to - from);

    if (from == m_text.size()) {
        // Appending, as every poll does: the cutting reads the new text as given.
        m_text.append(text);
        m_lineBreaks += text.count(u'\n');
        cutSegmentsFrom(first, m_text.size() + 1, text);
        return;
    }
    const qsizetype stopAt = tail < m_starts.size() ? m_starts.at(tail) + shift : -1;
    m_lineBreaks += text.count(u'\n') - m_text.count(u'\n', from, to);
    m_text.replace(from, to, text);
    if (stopAt < 0) {
        cutSegmentsFrom(first, m_text.size() + 1);
        return;
    }
    // Only the starts between the change and the kept lines are replaced; the others move.
    std::vector<qsizetype> fresh;
    cutSegmentsFrom(first, stopAt, {}, &fresh);
    m_starts.replace(first + 1, tail, fresh, shift);
}

void SegmentedText::clear()
{
    m_text.clear();
    m_lineBreaks = 0;
    m_starts.reset();
}

void SegmentedText::setLimit(qsizetype limit)
{
    m_limit = limit;
    m_starts.reset();
    cutSegmentsFrom(0, m_text.size() + 1);
}

void SegmentedText::setSpillFile(SpillFile *file, qsizetype textBudget, qsizetype startsBudget)
{
    m_text.setSpillFile(file, textBudget);
    m_starts.setSpillFile(file, startsBudget);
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
    return m_starts.upperBound(position) - 1;
}

void SegmentedText::cutSegmentsFrom(qsizetype segment, qsizetype stopAt, QStringView appended,
                                    std::vector<qsizetype> *fresh)
{
    qsizetype start = m_starts.at(segment);
    if (!fresh)
        m_starts.truncate(segment + 1);
    auto add = [this, fresh](qsizetype segmentStart) {
        if (fresh)
            fresh->push_back(segmentStart);
        else
            m_starts.push_back(segmentStart);
    };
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
                    add(segmentStart);
            } else if (const qsizetype length = i - segmentStart; limit != 0 && length >= limit) {
                const bool betweenWords = c == u' ' && before != u' ';
                const bool overlong = length >= 2 * limit && !QChar::isLowSurrogate(c);
                if (betweenWords || overlong) {
                    segmentStart = i;
                    add(segmentStart);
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
