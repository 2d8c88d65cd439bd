// SPDX-License-Identifier: MIT
#include "ui/unit1.h"

#include "boxwatcher.h"
#include "deviceterminal.h"
#include "mainwindowfixture.h"
#include "serial/devicelist.h"
#include "serial/portio.h"
#include "showntooltip.h"
#include "ui/appfonts.h"
#include "ui/apptitle.h"
#include "ui/messageboxes.h"
#include "ui/receivebox.h"
#include "ui/unit2.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <system_error>
#include <thread>

using comframe::test::BoxWatcher;
using comframe::test::DeviceTerminal;
using comframe::test::SeenBox;
using namespace Qt::StringLiterals;

namespace {

enum class BoxKind { Simple, Ownerless, ErrorReport };

} // namespace

Q_DECLARE_METATYPE(BoxKind)

namespace comframe {

namespace {

// Files a text from outside may name in markup: a named pipe, whose reader would wait for a
// writer for ever, and a real picture. Notes every open of a file beside them.
class BaitFiles
{
public:
    BaitFiles()
        : m_pipe(m_dir.filePath(QStringLiteral("pipe")))
        , m_picture(m_dir.filePath(QStringLiteral("picture.png")))
    {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        m_valid
            = ::mkfifo(QFile::encodeName(m_pipe).constData(), 0600) == 0 && picture.save(m_picture);
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_valid = m_valid && m_watch >= 0
            && ::inotify_add_watch(m_watch, QFile::encodeName(m_dir.path()).constData(),
                                   IN_OPEN | IN_ACCESS)
                >= 0;
    }
    ~BaitFiles()
    {
        if (m_watch >= 0)
            ::close(m_watch);
    }

    bool isValid() const { return m_valid; }
    QString pipePath() const { return m_pipe; }
    QString picturePath() const { return m_picture; }

    /// The names of the files opened or read since the last call.
    QStringList touched()
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_watch, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                names.append(QFile::decodeName(event->len > 0 ? event->name : ""));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

