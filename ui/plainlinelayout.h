// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

class QPaintDevice;

namespace comframe {

/// Lays out a line of printable ASCII that fits its width, glyph for glyph where QTextLayout
/// would put it in the same font, without Qt's itemizing, line breaking and shaping: a receive
/// box lays out every segment that arrives, and most are such lines.
///
/// What Qt does with these characters is learned from Qt once per font: each character's glyph,
/// and the step from each character to each next one (its advance and the pair's kerning). The
/// learning then checks itself against Qt on other text; a font where any position differs is
/// not laid out here at all, and neither is any other text, nor a line that may need wrapping.
class PlainLineLayout
{
public:
    /// Lays out in the font, with the style strategy of the QTextLayout it stands in for, on
    /// the device the layouts are made for, which must outlive this.
    PlainLineLayout(const QFont &font, const QPaintDevice *device);
    ~PlainLineLayout();

    PlainLineLayout(const PlainLineLayout &) = delete;
    PlainLineLayout &operator=(const PlainLineLayout &) = delete;

    /// The glyphs of the text as one line at (0, 0) in a QTextLayout whose lines are `width`
    /// wide and left-to-right, as QTextLine::glyphRuns() gives them; nothing when the text is
    /// not all printable ASCII, Qt would wrap it or may, or the font is not one laid out here.
    std::optional<QGlyphRun> layOut(QStringView text, qreal width) const;
    /// The height of each line layOut() lays out, as QTextLine::height() gives it.
    qreal lineHeight() const;

private:
    struct Learned;
    const Learned &learned() const;
    std::unique_ptr<Learned> learnFromQt() const;
    /// Each character's glyph; the characters the font itself draws, by index from space.
    std::vector<int> learnGlyphs(Learned &known) const;
    /// The steps between those characters; false when Qt places them otherwise.
    bool learnSteps(Learned &known, const std::vector<int> &plainCharacters) const;
    /// What a line ending in each of them needs beyond its pen position.
    void learnWidths(Learned &known, const std::vector<int> &plainCharacters) const;

    QFont m_font;
    const QPaintDevice *m_device;
    // Made on first use: the boxes of a window that receives nothing never pay for it.
    mutable std::unique_ptr<const Learned> m_learned;
};

} // namespace comframe
