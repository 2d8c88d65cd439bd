// SPDX-License-Identifier: MIT
#pragma once

#include "ui/segmentedtext/packedtext.h"
#include "ui/segmentedtext/segmentstarts.h"

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace comframe {

/// The text of a receive box, kept once and packed (see PackedText), and its division into
/// segments: the pieces that are laid out and painted one at a time.
///
/// A segment is a line, or part of one: laying out text costs time in proportion to its length,
/// and a device can grow one line without end, so a line longer than the segment limit is cut,
/// for display only, before a space that follows a non-space, or anywhere (between whole UTF-16
/// characters) once it is twice the limit. The text itself knows nothing of these cuts.
class SegmentedText
{
public:
    /// limit is in UTF-16 units; 0 never cuts a line.
    explicit SegmentedText(qsizetype limit = 0);

    qsizetype size() const { return m_text.size(); }
    QChar at(qsizetype position) const { return m_text.at(position); }
    /// A copy of [from, from + length).
    QString mid(qsizetype from, qsizetype length) const { return m_text.mid(from, length); }
    /// Hands [from, to) to visit(QStringView piece, qsizetype pieceStart) in consecutive pieces,
    /// each valid only during its call: for reading much of the text without a copy of it all.
    template<typename Visit>
    void visit(qsizetype from, qsizetype to, Visit &&visit) const
    {
        m_text.visit(from, to, std::forward<Visit>(visit));
    }
    /// The text itself, for reading it chunk by chunk.
    const PackedText &packed() const { return m_text; }
    /// Heap bytes held for the packed text, its segment starts aside.
    qsizetype textBytes() const { return m_text.storedBytes(); }
    /// Heap bytes held for the segment starts.
    qsizetype segmentBytes() const { return m_starts.storedBytes(); }
    const SegmentStarts &starts() const { return m_starts; }

    /// Moves the older text and segment starts into the file beyond the budgets (bytes in
    /// memory of each), now and as the text grows; null keeps everything in memory.
    void setSpillFile(SpillFile *file, qsizetype textBudget = PackedText::kDefaultResidentBudget,
                      qsizetype startsBudget = SegmentStarts::kDefaultResidentBudget);
    qsizetype lineBreakCount() const { return m_lineBreaks; }

    /// Replaces [from, to) with text; u'\n' is a line break.
    void replace(qsizetype from, qsizetype to, QStringView text);
    void append(QStringView text) { replace(size(), size(), text); }
    void clear();
    /// Cuts the whole text afresh at another limit.
    void setLimit(qsizetype limit);

    qsizetype segmentCount() const { return m_starts.size(); }
    qsizetype segmentStart(qsizetype segment) const { return m_starts.at(segment); }
    /// Where the segment's text ends, before the line break that ends it, if any.
    qsizetype segmentEnd(qsizetype segment) const;
    QString segmentText(qsizetype segment) const;
    /// The segment that shows the position: the last that starts at or before it.
    qsizetype segmentAt(qsizetype position) const;

private:
    /// Cuts the text into segments from the start of the given segment on, up to the segment
    /// start stopAt; `appended`, if any, is the text's end as it was just appended, read as given
    /// rather than unpacked again. The starts after the segment's go into `fresh` if given, else
    /// in place of the ones there were after it.
    void cutSegmentsFrom(qsizetype segment, qsizetype stopAt, QStringView appended = {},
                         std::vector<qsizetype> *fresh = nullptr);

    PackedText m_text;
    qsizetype m_limit;
    qsizetype m_lineBreaks = 0;
    // Where each segment starts; the first starts at 0, and there is always one.
    SegmentStarts m_starts;
};

} // namespace comframe