    /// Whether something holds the pipe open for reading: only then does a writer's
    /// non-blocking open succeed (otherwise it fails with ENXIO).
    bool pipeHasReader() const
    {
        const int fd
            = ::open(QFile::encodeName(m_pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno != ENXIO;
        ::close(fd);
        return true;
    }

private:
    QTemporaryDir m_dir;
    QString m_pipe;
    QString m_picture;
    int m_watch = -1;
    bool m_valid = false;
};

// Turns a reader stuck on the pipe into a failed test rather than a hung one: from the given
// time on, a writer comes and goes every few milliseconds, which ends the reader's wait.
class PipeRescue
{
public:
    PipeRescue(const BaitFiles &bait, std::chrono::milliseconds after)
        : m_thread([&bait, after, this](const std::stop_token &stop) {
            const auto from = std::chrono::steady_clock::now() + after;
            while (!stop.stop_requested()) {
                if (std::chrono::steady_clock::now() >= from && bait.pipeHasReader())
                    m_rescued = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    { }

    /// Whether a reader had to be freed.
    bool rescued() const { return m_rescued; }

private:
    std::atomic<bool> m_rescued = false;
    std::jthread m_thread;
};

// CRC-16/XMODEM bit by bit, as the frame's definition states it.
quint16 bitwiseCrc(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (const char byte : bytes) {
        crc ^= static_cast<quint16>(static_cast<quint8>(byte) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<quint16>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Printable ASCII that does not repeat within a line edit's old limit of 32 767 characters.
QString longText(qsizetype size)
{
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < size; ++i)
        text.append(QLatin1Char(static_cast<char>(u' ' + (i * 7 + i / 95) % 95)));
    return text;
}

// WCAG 2 relative luminance of an sRGB colour.
double relativeLuminance(const QColor &colour)
{
    const auto linear
        = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

// WCAG 2 contrast ratio, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &one, const QColor &other)
{
    const auto [darker, lighter] = std::minmax({relativeLuminance(one), relativeLuminance(other)});
    return (lighter + 0.05) / (darker + 0.05);
}

// The colour most of an image is drawn in.
QColor mostUsedColour(const QImage &image)
{
    QHash<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++count[image.pixel(x, y)];
    return QColor(std::max_element(count.cbegin(), count.cend()).key());
}

} // namespace

class Form1Test : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    QString text(const char *edit) { return control<QLineEdit>(edit)->text(); }
    void setText(const char *edit, const QString &value)
    {
        control<QLineEdit>(edit)->setText(value);
    }

    static void verifyLabelsShowTheirWholeText(const QWidget *window)
    {
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            QString text = label->text();
            while (text.endsWith(u' '))
                text.chop(1);
            QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(text) <= label->width(),
                     qPrintable(label->objectName()));
        }
    }

    // The About windows there are, wherever they came from.
    static QList<TForm2 *> aboutWindows()
    {
        QList<TForm2 *> found;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *about = qobject_cast<TForm2 *>(window))
                found.append(about);
        return found;
    }

    std::unique_ptr<BaitFiles> m_bait;

private slots:
    void initTestCase()
    {
        installFontSubstitutes();
        m_bait = std::make_unique<BaitFiles>();
        QVERIFY(m_bait->isValid());
    }

    void init() { makeForm(); }
    void cleanup()
    {
        m_form.reset();
        qunsetenv("COMFRAME_COM1");
        qunsetenv("COMFRAME_COM2");
    }

    void startsAsDefined()
    {
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Tervane----串口调试软件(免费)"));
        QCOMPARE(m_form->size(), QSize(687, 480));
        QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
        QCOMPARE(text("Edit1"), QStringLiteral("2"));
        QCOMPARE(text("Edit6"), QStringLiteral("3"));
        for (const char *edit : {"Edit2", "Edit3", "Edit4", "Edit5", "Edit7", "Edit8", "Edit9",
                                 "Edit10", "Edit11", "Edit12"})
            QVERIFY2(text(edit).isEmpty(), edit);
        for (const char *output : {"Edit9", "Edit10", "Edit12"})
            QVERIFY2(!control<QLineEdit>(output)->isEnabled(), output);
        QVERIFY(control<QRadioButton>("rdCOM1")->isChecked());
        QVERIFY(control<ReceiveBox>("mReceive")->text().isEmpty());
        auto *poll = control<QTimer>("Timer1");
        auto *autoSend = control<QTimer>("Timer2");
        QVERIFY(poll->isActive());
        QCOMPARE(poll->interval(), 100);
        QVERIFY(!autoSend->isActive());
        QCOMPARE(autoSend->interval(), 2000);
        QCOMPARE(control<QPushButton>("Button5")->text(), QStringLiteral("自动"));
        const std::string comOne = portio::devicePath("COM1");
        QCOMPARE(test::shownToolTip(control<QRadioButton>("rdCOM1")),
                 QString::fromStdString(comOne)
                     + (devicelist::devicePresent(comOne) ? u"\n9600 8N1\n设备存在"_s
                                                          : u"\n9600 8N1\n设备不存在"_s));
    }

    void labelsShowTheirWholeText() { verifyLabelsShowTheirWholeText(m_form.get()); }

    // "<<" and ">>" are a character away from what Qt would guess to be markup.
    void labelsTakeTheirTextAsPlainText()
    {
        for (const QLabel *label : m_form->findChildren<QLabel *>())
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    }

    void colouredControlsShowTheirBackground_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("background");
        const QColor abcd(185, 209, 234), crc(0, 255, 255), stxEtx(192, 220, 192);
        for (const char *edit : {"Edit3", "Edit4", "Edit7", "Edit8"})
            QTest::newRow(edit) << edit << abcd;
        for (const char *name : {"Edit9", "Edit10", "Label6"})
            QTest::newRow(name) << name << crc;
        for (const char *name : {"Edit1", "Edit6", "Label7", "Label8"})
            QTest::newRow(name) << name << stxEtx;
        QTest::newRow("Label5") << "Label5" << QColor(166, 202, 240);
        QTest::newRow("Memo1") << "Memo1" << QColor(248, 238, 238);
    }
    void colouredControlsShowTheirBackground()
    {
        QFETCH(QString, name);
        QFETCH(QColor, background);
        // The control's place in the whole window, as drawn over the window's background.
        const QWidget *widget = control<QWidget>(qPrintable(name));
        const QRect place(widget->mapTo(m_form.get(), QPoint(0, 0)), widget->size());
        // A window paints in its palette's Inactive group until it has the focus, then in the
        // Active one; the window definition gives each group its own colours.
        QVERIFY(!m_form->isActiveWindow());
        QCOMPARE(mostUsedColour(m_form->grab(place).toImage()), background);
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QCOMPARE(mostUsedColour(m_form->grab(place).toImage()), background);
    }

    // Disabled boxes keep their own background and show their text in the system's grey.
    void outputBoxesShowTheirTextReadably_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("background");
        QTest::newRow("Edit9") << "Edit9" << QColor(0, 255, 255);
        QTest::newRow("Edit10") << "Edit10" << QColor(0, 255, 255);
        QTest::newRow("Edit12") << "Edit12" << QColor(Qt::white);
    }
    void outputBoxesShowTheirTextReadably()
    {
        QFETCH(QString, name);
        QFETCH(QColor, background);
        setText("Edit3", QStringLiteral("65"));
        m_form->btnSendClick(); // CRC 88, 229
        setText("Edit4", QStringLiteral("1"));
        setText("Edit7", QStringLiteral("2"));
        m_form->Button3Click(); // X 4260098
        const auto *box = control<QLineEdit>(qPrintable(name));
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->text().isEmpty());
        // What lies inside the frame the style draws, as drawn in the window.
        const QRect inside = box->rect().adjusted(3, 3, -3, -3);
        const QImage image
            = m_form->grab(QRect(box->mapTo(m_form.get(), inside.topLeft()), inside.size()))
                  .toImage();
        QCOMPARE(mostUsedColour(image), background);
        // The text's inked pixels; edge pixels are blends with the background.
        double strongest = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                strongest = std::max(strongest, contrastRatio(image.pixel(x, y), background));
        QVERIFY2(strongest >= 3, qPrintable(QString::number(strongest)));
    }

