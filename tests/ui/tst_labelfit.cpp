// SPDX-License-Identifier: MIT
// Narrowing labels whose text is wider than the label in the face in use, and only those: glyphs
// stretched in a scalable face, the space between them taken in where the face is of bitmaps.
#include "ui/labelfit.h"

#include "ui/appfonts.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

Q_DECLARE_METATYPE(comframe::Narrowing)

namespace comframe {

namespace {

// A face every Linux set-up of the tool has.
const QString kFace = QStringLiteral("Liberation Sans");

// The width of a text in a font, trailing spaces aside, as a label shows it.
int textWidth(const QFont &font, QString text)
{
    static const QRegularExpression trailingSpaces(QStringLiteral(" +$"));
    return QFontMetrics(font).horizontalAdvance(text.remove(trailingSpaces));
}

QFont designFont()
{
    QFont font(kFace);
    font.setPixelSize(11);
    return font;
}

} // namespace

class LabelFitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installFontSubstitutes(); }

    void textsNarrowOnlyWhereWiderThanTheirLabel_data()
    {
        QTest::addColumn<QString>("text");
        // The label's width as a percentage of its text's width, trailing spaces aside.
        QTest::addColumn<int>("widthPercent");
        QTest::addColumn<Narrowing>("narrowing");
        QTest::addColumn<bool>("narrowed");
        QTest::addColumn<bool>("fits");
        const QString formula = QStringLiteral("X = A*256*256 + B*256 +C");
        QTest::newRow("stretched") << formula << 90 << Narrowing::Stretch << true << true;
        QTest::newRow("spaced") << formula << 90 << Narrowing::Spacing << true << true;
        QTest::newRow("fits, stretch") << formula << 110 << Narrowing::Stretch << false << true;
        QTest::newRow("fits, spacing") << formula << 110 << Narrowing::Spacing << false << true;
        QTest::newRow("exact fit") << formula << 100 << Narrowing::Stretch << false << true;
        QTest::newRow("trailing spaces") << QStringLiteral("CRC:X16+X12+X5+X0          ") << 100
                                         << Narrowing::Stretch << false << true;
        // Beyond what keeps the text readable it stops, and the label clips the rest.
        QTest::newRow("far too narrow, stretch")
            << formula << 50 << Narrowing::Stretch << true << false;
        QTest::newRow("far too narrow, spacing")
            << formula << 50 << Narrowing::Spacing << true << false;
    }

    void textsNarrowOnlyWhereWiderThanTheirLabel()
    {
        QFETCH(QString, text);
        QFETCH(int, widthPercent);
        QFETCH(Narrowing, narrowing);
        QFETCH(bool, narrowed);
        QFETCH(bool, fits);

        const QFont font = designFont();
        const int width = textWidth(font, text) * widthPercent / 100;
        const QFont fitted = fittedFont(font, text, width, narrowing);

        if (!narrowed) {
            QCOMPARE(fitted, font);
            return;
        }
        QCOMPARE(textWidth(fitted, text) <= width, fits);
        if (narrowing == Narrowing::Stretch) {
            // The glyphs are narrower, the spacing as it was.
            QVERIFY(fitted.stretch() >= 75 && fitted.stretch() < 100);
            QCOMPARE(fitted.letterSpacing(), font.letterSpacing());
            if (!fits)
                QCOMPARE(fitted.stretch(), 75);
        } else {
            // The glyphs are as they were, closer together by whole pixels.
            QCOMPARE(fitted.stretch(), font.stretch());
            QCOMPARE(fitted.letterSpacingType(), QFont::AbsoluteSpacing);
            QVERIFY(fitted.letterSpacing() < 0 && fitted.letterSpacing() >= -2);
            QCOMPARE(fitted.letterSpacing(), qRound(fitted.letterSpacing()));
            if (!fits)
                QCOMPARE(fitted.letterSpacing(), -2);
        }
    }

    // On Linux the windows are drawn in scalable stand-ins for the design's faces, wider than
    // those: the labels that overflow are stretched until their text fits, the others left alone.
    void theMainWindowsLabelsFitTheirPlaces()
    {
        TForm1 form(QStringLiteral("comframe"));
        for (const QLabel *label : form.findChildren<QLabel *>()) {
            QVERIFY2(textWidth(label->font(), label->text()) <= label->width()
                         || label->font().stretch() == 75,
                     qPrintable(label->objectName()));
        }
        const auto *formula = form.findChild<QLabel *>(QStringLiteral("Label4"));
        const auto *stx = form.findChild<QLabel *>(QStringLiteral("Label7"));
        QVERIFY(formula && stx);
        QVERIFY(formula->font().stretch() > 75 && formula->font().stretch() < 100);
        QCOMPARE(stx->font().stretch(), QFont::AnyStretch);
    }
};

} // namespace comframe

QTEST_MAIN(comframe::LabelFitTest)
#include "tst_labelfit.moc"
