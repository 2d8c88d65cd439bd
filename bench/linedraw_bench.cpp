// SPDX-License-Identifier: MIT
// One line of a receive box drawn as Qt draws it and from glyph tiles, in the window's font: a
// decimal box's line of 18 numbers and a raw box's 16 characters.
#include "ui/glyphtiles.h"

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

void lineDraw(benchmark::State &state)
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::PreferNoShaping);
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
