// SPDX-License-Identifier: MIT
// Plain lines laid out without Qt against the same lines laid out by QTextLayout: each glyph,
// its position and the line's height must be Qt's, and a line Qt would wrap, or text Qt shapes
// or draws from another font, must be left to Qt.
#include "ui/plainlinelayout.h"

#include <QImage>
#include <QTest>
#include <QTextLayout>

#include <random>

namespace comframe {

namespace {

struct QtLine
{
    int lineCount = 0;
    QList<QGlyphRun> runs;
    qreal height = 0;
    qreal naturalWidth = 0;
};

QtLine layOutWithQt(const QString &text, const QFont &font, QPaintDevice *device, qreal width)
{
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    QtLine laidOut {layout.lineCount(), {}, 0, 0};
    if (laidOut.lineCount > 0) {
        laidOut.runs = layout.lineAt(0).glyphRuns();
        laidOut.height = layout.lineAt(0).height();
        laidOut.naturalWidth = layout.lineAt(0).naturalTextWidth();
    }
    return laidOut;
}

QFont receivedTextFont(const QString &family, qreal points, int pixels = 0)
{
    QFont font(family);
    if (pixels > 0)
        font.setPixelSize(pixels);
    else
        font.setPointSizeF(points);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Printable ASCII, seeded: what a device's text lines hold.
QString randomPlainText(std::mt19937 &random, int length)
{
    std::uniform_int_distribution<int> character(0x20, 0x7e);
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(char16_t(character(random)));
    return text;
}

} // namespace

class PlainLineLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void linesAreQtsOwn_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("dotsPerInch");

        // The windows' faces and sizes on Linux, and a size whose advances are far from whole
        // pixels.
        QTest::newRow("the window's face, 8 pt") << receivedTextFont("Liberation Sans", 8) << 96;
        QTest::newRow("a larger size") << receivedTextFont("DejaVu Sans", 0, 40) << 96;
        QTest::newRow("another face, in pixels") << receivedTextFont("DejaVu Sans", 0, 11) << 96;
        QTest::newRow("a Chinese face's Latin") << receivedTextFont("AR PL UMing CN", 12) << 96;
        QTest::newRow("a denser screen") << receivedTextFont("Liberation Sans", 8) << 144;
    }

    void linesAreQtsOwn()
    {
        QFETCH(QFont, font);
        QFETCH(int, dotsPerInch);
        QImage device(16, 16, QImage::Format_RGB32);
        device.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
        device.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
        const PlainLineLayout plain(font, &device);

        QStringList texts {
            QStringLiteral("AVAVA To Wa Yo LT P. F, y,"),
            QStringLiteral("48 69 32 255 0 17 200 13 10 "),
            QStringLiteral("  leading and trailing spaces  "),
            QStringLiteral("x"),
        };
        std::mt19937 random(115200);
        for (int i = 0; i < 200; ++i)
            texts.append(randomPlainText(random, 1 + i % 97));

        for (const QString &text : std::as_const(texts)) {
            const QtLine wide = layOutWithQt(text, font, &device, 1e5);
            QCOMPARE(wide.lineCount, 1);
            // Wide enough for any of these texts, and then at widths about the text's own,
            // where Qt starts to wrap.
            const qreal natural = wide.naturalWidth;
            for (const qreal width :
                 {1e5, natural + 40, natural + 8, natural + 2, natural, natural - 3, natural / 2}) {
                const std::optional<QGlyphRun> line = plain.layOut(text, width);
                const QtLine byQt = layOutWithQt(text, font, &device, width);
                // Lines with room to spare are all laid out here, not left to Qt.
                if (width >= natural + 8)
                    QVERIFY2(line, qPrintable(text + " at " + QString::number(width)));
                if (!line)
                    continue;
                QVERIFY2(byQt.lineCount == 1, qPrintable(text + " at " + QString::number(width)));
                QCOMPARE(byQt.runs.size(), 1);
                QCOMPARE(line->rawFont(), byQt.runs.front().rawFont());
                QCOMPARE(line->glyphIndexes(), byQt.runs.front().glyphIndexes());
                QCOMPARE(line->positions(), byQt.runs.front().positions());
                QCOMPARE(plain.lineHeight(), byQt.height);
            }
        }
    }

    void otherTextIsLeftToQt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");

        QTest::newRow("nothing") << QString() << 1e5;
        QTest::newRow("a tab") << QStringLiteral("a\tb") << 1e5;
        QTest::newRow("a control picture") << QStringLiteral("OK\u240D") << 1e5;
        QTest::newRow("an accented letter") << QStringLiteral("caf\u00e9") << 1e5;
        QTest::newRow("Chinese") << QStringLiteral("温度 23") << 1e5;
        QTest::newRow("a replacement character") << QStringLiteral("ab\uFFFD") << 1e5;
        QTest::newRow("too wide for the line") << QStringLiteral("0123456789 0123456789") << 40.0;
    }

    void otherTextIsLeftToQt()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QImage device(16, 16, QImage::Format_RGB32);
        const PlainLineLayout plain(receivedTextFont("Liberation Sans", 8), &device);
        QVERIFY(plain.layOut(QStringLiteral("0"), 1e5));
        QVERIFY(!plain.layOut(text, width));
    }
};

} // namespace comframe

QTEST_MAIN(comframe::PlainLineLayoutTest)
#include "tst_plainlinelayout.moc"
