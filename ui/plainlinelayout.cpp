// SPDX-License-Identifier: MIT
#include "ui/plainlinelayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace comframe {

namespace {

// The printable ASCII characters, from space to tilde.
constexpr char16_t kFirst = u' ';
constexpr char16_t kLast = u'~';
constexpr int kCount = kLast - kFirst + 1;
// 64ths of a pixel: Qt places glyphs at whole 64ths.
constexpr int kFractions = 64;
// Characters in one learning layout: long enough to be few, short enough that Qt lays each out
// as one run, as it does a segment.
constexpr std::size_t kPieceLength = 400;
// Width of the lines the learning lays out on: none of them wraps.
constexpr qreal kUnbounded = 1e6;

struct OneLine
{
    QList<QGlyphRun> runs;
    int lineCount = 0;
    qreal height = 0;
    qreal naturalWidth = 0;
};

// The text laid out as the receive boxes lay out a segment, on one line `width` wide.
OneLine layOutWithQt(const QString &text, const QFont &font, const QPaintDevice *device,
                     qreal width)
{
    QTextLayout layout(text, font, const_cast<QPaintDevice *>(device));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    OneLine laidOut;
    laidOut.lineCount = layout.lineCount();
    if (laidOut.lineCount == 1) {
        laidOut.runs = layout.lineAt(0).glyphRuns();
        laidOut.height = layout.lineAt(0).height();
        laidOut.naturalWidth = layout.lineAt(0).naturalTextWidth();
    }
    return laidOut;
}

// An x position in 64ths, if it is a whole number of them.
std::optional<qint64> in64ths(qreal x)
{
    const qreal scaled = x * kFractions;
    if (scaled != std::round(scaled) || std::abs(scaled) > 1e12)
        return std::nullopt;
    return static_cast<qint64>(scaled);
}

// A sequence of the indexes 0 to count - 1 in which every ordered pair, a letter after itself
// included, follows once: the words of one or two letters in order, joined (a de Bruijn
// sequence), and its first letter again at the end, as the sequence is a cycle.
std::vector<int> everyPairOnce(int count)
{
    std::vector<int> sequence;
    for (int first = 0; first < count; ++first) {
        sequence.push_back(first);
        for (int second = first + 1; second < count; ++second) {
            sequence.push_back(first);
            sequence.push_back(second);
        }
    }
    if (count > 0)
        sequence.push_back(0);
    return sequence;
}

} // namespace

struct PlainLineLayout::Learned
{
    bool usable = false;
    QRawFont font;
    qreal baseline = 0;
    qreal lineHeight = 0;
    // What a line may need beyond its last glyph's advance without Qt wrapping it: the
    // furthest a glyph reaches past its advance, and a pixel for rounding.
    qreal slack = 0;
    std::array<bool, kCount> plain {};
    std::array<quint32, kCount> glyph {};
    // At least each character's advance alone, in 64ths: its width as a line's last.
    std::array<qint32, kCount> advance {};
    // From a character's pen position to the next one's, by [character][next], in 64ths.
    std::vector<qint32> step;

    // The glyphs of the text and their positions, as layOut() places them; where the last
    // glyph's advance ends, in 64ths; nothing when the text holds a character not laid out here.
    std::optional<qint64> place(QStringView text, QList<quint32> &glyphs,
                                QList<QPointF> &positions) const;
    // Whether Qt lays the text out on one line in this font as place() does.
    bool matchesQt(const QString &text, const QFont &qtFont, const QPaintDevice *device) const;
};

std::optional<qint64> PlainLineLayout::Learned::place(QStringView text, QList<quint32> &glyphs,
                                                      QList<QPointF> &positions) const
{
    glyphs.resize(text.size());
    positions.resize(text.size());
    // Written through plain pointers: a list's index operator checks for sharing each time.
    quint32 *glyphOut = glyphs.data();
    QPointF *positionOut = positions.data();
    qint64 x = 0;
    std::size_t previous = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t code = text[i].unicode();
        if (code < kFirst || code > kLast || !plain[code - kFirst])
            return std::nullopt;
        const std::size_t character = code - kFirst;
        if (i > 0)
            x += step[previous * kCount + character];
        glyphOut[i] = glyph[character];
        positionOut[i] = QPointF(qreal(x) / kFractions, baseline);
        previous = character;
    }
    return x + advance[previous];
}

bool PlainLineLayout::Learned::matchesQt(const QString &text, const QFont &qtFont,
                                         const QPaintDevice *device) const
{
    QList<quint32> glyphs;
    QList<QPointF> positions;
    if (!place(text, glyphs, positions))
        return false;
    const OneLine byQt = layOutWithQt(text, qtFont, device, kUnbounded);
    return byQt.lineCount == 1 && byQt.height == lineHeight && byQt.runs.size() == 1
        && byQt.runs.front().rawFont() == font && byQt.runs.front().glyphIndexes() == glyphs
        && byQt.runs.front().positions() == positions;
}

PlainLineLayout::PlainLineLayout(const QFont &font, const QPaintDevice *device)
    : m_font(font)
    , m_device(device)
{ }

PlainLineLayout::~PlainLineLayout() = default;

qreal PlainLineLayout::lineHeight() const
{
    return learned().lineHeight;
}

