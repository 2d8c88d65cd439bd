// SPDX-License-Identifier: MIT
#pragma once

#include "ui/caretmove.h"
#include "ui/plainlinelayout.h"
#include "ui/segmentedtext/editabletext.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRectF>
#include <QTextLayout>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

namespace comframe {

/// The geometry of a receive box's text: each segment laid out to the width of the box's
/// viewport when first asked for, the walk over the segments on screen, and what follows from
/// the layouts (hit testing, the caret's and characters' rectangles, and caret steps by
/// character, word and line). An input method's uncommitted text is laid out at the caret.
///
/// A segment that PlainLineLayout lays out, one line of plain text, gets its QTextLayout only
/// when something other than its height and glyphs is asked of it; Qt would place its glyphs
/// the same way.
///
/// Positions are the text's; layout positions count the preedit text in the caret's segment.
/// The caller scrolls by segments and passes the first one on screen.
class SegmentLayouts
{
public:
    /// Room between the frame and the text, as in Qt's own text boxes.
    static constexpr int kMargin = 4;

    /// A segment on screen, as the walk over them gives it.
    struct ShownSegment
    {
        const SegmentLayouts &layouts;
        qsizetype segment;
        qsizetype start;
        qreal top;
        qreal height;
        /// The last segment on screen: it reaches the bottom, or it ends the text.
        bool last;

        const QTextLayout &layout() const { return layouts.layout(segment); }
        /// The glyphs of a segment laid out as one line of plain text; null for any other.
        const QGlyphRun *plainLine() const { return layouts.plainLine(segment); }
    };

    /// Lays out text in viewport, which must outlive this.
    SegmentLayouts(const EditableText &text, const QWidget *viewport);
    ~SegmentLayouts();

    /// Lays out in the font from now on, as received text is shown: without shaping where the
    /// script does not need it.
    void setFont(QFont font);

    /// The segment laid out to the viewport's width, made when first asked for.
    const QTextLayout &layout(qsizetype segment) const;
    /// The glyphs of the segment when it is laid out as one line of plain text, at (0, 0) in
    /// its layout; null for any other.
    const QGlyphRun *plainLine(qsizetype segment) const;
    qreal height(qsizetype segment) const { return laidOut(segment).height; }
    /// Drops every layout: the width, the font or the cuts changed.
    void clear() { m_layouts.clear(); }
    /// Drops the layouts of this segment and all after it.
    void forgetFrom(qsizetype segment);
    void forget(qsizetype segment) { m_layouts.erase(segment); }
    /// Once more layouts are kept than a few screens need, drops those neither on the screen
    /// that starts at segment `shownFrom` nor on the text's last page.
    void limitKept(qsizetype shownFrom);
    /// Drops the layouts a change of the text made stale, and keeps the rest in bounds.
    void forgetChanged(const TextChange &change, qsizetype shownFrom);

    /// Calls visit(const ShownSegment &) for each segment on screen from `first`, top down, until
    /// it returns false.
    template<typename Visit>
    void forEachShown(qsizetype first, Visit visit) const;
    /// The first segment of the page whose last segment is `last`: the lowest numbered one, not
    /// below `lowest`, from which the segments up to `last` fit the viewport's height.
    qsizetype firstOfPageEndingAt(qsizetype last, qsizetype lowest) const;

    /// The text position nearest to a viewport point, among the segments on screen from `first`.
    qsizetype positionAt(qsizetype first, QPointF point) const;
    /// The character's rectangle at a position; empty when off screen.
    QRectF characterRect(qsizetype first, qsizetype position) const;
    /// The caret's rectangle, the preedit's caret counted; empty when off screen.
    QRectF cursorRect(qsizetype first) const;

    /// Where a move from the position leads, by characters, words, lines or to the text's ends;
    /// the position itself for page moves, which scroll and are the caller's.
    qsizetype positionAfter(qsizetype position, CaretMove move) const;
    /// How the input method wants its uncommitted text drawn, from its start.
    void setPreeditFormats(QList<QTextLayout::FormatRange> formats)
    {
        m_preeditFormats = std::move(formats);
    }
    /// The formats to draw a segment on screen with: the selection in `selected`, and the
    /// input method's in the caret's segment.
    QList<QTextLayout::FormatRange> formatsFor(const ShownSegment &shown,
                                               const QTextCharFormat &selected) const;
    /// The caret's layout position in its segment, the preedit's caret counted.
    int cursorLayoutPosition() const;

    /// The word at a position, as word steps see it, without the spaces after it.
    std::pair<qsizetype, qsizetype> wordAt(qsizetype position) const;

    /// A position in the segment starting at segmentStart as its layout counts it.
    int toLayoutPosition(qsizetype segmentStart, qsizetype position) const;
    qsizetype fromLayoutPosition(qsizetype segmentStart, int position) const;

private:
    /// A segment as far as it is laid out.
    struct LaidOut
    {
        /// Null for a plain line until asked for.
        std::unique_ptr<QTextLayout> layout;
        std::optional<QGlyphRun> plainLine;
        qreal height = 0;
    };

    LaidOut &laidOut(qsizetype segment) const;
    /// The segment, whose text is given, laid out by Qt.
    std::unique_ptr<QTextLayout> layOutWithQt(qsizetype segment, const QString &text) const;
    /// The next or previous caret stop by character (graphemes) or by word, across segments.
    qsizetype stepFrom(qsizetype position, QTextLayout::CursorMode mode, int direction) const;
    /// Where the caret goes one visual line up (-1) or down (+1), keeping its x.
    qsizetype positionOnNextLine(qsizetype position, int direction) const;
    /// The start or the end of the visual line the position is on.
    qsizetype lineEdge(qsizetype position, bool end) const;
    int viewportHeight() const;
    /// The width each line is laid out to.
    qreal lineWidth() const;
    static qreal layoutHeight(const QTextLayout &layout);
    bool holdsPreedit(qsizetype segmentStart) const;

    const EditableText &m_edit;
    const SegmentedText &m_text;
    const QWidget *m_viewport;
    QFont m_font;
    std::unique_ptr<PlainLineLayout> m_plainLines;
    mutable std::map<qsizetype, LaidOut> m_layouts;
    QList<QTextLayout::FormatRange> m_preeditFormats;
};

template<typename Visit>
void SegmentLayouts::forEachShown(qsizetype first, Visit visit) const
{
    const qreal bottom = viewportHeight();
    qreal top = kMargin;
    for (qsizetype segment = first; segment < m_text.segmentCount(); ++segment) {
        const qreal segmentHeight = height(segment);
        const bool last = segment + 1 == m_text.segmentCount() || top + segmentHeight >= bottom;
        const ShownSegment shown {*this, segment,       m_text.segmentStart(segment),
                                  top,   segmentHeight, last};
        if (!visit(shown) || last)
            return;
        top += segmentHeight;
    }
}

} // namespace comframe
