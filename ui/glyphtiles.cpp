// SPDX-License-Identifier: MIT
#include "ui/glyphtiles.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace comframe {

namespace {

// Room around a glyph's outline in its tile, for what hinting and antialiasing add.
constexpr int kPadding = 2;
// Tiles kept before all are dropped: a few fonts' worth of scripts with many glyphs.
constexpr qsizetype kTilesKept = 16384;
// Tiles found by index, by glyph and phase: Latin, Greek and Cyrillic glyphs of most fonts at a
// few phases, for 128 KB of pointers at most.
constexpr std::size_t kIndexedTiles = 16384;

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

// floor() for the pixel arithmetic of every glyph drawn, without a call into the maths library.
qint64 floorToInt(qreal value)
{
    const auto truncated = static_cast<qint64>(value);
    return truncated > value ? truncated - 1 : truncated;
}

// A row of a glyph's pixels, a few dozen bytes: up to 32 as two fixed-size copies that may
// overlap, which the compiler makes a pair of loads and stores rather than a call.
void copyRow(uchar *to, const uchar *from, std::size_t bytes)
{
    if (bytes >= 16 && bytes <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + bytes - 16, from + bytes - 16, 16);
    } else if (bytes >= 8 && bytes < 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + bytes - 8, from + bytes - 8, 8);
    } else if (bytes == 4) {
        std::memcpy(to, from, 4);
    } else {
        std::memcpy(to, from, bytes);
    }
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
    FontTiles &made = m_fonts.emplace_back();
    made.font = font;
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
        made.phase[fraction] = static_cast<quint8>(same ? made.phase[fraction - 1] : made.phases++);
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
    made.width = inked.width();
    made.height = inked.height();
    return made;
}

const GlyphTiles::Tile &GlyphTiles::tile(FontTiles &fontTiles, quint32 glyph, int fraction)
{
    const quint64 key = quint64(glyph) * quint64(fontTiles.phases) + fontTiles.phase[fraction];
    if (key < kIndexedTiles) {
        if (key >= fontTiles.byGlyph.size())
            fontTiles.byGlyph.resize(key + 1);
        const Tile *&found = fontTiles.byGlyph[key];
        if (!found)
            found = &keep(fontTiles, glyph, fraction);
        return *found;
    }
    if (const auto known = fontTiles.others.constFind(key); known != fontTiles.others.cend())
        return **known;
    const Tile &made = keep(fontTiles, glyph, fraction);
    fontTiles.others.insert(key, &made);
    return made;
}

const GlyphTiles::Tile &GlyphTiles::keep(FontTiles &fontTiles, quint32 glyph, int fraction)
{
    ++m_tileCount;
    return *fontTiles.kept.emplace_back(
        std::make_unique<Tile>(makeTile(fontTiles.font, glyph, fontTiles.drawnAs[fraction])));
}

void GlyphTiles::beginPaint(const QPainter &painter, const QBrush &under)
{
    m_under.reset();
    m_inkBottom = std::numeric_limits<int>::min();
    // Copied pixels are the blend's only when they are the target's own: an image of 32 bits
    // a pixel, which a widget's backing store is.
    const QImage *target = targetImage(painter);
    if (target && under.style() == Qt::SolidPattern && under.isOpaque())
        m_under = Under {under.color().rgba(), target->format()};
}

QImage *GlyphTiles::targetImage(const QPainter &painter)
{
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    const bool thirtyTwoBits = image->format() == QImage::Format_RGB32
        || image->format() == QImage::Format_ARGB32_Premultiplied;
    return thirtyTwoBits ? image : nullptr;
}