std::optional<QGlyphRun> PlainLineLayout::layOut(QStringView text, qreal width) const
{
    const Learned &known = learned();
    if (!known.usable || text.isEmpty())
        return std::nullopt;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    const std::optional<qint64> end = known.place(text, glyphs, positions);
    if (!end || qreal(*end) / kFractions + known.slack > width)
        return std::nullopt;
    QGlyphRun run;
    run.setRawFont(known.font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    return run;
}

const PlainLineLayout::Learned &PlainLineLayout::learned() const
{
    if (!m_learned)
        m_learned = learnFromQt();
    return *m_learned;
}

std::unique_ptr<PlainLineLayout::Learned> PlainLineLayout::learnFromQt() const
{
    auto known = std::make_unique<Learned>();
    // Right-to-left paragraphs put a line's glyphs elsewhere; not learned here.
    if (!QGuiApplication::isLeftToRight())
        return known;
    const std::vector<int> plainCharacters = learnGlyphs(*known);
    if (plainCharacters.empty() || !learnSteps(*known, plainCharacters))
        return known;
    learnWidths(*known, plainCharacters);

    // What was learned holds only if Qt places each glyph by the steps alone: checked on text
    // in another order.
    std::mt19937 random(9600);
    std::uniform_int_distribution<std::size_t> pick(0, plainCharacters.size() - 1);
    QString shuffled;
    for (int i = 0; i < 600; ++i)
        shuffled += QChar(char16_t(kFirst + plainCharacters[pick(random)]));
    known->usable = known->matchesQt(shuffled, m_font, m_device);
    return known;
}

std::vector<int> PlainLineLayout::learnGlyphs(Learned &known) const
{
    // Which characters the font itself draws, and with which glyph: those drawn by a fallback
    // font are left to Qt.
    QString all;
    for (char16_t code = kFirst; code <= kLast; ++code)
        all += QChar(code);
    const OneLine allOnce = layOutWithQt(all, m_font, m_device, kUnbounded);
    std::vector<std::pair<QRawFont, quint32>> drawnWith;
    for (const QGlyphRun &run : allOnce.runs) {
        for (const quint32 glyph : run.glyphIndexes())
            drawnWith.emplace_back(run.rawFont(), glyph);
    }
    if (allOnce.lineCount != 1 || drawnWith.size() != std::size_t(kCount))
        return {};
    known.font = drawnWith[u'0' - kFirst].first;
    std::vector<int> plainCharacters;
    for (int character = 0; character < kCount; ++character) {
        const auto index = static_cast<std::size_t>(character);
        const auto &[font, glyph] = drawnWith[index];
        known.plain[index] = font == known.font && glyph != 0;
        known.glyph[index] = glyph;
        if (known.plain[index])
            plainCharacters.push_back(character);
    }
    return plainCharacters;
}

bool PlainLineLayout::learnSteps(Learned &known, const std::vector<int> &plainCharacters) const
{
    // Every step, from layouts of text in which every pair of those characters follows once,
    // in pieces that overlap by a character.
    known.step.assign(std::size_t(kCount) * kCount, 0);
    const std::vector<int> pairs = everyPairOnce(static_cast<int>(plainCharacters.size()));
    for (std::size_t from = 0; from + 1 < pairs.size(); from += kPieceLength - 1) {
        const std::size_t to = std::min(pairs.size(), from + kPieceLength);
        QString piece;
        for (std::size_t i = from; i < to; ++i)
            piece += QChar(char16_t(kFirst + plainCharacters[static_cast<std::size_t>(pairs[i])]));
        const OneLine byQt = layOutWithQt(piece, m_font, m_device, kUnbounded);
        if (byQt.lineCount != 1 || byQt.runs.size() != 1
            || byQt.runs.front().rawFont() != known.font)
            return false;
        const QList<QPointF> positions = byQt.runs.front().positions();
        if (positions.size() != piece.size())
            return false;
        if (from == 0) {
            known.baseline = positions.front().y();
            known.lineHeight = byQt.height;
        }
        if (byQt.height != known.lineHeight || positions.front() != QPointF(0, known.baseline))
            return false;
        for (qsizetype i = 0; i + 1 < positions.size(); ++i) {
            const std::optional<qint64> here = in64ths(positions[i].x());
            const std::optional<qint64> next = in64ths(positions[i + 1].x());
            if (!here || !next || positions[i + 1].y() != known.baseline)
                return false;
            const int character = piece[i].unicode() - kFirst;
            const int following = piece[i + 1].unicode() - kFirst;
            const auto step = static_cast<qint32>(*next - *here);
            known.step[static_cast<std::size_t>(character * kCount + following)] = step;
            qint32 &advance = known.advance[static_cast<std::size_t>(character)];
            advance = std::max(advance, step);
        }
    }
    return true;
}

void PlainLineLayout::learnWidths(Learned &known, const std::vector<int> &plainCharacters) const
{
    // A character's advance alone, which Qt gives as the width of a line of it, bounds what it
    // needs as the last; so does its largest step to another, which covers a space.
    const QFontMetricsF metrics(m_font, const_cast<QPaintDevice *>(m_device));
    qreal overhang = 0;
    for (const int character : plainCharacters) {
        const QChar code(char16_t(kFirst + character));
        const OneLine alone = layOutWithQt(QString(code), m_font, m_device, kUnbounded);
        const auto width = static_cast<qint32>(std::ceil(alone.naturalWidth * kFractions));
        qint32 &advance = known.advance[static_cast<std::size_t>(character)];
        advance = std::max(advance, width);
        overhang = std::max(overhang, -metrics.rightBearing(code));
    }
    known.slack = overhang + 1;
}

} // namespace comframe
