// SPDX-License-Identifier: MIT
#include "ui/segmentlayouts.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace comframe {

namespace {

// Layouts kept for segments painted lately; a few screens' worth.
constexpr std::size_t kLayoutsKept = 256;
// Segments kept from the top of the screen and before the end, when the rest are dropped:
// more than a screen holds.
constexpr qsizetype kPageKept = kLayoutsKept / 4;

} // namespace

// Only references to the edit and its text, and a pointer to the viewport, are held here, so later
// changes to any of them are seen at the next call while cached layouts stay as made until
// dropped. There is no m_plainLines before setFont(), and until then every segment is laid out by
// Qt.
SegmentLayouts::SegmentLayouts(const EditableText &text, const QWidget *viewport)
    : m_edit(text)
    , m_text(text.text())
    , m_viewport(viewport)
{ }

SegmentLayouts::~SegmentLayouts() = default;

void SegmentLayouts::setFont(QFont font)
{
    // Received text is shown as it came, a glyph for each character: the scripts that need
    // shaping to be legible are still shaped, but Latin text is not run through ligatures and
    // kerning, which would cost a shaping pass over every line that arrives.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    m_font = font;
    // The plain-line layouter is built from the font, and cached heights and glyphs were measured
    // in the old one, so both are replaced together.
    m_plainLines = std::make_unique<PlainLineLayout>(m_font, m_viewport);
    m_layouts.clear();
}

// Defined here rather than in the header, where QWidget is only forward declared and the
// forEachShown() template needs the height.
int SegmentLayouts::viewportHeight() const
{
    return m_viewport->height();
}

// Must run after the text has changed, since the test compares with the new size. Appending 5
// units to 100 gives at 100 and size 105, so 100 + 5 matches and only the tail is dropped;
// inserting them at 50 gives 55, and everything goes.
void SegmentLayouts::forgetChanged(const TextChange &change, qsizetype shownFrom)
{
    // At the end, the segments before the one changed keep their text and so their layouts;
    // anywhere else the segments after the change may be numbered anew, so no layout is kept.
    const bool atEnd
        = change.removed.isEmpty() && change.at + change.inserted.size() == m_text.size();
    forgetFrom(atEnd ? m_text.segmentAt(change.at) : 0);
    limitKept(shownFrom);
}

// Asking for a segment fills its slot in the mutable map, so this const method changes the cache.
// Map nodes do not move when others are added, so callers may hold one segment's layout while
// another is made; only dropping that segment ends the reference.
SegmentLayouts::LaidOut &SegmentLayouts::laidOut(qsizetype segment) const
{
    LaidOut &slot = m_layouts[segment];
    if (slot.layout || slot.plainLine)
        return slot;
    const QString text = m_text.segmentText(segment);
    // The plain-line path is given the committed text alone, so the segment with the preedit must
    // go through Qt, which can place it at the caret.
    if (m_plainLines && !holdsPreedit(m_text.segmentStart(segment))) {
        slot.plainLine = m_plainLines->layOut(text, lineWidth());
        if (slot.plainLine) {
            slot.height = m_plainLines->lineHeight();
            return slot;
        }
    }
    slot.layout = layOutWithQt(segment, text);
    slot.height = layoutHeight(*slot.layout);
    return slot;
}

const QTextLayout &SegmentLayouts::layout(qsizetype segment) const
{
    // For a plain line this adds the Qt layout beside the glyph run. The slot's height stays the
    // one the plain line gave, so segments below do not shift.
    LaidOut &found = laidOut(segment);
    if (!found.layout)
        found.layout = layOutWithQt(segment, m_text.segmentText(segment));
    return *found.layout;
}

// The pointer leads into the cache and holds only until this segment's layout is dropped.
const QGlyphRun *SegmentLayouts::plainLine(qsizetype segment) const
{
    const LaidOut &found = laidOut(segment);
    return found.plainLine ? &*found.plainLine : nullptr;
}

qreal SegmentLayouts::lineWidth() const
{
    // A viewport narrower than its margins would give a width of zero or less: 6 wide leaves 6 - 8
    // = -2, which becomes 1.
    return std::max(1, m_viewport->width() - 2 * kMargin);
}