    // A name no face has costs a failed lookup at every use (see installFontSubstitutes).
    void windowsNameInstalledFaces()
    {
        const TForm2 about;
        for (const QWidget *window :
             std::initializer_list<const QWidget *> {m_form.get(), &about}) {
            QList<const QWidget *> widgets {window};
            for (const QWidget *child : window->findChildren<QWidget *>())
                widgets.append(child);
            for (const QWidget *widget : widgets) {
                const QString named = widget->font().family();
                const QString found = QFontInfo(widget->font()).family();
                const QString what = widget->objectName() + u':' + named + u'/' + found;
                QVERIFY2(found == named, qPrintable(what));
            }
        }
    }

    void sendWithoutPortFillsCrcBoxes_data()
    {
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("high");
        QTest::addColumn<QString>("low");
        QTest::newRow("start texts") << ""
                                     << ""
                                     << "0"
                                     << "0";
        QTest::newRow("byte A 65") << ""
                                   << "65"
                                   << "88"
                                   << "229";
        QTest::newRow("lead check text") << "123456789"
                                         << ""
                                         << "49"
                                         << "195";
    }
    void sendWithoutPortFillsCrcBoxes()
    {
        QFETCH(QString, lead);
        QFETCH(QString, a);
        setText("Edit2", lead);
        setText("Edit3", a);
        m_form->btnSendClick();
        QTEST(text("Edit9"), "high");
        QTEST(text("Edit10"), "low");
    }

