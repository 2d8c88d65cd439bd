// SPDX-License-Identifier: MIT
#include "ui/glyphtiles.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLine>

#include <cmath>
#include <utility>

namespace comframe {

namespace {

// Room around a glyph's outline in its tile, for what hinting and antialiasing add.
constexpr int kPadding = 2;
// Tiles kept before all are dropped: a few fonts' worth of scripts with many glyphs.
constexpr qsizetype kTilesKept = 16384;

// Whether the font is drawn in shades of grey, with no colour fringes: what a transparent
// tile can hold. Asked of the pixels themselves, so that it holds whatever the platform's
// font settings are.
bool drawnInGrey(const QFont &font)
{
    QImage sample(64, 32, QImage::Format_RGB32);
    sample.fill(Qt::white);
    {
        QPainter painter(&sample);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(2.3, 22), QStringLiteral("0Ag/"));
    }
    for (int y = 0; y < sample.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(sample.constScanLine(y));
        for (int x = 0; x < sample.width(); ++x) {
            if (qRed(line[x]) != qGreen(line[x]) || qGreen(line[x]) != qBlue(line[x]))
                return false;
        }
    }
    return true;
}

} // namespace

bool GlyphTiles::canDraw(const QPainter &painter, const QFont &font)
{
    if (!m_greyFont || m_greyFont->first != font)
        m_greyFont.emplace(font, drawnInGrey(font));
    // Tiles are drawn at one pixel a pixel, placed by translation only, over what is there.
    const QPaintDevice *device = painter.device();
    return m_greyFont->second && device && device->devicePixelRatioF() == 1.0
        && painter.transform().type() <= QTransform::TxTranslate && painter.opacity() == 1.0
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

void GlyphTiles::clear()
{
    m_fonts.clear();
    m_tileCount = 0;
}

GlyphTiles::FontTiles &GlyphTiles::tilesFor(const QRawFont &font)
{
    for (FontTiles &fontTiles : m_fonts) {
        if (fontTiles.font == font)
            return fontTiles;
    }
    FontTiles &made = m_fonts.emplace_back(FontTiles {font, {}, {}});
    // Which fractions Qt draws alike, from glyphs with upright stems, which a shift of any part
    // of a pixel changes; drawn at every fraction, consecutive fractions drawn the same by
    // every probe are one.
    QList<quint32> probes = font.glyphIndexesForString(QStringLiteral("l|I"));
    probes.removeAll(0);
    std::vector<QImage> drawnBefore;
    for (int fraction = 0; fraction < kFractions; ++fraction) {
        std::vector<QImage> drawn;
        for (const quint32 probe : std::as_const(probes))
            drawn.push_back(makeTile(font, probe, fraction).image);
        const bool same = fraction > 0 && !probes.isEmpty() && drawn == drawnBefore;
        made.drawnAs[fraction] = static_cast<quint8>(same ? made.drawnAs[fraction - 1] : fraction);
        drawnBefore = std::move(drawn);
    }
    return made;
}

GlyphTiles::Tile GlyphTiles::makeTile(const QRawFont &font, quint32 glyph, int fraction) const
{
    Tile made;
    const QRectF outline = font.boundingRect(glyph);
    if (outline.isEmpty())
        return made;
    const int left = static_cast<int>(std::floor(outline.left())) - kPadding;
    const int top = static_cast<int>(std::floor(outline.top())) - kPadding;
    const int right = static_cast<int>(std::ceil(outline.right())) + kPadding + 1;
    const int bottom = static_cast<int>(std::ceil(outline.bottom())) + kPadding;
    QImage image(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes({glyph});
        // The pen at a whole pixel plus the fraction: Qt picks the same rendering of the glyph
        // as it does in place.
        run.setPositions({QPointF(-left + qreal(fraction) / kFractions, -top)});
        QPainter painter(&image);
        painter.setPen(m_color);
        painter.drawGlyphRun(QPointF(), run);
    }
    // Only the pixels drawn are kept: copying the padding would cost as much as the glyph.
    QRect inked;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != 0)
                inked |= QRect(x, y, 1, 1);
        }
    }
    if (inked.isEmpty())
        return made;
    made.image = image.copy(inked);
    made.offset = QPoint(left, top) + inked.topLeft();
    return made;
}

const GlyphTiles::Tile &GlyphTiles::tile(FontTiles &fontTiles, quint32 glyph, int fraction)
{
    const int drawnAs = fontTiles.drawnAs[fraction];
    const quint64 key = quint64(glyph) * kFractions + quint64(drawnAs);
    if (const auto found = fontTiles.tiles.constFind(key); found != fontTiles.tiles.cend())
        return *found;
    ++m_tileCount;
    return *fontTiles.tiles.insert(key, makeTile(fontTiles.font, glyph, drawnAs));
}

void GlyphTiles::drawLine(QPainter &painter, const QTextLine &line, QPointF origin)
{
    const QList<QGlyphRun> runs = line.glyphRuns();
    for (const QGlyphRun &run : runs)
        drawRun(painter, run, origin);
}

void GlyphTiles::drawRun(QPainter &painter, const QGlyphRun &run, QPointF origin)
{
    const QColor color = painter.pen().color();
    if (color != m_color || m_tileCount > kTilesKept) {
        clear();
        m_color = color;
    }
    FontTiles &fontTiles = tilesFor(run.rawFont());
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        // In 64ths, as Qt places glyphs: the whole pixel and the fraction of the pen's x, and
        // its y rounded to the nearest pixel.
        const QPointF at = origin + positions.at(i);
        const auto x = static_cast<qint64>(std::floor(at.x() * kFractions + 0.5));
        const auto whole = static_cast<qint64>(std::floor(double(x) / kFractions));
        const int fraction = static_cast<int>(x - whole * kFractions);
        const Tile &glyphTile = tile(fontTiles, glyphs.at(i), fraction);
        if (glyphTile.image.isNull())
            continue;
        const QPoint pen(static_cast<int>(whole), static_cast<int>(std::floor(at.y() + 0.5)));
        painter.drawImage(pen + glyphTile.offset, glyphTile.image);
    }
}

} // namespace comframe
