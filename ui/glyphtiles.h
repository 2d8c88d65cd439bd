// SPDX-License-Identifier: MIT
#pragma once

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QVarLengthArray>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QGlyphRun;
class QPainter;
class QPointF;
class QTextLine;

namespace comframe {

/// Draws laid-out lines of text as Qt does, faster: each glyph, at each fraction of a pixel it
/// is placed at, is drawn once by Qt into a small transparent image, and from then on that
/// image is copied into place.
///
/// Qt blends a glyph's coverage into the target pixel by pixel, which is most of the time a
/// receive box spends on text that keeps arriving; copying a premultiplied image is several
/// times cheaper and gives the same pixels where the text is drawn in shades of grey. Where the
/// font is drawn with colour fringes (subpixel rendering), a transparent image cannot hold
/// them, and lines are drawn by Qt as before. In a paint over a plain background (see
/// beginPaint()), a glyph that no other text touches is copied already blended over it, a row
/// of bytes at a time.
class GlyphTiles
{
public:
    /// Whether lines in this font, in this painter's pen, can be drawn from tiles.
    bool canDraw(const QPainter &painter, const QFont &font);
    /// Draws the line, laid out in its layout at `origin`, as QTextLine::draw would with the
    /// painter's pen and no formats. The origin is in whole 64ths of a pixel, as layout
    /// positions and heights are.
    void drawLine(QPainter &painter, const QTextLine &line, QPointF origin);
    /// Draws glyphs placed as in a line's glyph runs, at `origin` as drawLine() does.
    void drawRun(QPainter &painter, const QGlyphRun &run, QPointF origin);
    /// Forgets every tile: the font or the colour changed.
    void clear();

    /// Starts a paint in which everything the painter may draw on is `under` (a widget's
    /// background, filled by Qt) until text is drawn: a glyph whose pixels no text drawn before
    /// it in this paint touches is copied with that colour under it, not blended. Until the
    /// next beginPaint() or drawnOver(), everything drawn must go through these tiles.
    void beginPaint(const QPainter &painter, const QBrush &under);
    /// Something else was drawn: glyphs are blended until the next beginPaint().
    void drawnOver() { m_under.reset(); }

private:
    /// In a paint begun over a plain colour: that colour, and the target's format.
    struct Under
    {
        QRgb color = 0;
        QImage::Format format = QImage::Format_Invalid;

        bool operator==(const Under &other) const = default;
    };
    struct Tile
    {
        QImage image;
        /// From the glyph's whole-pixel pen position to the image's top left corner.
        QPoint offset;
        /// The image's size, kept beside it: read for every glyph drawn, where the image's own
        /// would be a visit to memory of its own.
        int width = 0;
        int height = 0;
        /// The image blended over a colour, opaque, made when first asked for; what under; and
        /// its pixels, rows of `width` pixels without padding.
        mutable QImage opaque;
        mutable Under opaqueUnder;
        mutable const uchar *opaqueBits = nullptr;
    };
    /// 64ths of a pixel.
    static constexpr int kFractionBits = 6;
    static constexpr int kFractions = 1 << kFractionBits;

    struct FontTiles
    {
        QRawFont font;
        /// For each fraction of a pixel a glyph may be placed at, the lowest fraction that
        /// Qt draws the same way: it draws at a few fractions only.
        std::array<quint8, kFractions> drawnAs;
        /// For each fraction, which of those few it is drawn as, counted from 0; and how many.
        std::array<quint8, kFractions> phase;
        int phases = 0;
        /// The tiles, each where it was made: what finds them points at them.
        std::vector<std::unique_ptr<Tile>> kept;
        /// By glyph and phase, for the glyphs a line of text mostly holds: a glyph drawn is
        /// found by an index, not a hash. Null where none was made yet.
        std::vector<const Tile *> byGlyph;
        /// The others, by the same key: glyph and phase.
        QHash<quint64, const Tile *> others;
    };

    /// A painter's pixels as its raster engine paints them: the image, where the painter's
    /// origin is in it, and what may be painted there.
    struct RasterTarget
    {
        uchar *pixels;
        qsizetype stride;
        QPoint offset;
        /// The rectangles that may be painted, in the image's coordinates.
        QVarLengthArray<QRect, 4> clip;
    };
    /// The image of 32-bit pixels the painter's engine paints on, if it paints on one.
    static QImage *targetImage(const QPainter &painter);
    static std::optional<RasterTarget> rasterTarget(QPainter &painter);
    static void copy(const RasterTarget &target, QPoint at, const Tile &opaque);

    const Tile &tile(FontTiles &fontTiles, quint32 glyph, int fraction);
    /// Makes a tile and keeps it.
    const Tile &keep(FontTiles &fontTiles, quint32 glyph, int fraction);
    /// Makes the tile's opaque pixels over `under`, unless they are made already.
    static void makeOpaque(const Tile &glyphTile, const Under &under);
    Tile makeTile(const QRawFont &font, quint32 glyph, int fraction) const;
    FontTiles &tilesFor(const QRawFont &font);

    QColor m_color;
    std::optional<Under> m_under;
    /// Below the text drawn in this paint so far, in the painter's coordinates.
    int m_inkBottom = 0;
    /// Each font's tiles stay where they were made: a deque adds a font in place.
    std::deque<FontTiles> m_fonts;
    qsizetype m_tileCount = 0;
    /// The font last asked about in canDraw, and whether it is drawn in grey.
    std::optional<std::pair<QFont, bool>> m_greyFont;
};

} // namespace comframe