    void badFieldShowsErrorReportAndKeepsCrcBoxes()
    {
        setText("Edit3", QStringLiteral("65"));
        m_form->btnSendClick();
        setText("Edit3", QStringLiteral("q"));
        setText("Edit1", QStringLiteral("w"));
        BoxWatcher watcher(m_form.get());
        m_form->btnSendClick();
        QCOMPARE(watcher.seen().size(), 1);
        const auto &box = watcher.seen().first();
        QCOMPARE(box.text, QStringLiteral("'q' is not a valid integer value."));
        QCOMPARE(box.title, QStringLiteral("comframe"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(!box.mainWindowEnabled);
        QCOMPARE(text("Edit9"), QStringLiteral("88"));
        QCOMPARE(text("Edit10"), QStringLiteral("229"));
    }

    void textFromOutsideIsShownAsText_data()
    {
        QTest::addColumn<BoxKind>("kind");
        QTest::addColumn<QString>("text");
        const QList<std::pair<const char *, QString>> texts {
            {"bold", QStringLiteral("<b>12</b>")},
            {"entities", QStringLiteral("&lt;b&gt; &amp;")},
            {"image of a named pipe", u"<img src=\""_s + m_bait->pipePath() + u"\">"_s},
            {"image of a picture", u"<img src=\""_s + m_bait->picturePath() + u"\">"_s},
            {"link in a table",
             QStringLiteral("<table><tr><td><a href=\"x\">x</a></td></tr></table>")},
        };
        const QList<std::pair<BoxKind, const char *>> kinds {{BoxKind::Simple, "simple"},
                                                             {BoxKind::Ownerless, "owner-less"},
                                                             {BoxKind::ErrorReport, "report"}};
        for (const auto &[kind, kindName] : kinds)
            for (const auto &[textName, text] : texts)
                QTest::addRow("%s, %s", kindName, textName) << kind << text;
    }
    void textFromOutsideIsShownAsText()
    {
        QFETCH(BoxKind, kind);
        QFETCH(QString, text);
        m_bait->touched();
        bool pipeRead = false;
        BoxWatcher watcher(m_form.get(), [&] {
            pipeRead = pipeRead || m_bait->pipeHasReader();
            return true;
        });
        // Up at once: a box that waited on the pipe would still be waiting after seconds.
        const PipeRescue rescue(*m_bait, std::chrono::seconds(5));
        MessageBoxes boxes(QStringLiteral("comframe"));
        QString expected = text;
        switch (kind) {
        case BoxKind::Simple:
            boxes.showMessage(text);
            break;
        case BoxKind::Ownerless:
            boxes.showOwnerlessMessage(text.toStdString());
            break;
        case BoxKind::ErrorReport:
            setText("Edit3", text);
            m_form->btnSendClick();
            expected = u'\'' + text + u"' is not a valid integer value."_s;
            break;
        }
        QVERIFY2(!rescue.rescued(), "the box waited to read the named pipe");
        QVERIFY2(!pipeRead, "the box held the named pipe open");
        QCOMPARE(m_bait->touched(), QStringList {});
        QCOMPARE(watcher.seen().size(), 1);
        const SeenBox &box = watcher.seen().first();
        QCOMPARE(box.text, expected);
        QCOMPARE(box.textFormat, Qt::PlainText);
        QCOMPARE(box.shownFormat, Qt::PlainText);
        QCOMPARE(box.shownText, expected);
    }

    // A line edit keeps only the first 32 767 characters of a text unless told otherwise.
    void fieldsTakeLongTexts_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *edit : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7",
                                 "Edit8", "Edit9", "Edit10", "Edit11", "Edit12"})
            QTest::newRow(edit) << edit;
    }
    void fieldsTakeLongTexts()
    {
        QFETCH(QString, name);
        auto *edit = control<QLineEdit>(qPrintable(name));
        const QString text = longText(100000);
        edit->clear();
        edit->insert(text); // where a paste puts its text
        QCOMPARE(edit->text().size(), text.size());
        QVERIFY(edit->text() == text);
    }

    void pastedMegabyteLeadTextIsSentWhole()
    {
        const QString lead = longText(1 << 20);
        QGuiApplication::clipboard()->setText(lead);
        auto *edit = control<QLineEdit>("Edit2");
        edit->setFocus();
        QTest::keySequence(edit, QKeySequence::Paste);
        QCOMPARE(edit->text().size(), lead.size());
        QVERIFY(edit->text() == lead);
        // The frame is made of all of it: its CRC is that of the whole text.
        m_form->btnSendClick();
        const quint16 crc = bitwiseCrc(lead.toLatin1());
        QCOMPARE(text("Edit9"), QString::number(crc >> 8));
        QCOMPARE(text("Edit10"), QString::number(crc & 0xFF));
    }

    void autoSendButtonTogglesTimerAndCaption()
    {
        auto *button = control<QPushButton>("Button5");
        auto *autoSend = control<QTimer>("Timer2");
        button->click();
        QVERIFY(autoSend->isActive());
        QCOMPARE(button->text(), QStringLiteral("停止"));
        QTest::qWait(50); // a fresh period: no send at once
        QVERIFY(text("Edit9").isEmpty());
        button->click();
        QVERIFY(!autoSend->isActive());
        QCOMPARE(button->text(), QStringLiteral("自动"));
    }