void GlyphTiles::makeOpaque(const Tile &glyphTile, const Under &under)
{
    if (glyphTile.opaqueBits && glyphTile.opaqueUnder == under)
        return;
    // Blended once over the colour, in the target's format, by the very function that would
    // blend it in place.
    QImage made(glyphTile.image.size(), under.format);
    made.fill(under.color);
    {
        QPainter painter(&made);
        painter.drawImage(0, 0, glyphTile.image);
    }
    made.reinterpretAsFormat(QImage::Format_RGB32);
    glyphTile.opaque = std::move(made);
    glyphTile.opaqueUnder = under;
    // Rows of 32-bit pixels are never padded.
    glyphTile.opaqueBits = std::as_const(glyphTile.opaque).constBits();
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
    // Copies go straight into the pixels where the painter paints an image by itself.
    const std::optional<RasterTarget> target = m_under ? rasterTarget(painter) : std::nullopt;
    // What this run has inked so far, as edges; those before it inked nothing from m_inkBottom
    // down. Kept in plain integers: this loop runs for every glyph drawn.
    int inkedLeft = std::numeric_limits<int>::max();
    int inkedRight = std::numeric_limits<int>::min();
    int inkedTop = std::numeric_limits<int>::max();
    int inkedBottom = std::numeric_limits<int>::min();
    int inkBottom = m_inkBottom;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        // In 64ths, as Qt places glyphs: the whole pixel and the fraction of the pen's x, and
        // its y rounded to the nearest pixel.
        const QPointF at = origin + positions.at(i);
        const qint64 x = floorToInt(at.x() * kFractions + 0.5);
        const qint64 whole = x >> kFractionBits;
        const int fraction = static_cast<int>(x - whole * kFractions);
        const Tile &glyphTile = tile(fontTiles, glyphs.at(i), fraction);
        if (glyphTile.width == 0)
            continue;
        const int left = static_cast<int>(whole) + glyphTile.offset.x();
        const int top = static_cast<int>(floorToInt(at.y() + 0.5)) + glyphTile.offset.y();
        const int right = left + glyphTile.width;
        const int bottom = top + glyphTile.height;
        const bool touchesInked
            = left < inkedRight && inkedLeft < right && top < inkedBottom && inkedTop < bottom;
        // Where no text has been drawn yet, the pixels are the colour under it: the glyph
        // blended over that colour is copied, four bytes a pixel, rather than blended.
        if (m_under && top >= m_inkBottom && !touchesInked) {
            makeOpaque(glyphTile, *m_under);
            if (target)
                copy(*target, QPoint(left, top) + target->offset, glyphTile);
            else
                painter.drawImage(QPoint(left, top), glyphTile.opaque);
        } else {
            painter.drawImage(QPoint(left, top), glyphTile.image);
        }
        inkedLeft = std::min(inkedLeft, left);
        inkedRight = std::max(inkedRight, right);
        inkedTop = std::min(inkedTop, top);
        inkedBottom = std::max(inkedBottom, bottom);
        inkBottom = std::max(inkBottom, bottom);
    }
    m_inkBottom = inkBottom;
}

std::optional<GlyphTiles::RasterTarget> GlyphTiles::rasterTarget(QPainter &painter)
{
    // Only where Qt's raster engine would copy the same way: an image of 32-bit pixels, a
    // whole-pixel shift, no clip of the painter's own; within the clip that a widget's paint
    // event sets (the system clip) and the device painted on.
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping()
        || !painter.device())
        return std::nullopt;
    QImage *image = targetImage(painter);
    if (!image)
        return std::nullopt;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx())
        || transform.dy() != std::floor(transform.dy()))
        return std::nullopt;
    const QPoint offset(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    const QRect painted
        = QRect(offset, QSize(painter.device()->width(), painter.device()->height()))
        & image->rect();
    const QRegion systemClip = engine->systemClip();
    const QRegion allowed = systemClip.isEmpty() ? QRegion(painted) : systemClip & painted;
    RasterTarget target {
        // Written through the painter's own pixels: the engine detached them when it began.
        const_cast<uchar *>(std::as_const(*image).constBits()),
        image->bytesPerLine(),
        offset,
        {}};
    for (const QRect &rect : allowed)
        target.clip.append(rect);
    return target;
}

void GlyphTiles::copy(const RasterTarget &target, QPoint at, const Tile &opaque)
{
    const auto rowBytes = qsizetype(opaque.width) * qsizetype(sizeof(QRgb));
    for (const QRect &allowed : target.clip) {
        const int left = std::max(at.x(), allowed.left());
        const int right = std::min(at.x() + opaque.width, allowed.left() + allowed.width());
        const int top = std::max(at.y(), allowed.top());
        const int bottom = std::min(at.y() + opaque.height, allowed.top() + allowed.height());
        if (left >= right)
            continue;
        const auto bytes = static_cast<std::size_t>(right - left) * sizeof(QRgb);
        for (int y = top; y < bottom; ++y) {
            copyRow(target.pixels + y * target.stride + left * qsizetype(sizeof(QRgb)),
                    opaque.opaqueBits + (y - at.y()) * rowBytes
                        + (left - at.x()) * qsizetype(sizeof(QRgb)),
                    bytes);
        }
    }
}

} // namespace comframe
