// SPDX-License-Identifier: MIT
#include "ui/unit1.h"

#include "findcontrol.h"
#include "ui/appfonts.h"
#include "ui/unit2.h"

#include <QApplication>
#include <QFontInfo>
#include <QTest>

#include <memory>

namespace comframe {

namespace {

// A screen of half again the design's 96 logical pixels per inch: there a size in points
// would be half again as many pixels.
constexpr int kScreenDpi = 144;

} // namespace

class FontSizesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TForm2> m_about;

private slots:
    void initTestCase()
    {
        installFontSubstitutes();
        m_form = std::make_unique<TForm1>(QStringLiteral("comframe"));
        m_about = std::make_unique<TForm2>();
        m_form->show();
        m_about->show();
        QCOMPARE(m_form->logicalDpiY(), kScreenDpi);
    }

    void fontsKeepTheirDesignedPixelSizes_data()
    {
        QTest::addColumn<bool>("about");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("pixels");
        QTest::newRow("main window") << false << "" << 11;
        QTest::newRow("Label2") << false << "Label2" << 16;
        QTest::newRow("Label1") << false << "Label1" << 16;
        QTest::newRow("Label9") << false << "Label9" << 13;
        QTest::newRow("rdCOM") << false << "rdCOM" << 16;
        QTest::newRow("rdCOM1") << false << "rdCOM1" << 16;
        QTest::newRow("mReceive") << false << "mReceive" << 11;
        QTest::newRow("Memo1") << false << "Memo1" << 11;
        QTest::newRow("btnSend") << false << "btnSend" << 16;
        QTest::newRow("Edit9") << false << "Edit9" << 11;
        QTest::newRow("About window") << true << "" << 11;
        QTest::newRow("About Label1") << true << "Label1" << 21;
        QTest::newRow("About Label3") << true << "Label3" << 11;
    }
    void fontsKeepTheirDesignedPixelSizes()
    {
        QFETCH(bool, about);
        QFETCH(QString, control);
        QFETCH(int, pixels);
        const QWidget *window = about ? static_cast<QWidget *>(m_about.get()) : m_form.get();
        const QWidget *widget
            = control.isEmpty() ? window : test::findControl<QWidget>(window, qPrintable(control));
        QCOMPARE(QFontInfo(widget->font()).pixelSize(), pixels);
    }
};

} // namespace comframe

int main(int argc, char *argv[])
{
    // The screen's resolution as the system gives it, with no scaling of the windows by Qt:
    // what a desktop set to 150 % shows a program that does not scale.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", QByteArray::number(comframe::kScreenDpi));
    QApplication application(argc, argv);
    comframe::FontSizesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fontsizes.moc"