    void autoSendSendsFieldsAsTheyAreAtEachTick()
    {
        DeviceTerminal device;
        openOnDevice(device);
        auto *autoSend = control<QTimer>("Timer2");
        control<QPushButton>("Button5")->click();
        autoSend->setInterval(20); // the rhythm itself is the timer's; only the pace changes
        const QByteArray empty("\x02\x00\x00\x03", 4);
        QTRY_VERIFY(device.received(8).size() >= 8);
        setText("Edit3", QStringLiteral("65"));
        const QByteArray withA("\x02\x41\x58\xE5\x03", 5);
        QTRY_VERIFY(device.received(0).contains(withA));
        control<QPushButton>("Button5")->click();
        const QByteArray wire = device.received(0);
        QVERIFY(wire.startsWith(empty + empty));
        // Every frame on the wire is whole: only the two kinds, back to back.
        QByteArray rest = wire;
        while (rest.startsWith(empty))
            rest.remove(0, empty.size());
        while (rest.startsWith(withA))
            rest.remove(0, withA.size());
        QVERIFY2(rest.isEmpty(), rest.toHex(' ').constData());
        QCOMPARE(text("Edit9"), QStringLiteral("88"));
    }

    void autoSendWithBadFieldShowsOneReportAtATime()
    {
        setText("Edit4", QStringLiteral("zz"));
        auto *autoSend = control<QTimer>("Timer2");
        control<QPushButton>("Button5")->click();
        autoSend->setInterval(10);
        QElapsedTimer upFor;
        BoxWatcher watcher(m_form.get(), [&] {
            if (!upFor.isValid())
                upFor.start();
            return upFor.elapsed() > 200; // twenty ticks come while the report is up
        });
        // The button's report is up while the auto-send ticks come.
        control<QPushButton>("btnSend")->click();
        control<QPushButton>("Button5")->click();
        QVERIFY(upFor.elapsed() > 200);
        QCOMPARE(watcher.mostAtOnce(), 1);
        QCOMPARE(watcher.seen().first().text, QStringLiteral("'zz' is not a valid integer value."));
    }

    void split_data()
    {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("xAfter");
        QTest::addColumn<QStringList>("abc"); // empty: "请输入数字!"
        QTest::newRow("empty") << ""
                               << "0" << QStringList {"0", "0", "0"};
        QTest::newRow("255") << "255"
                             << "255" << QStringList {"0", "0", "255"};
        QTest::newRow("256") << "256"
                             << "256" << QStringList {"0", "1", "0"};
        QTest::newRow("65535") << "65535"
                               << "65535" << QStringList {"0", "255", "255"};
        QTest::newRow("65536") << "65536"
                               << "65536" << QStringList {"1", "0", "0"};
        QTest::newRow("A above 255") << "16777731"
                                     << "16777731" << QStringList {"256", "2", "3"};
        QTest::newRow("negative") << "-5"
                                  << "-5" << QStringList {"0", "0", "-5"};
        QTest::newRow("hex") << "$10000"
                             << "$10000" << QStringList {"1", "0", "0"};
        QTest::newRow("letters") << "abc"
                                 << "abc" << QStringList {};
    }
    void split()
    {
        QFETCH(QString, x);
        QFETCH(QStringList, abc);
        setText("Edit3", QStringLiteral("7"));
        setText("Edit4", QStringLiteral("8"));
        setText("Edit7", QStringLiteral("9"));
        setText("Edit11", x);
        BoxWatcher watcher(m_form.get());
        m_form->Button2Click();
        QTEST(text("Edit11"), "xAfter");
        if (abc.isEmpty()) {
            QCOMPARE(watcher.seen().size(), 1);
            QCOMPARE(watcher.seen().first().text, QStringLiteral("请输入数字!"));
            abc = QStringList {"7", "8", "9"};
        } else {
            QVERIFY(watcher.seen().isEmpty());
        }
        QCOMPARE((QStringList {text("Edit3"), text("Edit4"), text("Edit7")}), abc);
    }

