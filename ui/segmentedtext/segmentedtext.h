// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace comframe {

/// The text of a receive box, kept once as one string, and its division into segments: the
/// pieces that are laid out and painted one at a time.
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

    QStringView text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    qsizetype lineBreakCount() const { return m_lineBreaks; }

    /// Replaces [from, to) with text; u'\n' is a line break.
    void replace(qsizetype from, qsizetype to, QStringView text);
    void append(QStringView text) { replace(size(), size(), text); }
    void clear();

    qsizetype segmentCount() const { return static_cast<qsizetype>(m_starts.size()); }
    qsizetype segmentStart(qsizetype segment) const { return m_starts[std::size_t(segment)]; }
    /// Where the segment's text ends, before the line break that ends it, if any.
    qsizetype segmentEnd(qsizetype segment) const;
    QStringView segmentText(qsizetype segment) const;
    /// The segment that shows the position: the last that starts at or before it.
    qsizetype segmentAt(qsizetype position) const;

private:
    /// Cuts the text from the start of the given segment on, up to the segment start stopAt.
    void segmentFrom(qsizetype segment, qsizetype stopAt);

    QString m_text;
    qsizetype m_limit;
    qsizetype m_lineBreaks = 0;
    // Where each segment starts; the first starts at 0, and there is always one.
    std::vector<qsizetype> m_starts {0};
};

} // namespace comframe
