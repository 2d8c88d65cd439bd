// SPDX-License-Identifier: MIT
// Lines drawn from glyph tiles against the same lines drawn by Qt: the pixels must agree for
// every script a device's text may hold, at any fraction of a pixel, in any pen.
#include "ui/glyphtiles.h"

#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QWidget>

namespace comframe {

namespace {

struct Drawn
{
    QImage byQt;
    QImage byTiles;
};

// The text laid out as a receive box lays out a segment, wrapped to 230 pixels, each line
// `spacing` times its height below the one before.
void layOut(QTextLayout &layout, qreal spacing = 1)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(230);
        line.setPosition(QPointF(0, y));
        y += std::round(line.height() * spacing);
    }
    layout.endLayout();
}

QImage drawnByQt(const QTextLayout &layout, QColor pen, QPointF origin)
{
    QImage drawn(260, 200, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    painter.setPen(pen);
    layout.draw(&painter, origin);
    return drawn;
}

// Lays the text out and draws every line at `origin` both ways, the tiles drawing the same
// lines a second time so that tiles made earlier are used as well.
Drawn drawBothWays(const QString &text, const QFont &font, QColor pen, QPointF origin,
                   GlyphTiles &tiles)
{
    QTextLayout layout(text, font);
    layOut(layout);
    Drawn drawn {drawnByQt(layout, pen, origin), QImage(260, 200, QImage::Format_RGB32)};
    drawn.byTiles.fill(Qt::white);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            drawn.byTiles.fill(Qt::white);
        QPainter painter(&drawn.byTiles);
        painter.setPen(pen);
        if (!tiles.canDraw(painter, font))
            return {};
        for (int i = 0; i < layout.lineCount(); ++i)
            tiles.drawLine(painter, layout.lineAt(i), origin);
    }
    return drawn;
}

// The largest difference of any colour channel of any pixel.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(lineA[x]) - qRed(lineB[x])),
                                std::abs(qGreen(lineA[x]) - qGreen(lineB[x])),
                                std::abs(qBlue(lineA[x]) - qBlue(lineB[x]))});
        }
    }
    return largest;
}

QFont receivedTextFont(const QString &family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// A laid-out text drawn from tiles in a widget's paint event, as a receive box's viewport
// draws, in the pen given.
class TiledText : public QWidget
{
public:
    TiledText(const QTextLayout &layout, QWidget *parent)
        : QWidget(parent)
        , m_layout(layout)
    { }

    QColor pen = Qt::black;
    bool tiled = false;
    // Whether the tiles are told that the paint is over white.
    bool overWhite = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (overWhite)
            m_tiles.beginPaint(painter, QBrush(Qt::white));
        painter.setPen(pen);
        tiled = m_tiles.canDraw(painter, m_layout.font());
        for (int i = 0; tiled && i < m_layout.lineCount(); ++i)
            m_tiles.drawLine(painter, m_layout.lineAt(i), QPointF(4, 4));
    }

private:
    const QTextLayout &m_layout;
    GlyphTiles m_tiles;
};

/// A TiledText at an offset in a white window, shown.
struct TiledWindow
{
    explicit TiledWindow(const QTextLayout &layout)
        : text(layout, &window)
    {
        window.setAutoFillBackground(true);
        window.setPalette(QPalette(Qt::white));
        window.resize(300, 240);
        text.setGeometry(13, 7, 260, 200);
        window.show();
    }

    /// The window as the screen shows it, after the paints that are due.
    QImage onScreen()
    {
        QCoreApplication::processEvents();
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    QWidget window;
    TiledText text;
};

} // namespace

class GlyphTilesTest : public QObject
{
    Q_OBJECT

private slots:
    void linesMatchQtsOwnDrawing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QColor>("pen");
        QTest::addColumn<QPointF>("origin");