    void join_data()
    {
        QTest::addColumn<QStringList>("abc");
        QTest::addColumn<QString>("x"); // empty: "请输入数字!"
        QTest::newRow("0 1 2") << QStringList {"0", "1", "2"} << "258";
        QTest::newRow("1 0 0") << QStringList {"1", "0", "0"} << "65536";
        QTest::newRow("C above 255") << QStringList {"0", "2", "300"} << "812";
        QTest::newRow("C minus one") << QStringList {"0", "0", "-1"} << "-1";
        QTest::newRow("large A exact") << QStringList {"8388608", "0", "0"} << "549755813888";
        QTest::newRow("empty B") << QStringList {"1", "", "2"} << "";
        QTest::newRow("letters in C") << QStringList {"1", "2", "c"} << "";
    }
    void join()
    {
        QFETCH(QStringList, abc);
        QFETCH(QString, x);
        setText("Edit12", QStringLiteral("old"));
        setText("Edit3", abc[0]);
        setText("Edit4", abc[1]);
        setText("Edit7", abc[2]);
        BoxWatcher watcher(m_form.get());
        m_form->Button3Click();
        if (x.isEmpty()) {
            QCOMPARE(watcher.seen().size(), 1);
            QCOMPARE(watcher.seen().first().text, QStringLiteral("请输入数字!"));
            QCOMPARE(watcher.seen().first().title, QStringLiteral("comframe"));
            QCOMPARE(watcher.seen().first().icon, QMessageBox::NoIcon);
            QCOMPARE(text("Edit12"), QStringLiteral("old"));
        } else {
            QVERIFY(watcher.seen().isEmpty());
            QCOMPARE(text("Edit12"), x);
        }
    }

    void aboutWindowShowsAndHides()
    {
        TForm2 about;
        m_form->setAboutWindow(&about);
        QVERIFY(!about.isVisible());
        control<QPushButton>("Button6")->click();
        QVERIFY(about.isVisible());
        QCOMPARE(about.windowTitle(), QStringLiteral("关于软件"));
        QCOMPARE(about.size(), QSize(220, 133));
        about.close();
        QVERIFY(!about.isVisible());
        control<QPushButton>("Button6")->click();
        QVERIFY(about.isVisible());
        QVERIFY(m_form->isEnabled()); // not modal: both windows stay usable
    }

