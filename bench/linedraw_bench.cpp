// SPDX-License-Identifier: MIT
// One line of a receive box laid out by Qt and as a plain line, and drawn as Qt draws it and
// from glyph tiles, in the window's font: a decimal box's line of 18 numbers and a raw box's 16
// characters.
#include "ui/glyphtiles.h"
#include "ui/plainlinelayout.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

namespace comframe {
namespace {

QString lineOf(int texts)
{
    if (texts == 0) {
        QString decimal;
        for (int i = 0; i < 18; ++i)
            decimal += QString::number(i * 37 % 256) + u' ';
        return decimal;
    }
    return QStringLiteral("T=23.5C;OK 0x1F");
}

QFont receivedTextFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

void lineLayout(benchmark::State &state)
{
    const QFont font = receivedTextFont();
    const QString text = lineOf(static_cast<int>(state.range(0)));
    QImage box(481, 305, QImage::Format_RGB32);
    const PlainLineLayout plain(font, &box);
    if (state.range(1) != 0 && !plain.layOut(text, 473)) {
        state.SkipWithError("the line is not laid out as plain text here");
        return;
    }
    for (auto _ : state) {
        if (state.range(1) != 0) {
            benchmark::DoNotOptimize(plain.layOut(text, 473));
            continue;
        }
        // As a receive box lays out a segment with Qt, and reads the glyphs to draw.
        QTextLayout layout(text, font, &box);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(473);
        layout.endLayout();
        benchmark::DoNotOptimize(line.glyphRuns());
    }
}

BENCHMARK(lineLayout)
    ->Name("window/linelayout")
    ->ArgNames({"raw", "plain"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

void lineDraw(benchmark::State &state)
{
    const QFont font = receivedTextFont();
    QTextLayout layout(lineOf(static_cast<int>(state.range(0))), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(473);
    layout.endLayout();

    QImage box(481, 305, QImage::Format_RGB32);
    box.fill(Qt::white);
    QPainter painter(&box);
    painter.setPen(Qt::black);
    const bool tiled = state.range(1) != 0;
    GlyphTiles tiles;
    if (tiled && !tiles.canDraw(painter, font)) {
        state.SkipWithError("the font is drawn with colour fringes here");
        return;
    }
    int row = 0;
    for (auto _ : state) {
        const QPointF origin(4, 4 + (row++ % 21) * 14);
        if (tiled)
            tiles.drawLine(painter, line, origin);
        else
            layout.draw(&painter, origin);
    }
}

BENCHMARK(lineDraw)
    ->Name("window/linedraw")
    ->ArgNames({"raw", "tiles"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace comframe