        QString decimal;
        for (int i = 0; i < 120; ++i)
            decimal += QString::number(i * 37 % 256) + u' ';
        const QFont window = receivedTextFont(QStringLiteral("DejaVu Sans"), 11);
        QTest::newRow("decimal numbers, wrapped")
            << decimal << window << QColor(Qt::black) << QPointF(4, 4);
        // Layout positions are in 64ths of a pixel, and so are the boxes' origins.
        QTest::newRow("at fractions of a pixel")
            << decimal << window << QColor(Qt::black) << QPointF(4 + 23 / 64.0, 3 + 39 / 64.0);
        QTest::newRow("printable ASCII")
            << QStringLiteral("OK,T=23.5C;STAT:0x1F {ready} [a/b|c] ~!@#$%^&*()_+ fijl WAVY")
            << window << QColor(Qt::black) << QPointF(4, 4);
        QTest::newRow("in a colour")
            << decimal << window << QColor(0x0a, 0x24, 0x6a) << QPointF(4, 4);
        QTest::newRow("Chinese beside Latin, from a fallback font")
            << QStringLiteral("温度 23 ℃ 设备就绪，电压正常。ABC 接收完成") << window
            << QColor(Qt::black) << QPointF(4, 4);
        QTest::newRow("combining marks and shaped Arabic")
            << QStringLiteral("e\u0301 a\u0308 n\u0303 مرحبا بالعالم 123") << window
            << QColor(Qt::black) << QPointF(4, 4);
        QTest::newRow("a larger size") << decimal << receivedTextFont(window.family(), 16)
                                       << QColor(Qt::black) << QPointF(4, 4);
    }

    void linesMatchQtsOwnDrawing()
    {
        QFETCH(QString, text);
        QFETCH(QFont, font);
        QFETCH(QColor, pen);
        QFETCH(QPointF, origin);

        GlyphTiles tiles;
        const Drawn drawn = drawBothWays(text, font, pen, origin, tiles);
        if (drawn.byQt.isNull())
            QSKIP("this machine draws the font with colour fringes: Qt draws it");
        QVERIFY(drawn.byQt != QImage(260, 200, QImage::Format_RGB32)); // something was drawn
        // Premultiplying rounds once more than Qt's blend: a level at most.
        QCOMPARE_LE(largestDifference(drawn.byQt, drawn.byTiles), 1);
    }

    // Tiles drawn in a widget's paint event, as a receive box draws them, go where Qt would
    // draw the glyphs, and only within what the paint event repaints.
    void aWidgetsRepaintIsQtsOwn()
    {
        QString decimal;
        for (int i = 0; i < 120; ++i)
            decimal += QString::number(i * 53 % 256) + u' ';
        QTextLayout layout(decimal, receivedTextFont(QStringLiteral("DejaVu Sans"), 11));
        layOut(layout);
        TiledWindow tiled(layout);
        QVERIFY(QTest::qWaitForWindowExposed(&tiled.window));
        QImage shown = tiled.onScreen();
        if (!tiled.text.tiled)
            QSKIP("this machine draws the font with colour fringes: Qt draws it");
        const QImage black = drawnByQt(layout, Qt::black, QPointF(4, 4));
        QCOMPARE_LE(largestDifference(shown.copy(tiled.text.geometry()), black), 1);

        // A part repainted in another pen: that part changes, and nothing around it.
        const QRect repainted(40, 20, 90, 50);
        tiled.text.pen = Qt::red;
        tiled.text.update(repainted);
        shown = tiled.onScreen();
        QImage expected = black;
        {
            QPainter painter(&expected);
            painter.drawImage(repainted, drawnByQt(layout, Qt::red, QPointF(4, 4)), repainted);
        }
        QCOMPARE_LE(largestDifference(shown.copy(tiled.text.geometry()), expected), 1);
        QImage around = shown;
        {
            QPainter painter(&around);
            painter.fillRect(tiled.text.geometry(), Qt::white);
        }
        QImage blank(around.size(), QImage::Format_RGB32);
        blank.fill(Qt::white);
        QCOMPARE(around, blank);
    }

    // Over a plain background, glyphs that no text drawn before them touches are copied with
    // the background under them; glyphs reaching into others' pixels, beside them or in the
    // line above, are blended. Either way the pixels are Qt's, in a whole paint and a part.
    void glyphsOverTheBackgroundAreQtsOwn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("spacing");

        QString decimal;
        for (int i = 0; i < 120; ++i)
            decimal += QString::number(i * 53 % 256) + u' ';
        QString ascii;
        for (int repeat = 0; repeat < 3; ++repeat) {
            for (char16_t c = 0x20; c < 0x7f; ++c)
                ascii += QChar(c);
        }
        const QString reaching = QStringLiteral("ffff fjfj //\\// VAVAWAV T,y. _|_|_ f/j/ ");
        QTest::newRow("decimal numbers") << decimal << 1.0;
        QTest::newRow("glyphs reaching into their neighbours") << reaching.repeated(4) << 1.0;
        QTest::newRow("lines overlapping the lines above") << ascii << 0.55;
        QTest::newRow("glyphs from a fallback font, overlapping")
            << QStringLiteral("gjpqy 数据 ÅÉÎ 接收 |_| ").repeated(8) << 0.6;
    }

    void glyphsOverTheBackgroundAreQtsOwn()
    {
        QFETCH(QString, text);
        QFETCH(qreal, spacing);
        QTextLayout layout(text, receivedTextFont(QStringLiteral("DejaVu Sans"), 11));
        layOut(layout, spacing);
        TiledWindow tiled(layout);
        tiled.text.overWhite = true;
        QVERIFY(QTest::qWaitForWindowExposed(&tiled.window));
        const QImage shown = tiled.onScreen().copy(tiled.text.geometry());
        if (!tiled.text.tiled)
            QSKIP("this machine draws the font with colour fringes: Qt draws it");
        const QImage byQt = drawnByQt(layout, Qt::black, QPointF(4, 4));
        QCOMPARE_LE(largestDifference(shown, byQt), 1);

        // A part from the middle of a line down, with the tiles copied already.
        tiled.text.update(QRect(37, 23, 150, 90));
        QCOMPARE_LE(largestDifference(tiled.onScreen().copy(tiled.text.geometry()), byQt), 1);
    }

    void aChangedPenMakesNewTiles()
    {
        GlyphTiles tiles;
        const QFont font = receivedTextFont(QStringLiteral("DejaVu Sans"), 11);
        const QString text = QStringLiteral("12 34 56 78");
        QVERIFY(!drawBothWays(text, font, Qt::black, QPointF(4, 4), tiles).byQt.isNull());
        const Drawn red = drawBothWays(text, font, Qt::red, QPointF(4, 4), tiles);
        QCOMPARE_LE(largestDifference(red.byQt, red.byTiles), 1);
    }

    void onlyPlainPaintingIsTiled()
    {
        GlyphTiles tiles;
        const QFont font = receivedTextFont(QStringLiteral("DejaVu Sans"), 11);
        QImage image(40, 40, QImage::Format_RGB32);
        QPainter painter(&image);
        if (!tiles.canDraw(painter, font))
            QSKIP("this machine draws the font with colour fringes");
        painter.translate(3, 5);
        QVERIFY(tiles.canDraw(painter, font));
        painter.scale(2, 2);
        QVERIFY(!tiles.canDraw(painter, font));
        painter.resetTransform();
        painter.setOpacity(0.5);
        QVERIFY(!tiles.canDraw(painter, font));
        painter.setOpacity(1);
        painter.setCompositionMode(QPainter::CompositionMode_Xor);
        QVERIFY(!tiles.canDraw(painter, font));

        QImage doubled(40, 40, QImage::Format_RGB32);
        doubled.setDevicePixelRatio(2);
        QPainter onDoubled(&doubled);
        QVERIFY(!tiles.canDraw(onDoubled, font));
    }
};

} // namespace comframe

QTEST_MAIN(comframe::GlyphTilesTest)
#include "tst_glyphtiles.moc"