    void aboutWindowComesForward()
    {
        TForm2 about;
        m_form->setAboutWindow(&about);
        auto *button = control<QPushButton>("Button6");
        button->click();
        QTRY_COMPARE(QApplication::activeWindow(), &about);
        // The main window in front, the About window open behind it.
        m_form->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), m_form.get());
        QVERIFY(about.isVisible());
        button->click();
        QTRY_COMPARE(QApplication::activeWindow(), &about);
    }

    void ownAboutWindowIsMadeOnFirstClick()
    {
        QVERIFY(aboutWindows().isEmpty()); // none yet: starting the program does not make it
        control<QPushButton>("Button6")->click();
        QCOMPARE(aboutWindows().size(), 1);
        const QPointer<TForm2> about = aboutWindows().constFirst();
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("关于软件"));
        QCOMPARE(about->size(), QSize(220, 133));
        verifyLabelsShowTheirWholeText(about);
        about->close();
        control<QPushButton>("Button6")->click();
        QCOMPARE(aboutWindows(), QList<TForm2 *> {about.data()}); // the same window again
        QVERIFY(about->isVisible());
        m_form.reset();
        QVERIFY(aboutWindows().isEmpty()); // it goes with the main window
    }

    void pollShowsDeviceBytesInBothBoxes()
    {
        DeviceTerminal device;
        openOnDevice(device);
        QVERIFY(device.send(QByteArray("OK\r\n\x01", 5)));
        auto *raw = control<ReceiveBox>("mReceive");
        auto *decimal = control<ReceiveBox>("Memo1");
        QTRY_COMPARE(raw->text(), QStringLiteral("OK\n\u2401"));
        QCOMPARE(decimal->text(), QStringLiteral("    79    75    13    10      1"));
        control<QPushButton>("Button4")->click();
        QVERIFY(raw->text().isEmpty());
        QVERIFY(decimal->text().isEmpty());
    }

    void newLineRuleCountsTextTypedIntoRawBox()
    {
        DeviceTerminal device;
        openOnDevice(device);
        auto *raw = control<ReceiveBox>("mReceive");
        raw->setFocus();
        QTest::keyClicks(raw, QStringLiteral("ab"));
        QTest::keyClick(raw, Qt::Key_Return); // a line break the user typed counts two
        QVERIFY(device.send(QByteArray(12, 'x')));
        QTRY_COMPARE(raw->text(), QStringLiteral("ab\n") + QString(12, u'x') + u'\n');
        QCOMPARE(control<ReceiveBox>("Memo1")->text().count(u'\n'), 1);
    }

    void pollingGoesOnUnderMessageBoxes()
    {
        DeviceTerminal device;
        openOnDevice(device);
        auto *decimal = control<ReceiveBox>("Memo1");
        BoxWatcher watcher(m_form.get(), [&] { return !decimal->text().isEmpty(); });
        QTimer::singleShot(50, this, [&] { device.send("hi"); });
        m_form->btnOpenPortClick(); // already open: the simple box, while bytes arrive
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().text, QStringLiteral("通信端口已打开!不需再开!"));
        QCOMPARE(watcher.seen().first().title, QStringLiteral("comframe"));
        QCOMPARE(watcher.seen().first().modality, Qt::ApplicationModal);
        QCOMPARE(decimal->text(), QStringLiteral("  104  105"));
    }

    void failedOpenShowsOwnerlessBoxThenCloseSaysClosed()
    {
        qputenv("COMFRAME_COM2", "/nonexistent/comframe-port");
        control<QRadioButton>("rdCOM2")->setChecked(true);
        BoxWatcher watcher(m_form.get());
        m_form->btnOpenPortClick();
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().text, QStringLiteral("打开通信端口错误!!"));
        QVERIFY(watcher.seen().first().title.trimmed().isEmpty()); // shows no caption
        QCOMPARE(watcher.seen().first().modality, Qt::NonModal);
        QVERIFY(watcher.seen().first().mainWindowEnabled);
        control<QPushButton>("Button1")->click();
        QCOMPARE(watcher.seen().size(), 2);
        QCOMPARE(watcher.seen().last().text, QStringLiteral("该通讯端口已经关闭!"));
    }

    void secondToolOnTheSamePortIsRefused()
    {
        DeviceTerminal device;
        openOnDevice(device);
        TForm1 second(QStringLiteral("comframe"));
        BoxWatcher watcher(&second);
        second.btnOpenPortClick();
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().text, QStringLiteral("打开通信端口错误!!"));
        // The first keeps the line: what the device sends still reaches it.
        QVERIFY(device.send("ok"));
        QTRY_COMPARE(control<ReceiveBox>("mReceive")->text(), QStringLiteral("ok"));
    }

    void closingWithPortOpenClosesItSilently()
    {
        DeviceTerminal device;
        openOnDevice(device);
        BoxWatcher watcher(m_form.get());
        control<QPushButton>("btnEnd")->click();
        QVERIFY(!m_form->isVisible());
        QVERIFY(watcher.seen().isEmpty());
        // The exclusive hold is gone: another opener gets the line.
        std::error_code error;
        QVERIFY(portio::PortHandle::open(device.slavePath().toStdString(), error).has_value());
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/comframe"
                               << "comframe";
        QTest::newRow("capital kept") << "/opt/ComFrame"
                                      << "Comframe";
        QTest::newRow("cut at first dot") << "/x/Tool.Debug.exe"
                                          << "Tool";
        QTest::newRow("dot in folder") << "/a.b/tool"
                                       << "tool";
    }
    void applicationTitle()
    {
        QFETCH(QString, path);
        QTEST(comframe::applicationTitle(path), "title");
    }

    void errorReportText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter") << "bad value"
                                << "bad value.";
        QTest::newRow("quote") << "'q' is x'"
                               << "'q' is x'";
        QTest::newRow("slash above dot") << "a/"
                                         << "a/.";
        QTest::newRow("full stop") << "done."
                                   << "done.";
        QTest::newRow("bang below dot") << "stop!"
                                        << "stop!";
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorReportText()
    {
        QFETCH(QString, message);
        QTEST(MessageBoxes::errorReportText(message), "text");
    }
};

} // namespace comframe

QTEST_MAIN(comframe::Form1Test)
#include "tst_form1.moc"