std::unique_ptr<QTextLayout> SegmentLayouts::layOutWithQt(qsizetype segment,
                                                          const QString &text) const
{
    const qsizetype start = m_text.segmentStart(segment);
    auto made = std::make_unique<QTextLayout>(text, m_font, m_viewport);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    made->setTextOption(option);
    made->setCacheEnabled(true);
    // Set before beginLayout(), so that lines are broken with the uncommitted text counted in. The
    // offset is the caret's within the segment, not within the whole text.
    if (holdsPreedit(start))
        made->setPreeditArea(static_cast<int>(m_edit.cursor() - start), m_edit.preedit());
    const qreal width = lineWidth();
    qreal y = 0;
    made->beginLayout();
    // Even an empty segment gets one line here, which gives it a height and lets layoutHeight()
    // and the callers index the last line.
    for (QTextLine line = made->createLine(); line.isValid(); line = made->createLine()) {
        // The width comes first: it decides how much text the line takes, and its height is known
        // only after that. Lines are then stacked from y = 0.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    made->endLayout();
    return made;
}

void SegmentLayouts::forgetFrom(qsizetype segment)
{
    m_layouts.erase(m_layouts.lower_bound(segment), m_layouts.end());
}

void SegmentLayouts::limitKept(qsizetype shownFrom)
{
    // Appends lay out the last page even when nothing is painted (a minimised window), so the
    // layouts are counted at every append as well as every paint. The screen's and the last
    // page's stay: dropped, they would all be laid out again by the next append and paint.
    if (m_layouts.size() <= kLayoutsKept)
        return;
    // With 1000 segments and shownFrom 500, lastPage is 936, so segments 500 to 563 and 936 to 999
    // may stay and the rest go.
    const qsizetype lastPage = m_text.segmentCount() - kPageKept;
    std::erase_if(m_layouts, [&](const auto &kept) {
        const qsizetype segment = kept.first;
        return segment < lastPage && (segment < shownFrom || segment >= shownFrom + kPageKept);
    });
}

qreal SegmentLayouts::layoutHeight(const QTextLayout &layout)
{
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.y() + last.height();
}

// Segments are told apart by their start. The caret is in one segment, so at most one holds the
// preedit; without a preedit this is false and layout positions are plain offsets from the
// segment's start.
bool SegmentLayouts::holdsPreedit(qsizetype segmentStart) const
{
    return !m_edit.preedit().isEmpty()
        && m_text.segmentStart(m_text.segmentAt(m_edit.cursor())) == segmentStart;
}

// The caret itself maps to before the preedit; only positions after it are shifted. With a segment
// at 100, the caret at 103 and a preedit of 2 units, 103 gives 3 and 104 gives 4 + 2 = 6.
int SegmentLayouts::toLayoutPosition(qsizetype segmentStart, qsizetype position) const
{
    const qsizetype local = position - segmentStart;
    const bool afterPreedit = holdsPreedit(segmentStart) && position > m_edit.cursor();
    return static_cast<int>(afterPreedit ? local + m_edit.preedit().size() : local);
}

// Undoes toLayoutPosition(). In the same example 3 gives 103, 4 and 5 fall in or at the end of the
// preedit and give 103 as well, and 6 gives 106 - 2 = 104.
qsizetype SegmentLayouts::fromLayoutPosition(qsizetype segmentStart, int position) const
{
    const qsizetype text = segmentStart + position;
    if (!holdsPreedit(segmentStart) || text <= m_edit.cursor())
        return text;
    // Inside the uncommitted text is at the caret.
    return std::max(m_edit.cursor(), text - m_edit.preedit().size());
}

// Measures upwards from `last`, laying out segments as it goes. `last` counts even if it alone is
// too tall. With a viewport 108 high there is room for 100: segments of 30 add up to 90, a fourth
// would make 120, so the result is last - 2.
qsizetype SegmentLayouts::firstOfPageEndingAt(qsizetype last, qsizetype lowest) const
{
    const qreal room = m_viewport->height() - 2 * kMargin;
    qsizetype first = last;
    qreal used = height(last);
    while (first > lowest) {
        const qreal above = height(first - 1);
        if (used + above > room)
            break;
        used += above;
        --first;
    }
    return first;
}

qsizetype SegmentLayouts::positionAt(qsizetype first, QPointF point) const
{
    // Stays the answer when the walk visits nothing, as when `first` is past the last segment.
    qsizetype position = m_text.size();
    forEachShown(first, [&](const ShownSegment &shown) {
        // Only lower edges are tested, so a point above the text falls to the first segment's
        // first line. The last segment shown takes whatever lies below it, and its last line
        // likewise.
        if (point.y() >= shown.top + shown.height && !shown.last)
            return true;
        const QTextLayout &segmentLayout = shown.layout();
        for (int i = 0; i < segmentLayout.lineCount(); ++i) {
            const QTextLine line = segmentLayout.lineAt(i);
            if (point.y() < shown.top + line.y() + line.height()
                || i + 1 == segmentLayout.lineCount()) {
                position = fromLayoutPosition(shown.start, line.xToCursor(point.x() - kMargin));
                break;
            }
        }
        return false;
    });
    return position;
}

QRectF SegmentLayouts::characterRect(qsizetype first, qsizetype position) const
{
    const qsizetype segment = m_text.segmentAt(position);
    QRectF rect;
    forEachShown(first, [&](const ShownSegment &shown) {
        // Walks on while above the wanted segment and stops once past it. If that segment lies
        // before `first`, the very first visit ends the walk and the rectangle stays empty.
        if (shown.segment != segment)
            return shown.segment < segment;
        const int at = toLayoutPosition(shown.start, position);
        const QTextLine line = shown.layout().lineForTextPosition(at);
        const qreal x = line.cursorToX(at);
        const qreal next
            = at + 1 < line.textStart() + line.textLength() ? line.cursorToX(at + 1) : x + 1;
        // In right-to-left text the next caret stop lies to the left, hence the smaller x and the
        // absolute width. Two stops at the same x still give a width of 1.
        rect = QRectF(kMargin + std::min(x, next), shown.top + line.y(),
                      std::max<qreal>(std::abs(next - x), 1), line.height());
        return false;
    });
    return rect;
}

QRectF SegmentLayouts::cursorRect(qsizetype first) const
{
    const qsizetype segment = m_text.segmentAt(m_edit.cursor());
    QRectF rect;
    forEachShown(first, [&](const ShownSegment &shown) {
        if (shown.segment != segment)
            return shown.segment < segment;
        // toLayoutPosition() would put the caret before the preedit, so the caret's offset inside
        // it is added directly.
        const int at = static_cast<int>(m_edit.cursor() - shown.start) + m_edit.preeditCursor();
        const QTextLine line = shown.layout().lineForTextPosition(at);
        rect = QRectF(kMargin + line.cursorToX(at), shown.top + line.y(), 1, line.height());
        return false;
    });
    return rect;
}

// Inside a segment its layout finds the stop. Layouts know nothing of their neighbours, so the
// segment's edges are handled here: a line break is one step in either mode, and at the text's
// ends the position stays.
qsizetype SegmentLayouts::stepFrom(qsizetype position, QTextLayout::CursorMode mode,
                                   int direction) const
{
    const qsizetype segment = m_text.segmentAt(position);
    const qsizetype start = m_text.segmentStart(segment);
    const QTextLayout &here = layout(segment);
    const int at = toLayoutPosition(start, position);
    if (direction > 0) {
        if (position < m_text.segmentEnd(segment))
            return fromLayoutPosition(start, here.nextCursorPosition(at, mode));
        // Past the line break that ends the segment: a cut segment ends where the next starts.
        return std::min(position + 1, m_text.size());
    }
    if (position > start)
        return fromLayoutPosition(start, here.previousCursorPosition(at, mode));
    if (position == 0 || m_text.at(position - 1) == u'\n')
        return std::max<qsizetype>(position - 1, 0);
    // At a cut: the previous segment's own stops.
    const qsizetype previousStart = m_text.segmentStart(segment - 1);
    const QTextLayout &before = layout(segment - 1);
    return fromLayoutPosition(
        previousStart,
        before.previousCursorPosition(toLayoutPosition(previousStart, position), mode));
}

// The x is taken from the position at each call and not remembered, so passing through a shorter
// line moves the caret's column. All layouts begin at x = 0, so it carries over between segments
// without the margin.
qsizetype SegmentLayouts::positionOnNextLine(qsizetype position, int direction) const
{
    qsizetype segment = m_text.segmentAt(position);
    const qsizetype start = m_text.segmentStart(segment);
    const QTextLayout &here = layout(segment);
    const int at = toLayoutPosition(start, position);
    const QTextLine line = here.lineForTextPosition(at);
    const qreal x = line.cursorToX(at);
    const int target = line.lineNumber() + direction;
    if (target >= 0 && target < here.lineCount())
        return fromLayoutPosition(start, here.lineAt(target).xToCursor(x));

    segment += direction;
    if (segment < 0)
        return 0;
    if (segment >= m_text.segmentCount())
        return m_text.size();
    const QTextLayout &there = layout(segment);
    // Going down enters the next segment at its first visual line, going up enters the previous
    // one at its last.
    const QTextLine nearest = there.lineAt(direction > 0 ? 0 : there.lineCount() - 1);
    return fromLayoutPosition(m_text.segmentStart(segment), nearest.xToCursor(x));
}

qsizetype SegmentLayouts::lineEdge(qsizetype position, bool end) const
{
    const qsizetype segment = m_text.segmentAt(position);
    const qsizetype start = m_text.segmentStart(segment);
    const QTextLine line = layout(segment).lineForTextPosition(toLayoutPosition(start, position));
    if (!end)
        return fromLayoutPosition(start, line.textStart());
    // A wrapped line's end is before the space it wrapped at.
    qsizetype edge = fromLayoutPosition(start, line.textStart() + line.textLength());
    // With `hello world` wrapped after the space, the first line ends at 6, where the second
    // starts; unit 5 is a space, so the edge becomes 5 and the caret stays on the first line. At
    // the segment's end nothing wrapped, and a trailing space is kept.
    if (edge < m_text.segmentEnd(segment) && edge > start && m_text.at(edge - 1) == u' ')
        --edge;
    return edge;
}

qsizetype SegmentLayouts::positionAfter(qsizetype position, CaretMove move) const
{
    switch (move) {
    case CaretMove::NextChar:
        return stepFrom(position, QTextLayout::SkipCharacters, +1);
    case CaretMove::PreviousChar:
        return stepFrom(position, QTextLayout::SkipCharacters, -1);
    case CaretMove::NextWord:
        return stepFrom(position, QTextLayout::SkipWords, +1);
    case CaretMove::PreviousWord:
        return stepFrom(position, QTextLayout::SkipWords, -1);
    case CaretMove::NextLine:
        return positionOnNextLine(position, +1);
    case CaretMove::PreviousLine:
        return positionOnNextLine(position, -1);
    case CaretMove::StartOfLine:
        return lineEdge(position, false);
    case CaretMove::EndOfLine:
        return lineEdge(position, true);
    case CaretMove::StartOfText:
        return 0;
    case CaretMove::EndOfText:
        return m_text.size();
    case CaretMove::NextPage:
    case CaretMove::PreviousPage:
        break;
    }
    return position;
}

QList<QTextLayout::FormatRange> SegmentLayouts::formatsFor(const ShownSegment &shown,
                                                           const QTextCharFormat &selected) const
{
    QList<QTextLayout::FormatRange> formats;
    const qsizetype from = m_edit.selectionStart();
    const qsizetype to = m_edit.selectionEnd();
    const qsizetype end = m_text.segmentEnd(shown.segment);
    // The selection is clipped to the segment: 120 to 300 in a segment from 100 to 150 gives start
    // 20 and length 30. One that begins at the segment's end, at its line break, gives a range of
    // length 0.
    if (from != to && from <= end && to > shown.start) {
        const int first = toLayoutPosition(shown.start, std::max(from, shown.start));
        formats.append({first, toLayoutPosition(shown.start, std::min(to, end)) - first, selected});
    }
    if (shown.segment == m_text.segmentAt(m_edit.cursor())) {
        const int cursorAt = static_cast<int>(m_edit.cursor() - shown.start);
        // Each range is copied, since the stored ones count from the preedit's start and must stay
        // so for the next call.
        for (QTextLayout::FormatRange range : m_preeditFormats) {
            range.start += cursorAt;
            formats.append(range);
        }
    }
    return formats;
}

int SegmentLayouts::cursorLayoutPosition() const
{
    const qsizetype start = m_text.segmentStart(m_text.segmentAt(m_edit.cursor()));
    return static_cast<int>(m_edit.cursor() - start) + m_edit.preeditCursor();
}

std::pair<qsizetype, qsizetype> SegmentLayouts::wordAt(qsizetype position) const
{
    // From the word step back to the word step on, less the spaces the step passes over.
    const qsizetype segment = m_text.segmentAt(position);
    const qsizetype start = m_text.segmentStart(segment);
    const qsizetype end = m_text.segmentEnd(segment);
    const QTextLayout &here = layout(segment);
    // Stepping back from one unit further on keeps a position at a word's start in its own word.
    // In `foo bar`, position 4 steps back from 5 to 4 and on to 7, giving {4, 7}; stepping back
    // from 4 would reach `foo`.
    const qsizetype inside = std::min(position + 1, end);
    const qsizetype from = position < end
        ? fromLayoutPosition(
            start,
            here.previousCursorPosition(toLayoutPosition(start, inside), QTextLayout::SkipWords))
        : position;
    qsizetype to = fromLayoutPosition(
        start, here.nextCursorPosition(toLayoutPosition(start, from), QTextLayout::SkipWords));
    to = std::min(to, end);
    // Position 1 in `foo bar` gives 0 and 4, trimmed to {0, 3}. At least one unit is left, so a
    // run of spaces does not shrink to nothing; at the segment's end the pair is empty from the
    // start.
    while (to > from + 1 && m_text.at(to - 1).isSpace())
        --to;
    return {from, to};
}

} // namespace comframe
