// SPDX-License-Identifier: MIT
#include "ui/unit1.h"

#include "boxwatcher.h"
#include "decimalbox.h"
#include "deviceterminal.h"
#include "mainwindowfixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace comframe::test;

namespace {

enum class BoxKind { Simple, ErrorReport, OpenFailure, SetupRefusal };

} // namespace

Q_DECLARE_METATYPE(BoxKind)

namespace comframe {

namespace {

// Bytes a misbehaving device sends: zero, CR and LF alone and in pairs, and broken UTF-8.
QByteArray awkwardBytes()
{
    QByteArray bytes("\x00\x0a\x0d\x0d\x0a\x41\xc3\x0a\xe2\x82\xff\xfe\xc0\x80\xed\xa0\x80"
                     "\xf0\x9f\x98\x0d\x00\x00\x7f",
                     24);
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(255 - i));
    return bytes;
}

// A named pipe: it opens like a device but is no terminal, so its line settings are refused,
// while bytes written into it can still be read.
class Fifo
{
public:
    Fifo()
        : m_path(m_dir.filePath(QStringLiteral("line")))
    {
        m_valid = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
    }
    ~Fifo()
    {
        if (m_writer >= 0)
            ::close(m_writer);
    }
    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }
    // Only once the tool holds the read side; a pipe with no reader takes no bytes.
    bool send(const QByteArray &bytes)
    {
        if (m_writer < 0)
            m_writer = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
        return m_writer >= 0 && ::write(m_writer, bytes.constData(), bytes.size()) == bytes.size();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_valid = false;
    int m_writer = -1;
};

} // namespace

class BoxesTest : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    QString text(const char *edit) { return control<QLineEdit>(edit)->text(); }

    // Everything the decimal box shows, read back into bytes.
    QByteArray shownBytes()
    {
        DecimalBoxReader reader(control<ReceiveBox>("Memo1"));
        QByteArray bytes;
        if (!reader.readNew([&](std::uint8_t b) { bytes.append(static_cast<char>(b)); }))
            qWarning("%s", qPrintable(reader.error()));
        return bytes;
    }

    // Sends one frame with byte A set to a; the device must get exactly that frame.
    void sendReachesDevice(DeviceTerminal &device, const QString &a, const QByteArray &frame)
    {
        const qsizetype before = device.received(0, 0).size();
        control<QLineEdit>("Edit3")->setText(a);
        control<QLineEdit>("Edit4")->clear();
        m_form->btnSendClick();
        QCOMPARE(device.received(before + frame.size()).mid(before), frame);
    }

private slots:
    void initTestCase()
    {
        // A pipe whose reader is gone must fail a write, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
    }
    void init()
    {
        m_form = std::make_unique<TForm1>(QStringLiteral("comframe"));
        m_form->show();
    }
    void cleanup()
    {
        m_form.reset();
        qunsetenv("COMFRAME_COM1");
        qunsetenv("COMFRAME_COM2");
    }

    void pollingGoesOnUnderEveryBox_data()
    {
        QTest::addColumn<BoxKind>("kind");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("ownerless");
        QTest::newRow("simple box: open while open")
            << BoxKind::Simple << QStringLiteral("通信端口已打开!不需再开!") << false;
        QTest::newRow("error report: bad field in send")
            << BoxKind::ErrorReport << QStringLiteral("'zz' is not a valid integer value.")
            << false;
        QTest::newRow("owner-less: open failed, other port opened meanwhile")
            << BoxKind::OpenFailure << QStringLiteral("打开通信端口错误!!") << true;
        QTest::newRow("owner-less: line settings refused")
            << BoxKind::SetupRefusal << QStringLiteral("通信端口设置错误!!!") << true;
    }
    void pollingGoesOnUnderEveryBox()
    {
        QFETCH(BoxKind, kind);
        QFETCH(QString, boxText);
        QFETCH(bool, ownerless);

        DeviceTerminal device;
        Fifo fifo;
        QVERIFY(device.isValid() && fifo.isValid());
        qputenv("COMFRAME_COM1", device.slavePath().toLocal8Bit());
        qputenv("COMFRAME_COM2",
                kind == BoxKind::SetupRefusal ? fifo.path().toLocal8Bit()
                                              : QByteArray("/nonexistent/comframe-port"));

        const QByteArray frameA65("\x02\x41\x58\xE5\x03", 5);
        if (kind == BoxKind::Simple || kind == BoxKind::ErrorReport) {
            m_form->btnOpenPortClick();
            sendReachesDevice(device, QStringLiteral("65"), frameA65);
        }

        // The user's part while the box is up: make bytes arrive, wait until both boxes show
        // them, then press OK. Ten seconds at most, so a stopped poll fails instead of hanging.
        const QByteArray payload = awkwardBytes();
        bool fed = false;
        bool taken = false;
        QElapsedTimer up;
        BoxWatcher watcher(m_form.get(), [&] {
            if (!fed) {
                fed = true;
                up.start();
                if (kind == BoxKind::OpenFailure) {
                    // The box disables nothing: another port can be opened under it.
                    control<QRadioButton>("rdCOM1")->setChecked(true);
                    control<QPushButton>("btnOpenPort")->click();
                }
                taken = kind == BoxKind::SetupRefusal ? fifo.send(payload) : device.send(payload);
            }
            return shownBytes().size() >= payload.size() || up.elapsed() > 10000;
        });

        switch (kind) {
        case BoxKind::Simple:
            m_form->btnOpenPortClick();
            break;
        case BoxKind::ErrorReport:
            control<QLineEdit>("Edit4")->setText(QStringLiteral("zz"));
            control<QPushButton>("btnSend")->click();
            break;
        case BoxKind::OpenFailure:
        case BoxKind::SetupRefusal:
            control<QRadioButton>("rdCOM2")->setChecked(true);
            m_form->btnOpenPortClick();
            break;
        }

        QVERIFY2(taken, "the line did not take the bytes");
        QCOMPARE(watcher.seen().size(), 1);
        const SeenBox &box = watcher.seen().first();
        QCOMPARE(box.text, boxText);
        QCOMPARE(box.title.trimmed().isEmpty(), ownerless);
        QCOMPARE(box.mainWindowEnabled, ownerless);
        QVERIFY2(up.elapsed() <= 10000, "the bytes did not show while the box was up");
        QCOMPARE(shownBytes(), payload);

        // What closing the box leaves behind.
        switch (kind) {
        case BoxKind::Simple:
        case BoxKind::OpenFailure:
            // The open port is still the device's.
            sendReachesDevice(device, QStringLiteral("65"), frameA65);
            break;
        case BoxKind::ErrorReport:
            // Nothing was written and the CRC boxes kept their values; the port is still open.
            QCOMPARE(device.received(6, 300), frameA65);
            QCOMPARE(text("Edit9"), QStringLiteral("88"));
            QCOMPARE(text("Edit10"), QStringLiteral("229"));
            sendReachesDevice(device, QStringLiteral("1"), QByteArray("\x02\x01\x10\x21\x03", 5));
            break;
        case BoxKind::SetupRefusal: {
            // The refused line was let go: closing says there is nothing to close.
            m_form->Button1Click();
            QCOMPARE(watcher.seen().size(), 2);
            QCOMPARE(watcher.seen().last().text, QStringLiteral("该通讯端口已经关闭!"));
            break;
        }
        }
        // Polling carries on after the box as before.
        if (kind != BoxKind::SetupRefusal) {
            QVERIFY(device.send("end"));
            QTRY_COMPARE(shownBytes(), payload + "end");
        }
    }

    // Under the refusal box the user closes the refused line and opens the device, which may get
    // the very same descriptor number; closing the box must let go of the refused line only.
    void setupRefusalReleasesOnlyTheRefusedLine()
    {
        DeviceTerminal device;
        Fifo fifo;
        QVERIFY(device.isValid() && fifo.isValid());
        qputenv("COMFRAME_COM1", device.slavePath().toLocal8Bit());
        qputenv("COMFRAME_COM2", fifo.path().toLocal8Bit());
        control<QRadioButton>("rdCOM2")->setChecked(true);

        bool reopened = false;
        bool taken = false;
        QElapsedTimer up;
        BoxWatcher watcher(m_form.get(), [&] {
            if (!reopened) {
                reopened = true;
                up.start();
                control<QPushButton>("Button1")->click();
                control<QRadioButton>("rdCOM1")->setChecked(true);
                control<QPushButton>("btnOpenPort")->click();
                taken = device.send("up");
            }
            return shownBytes() == "up" || !taken || up.elapsed() > 10000;
        });
        m_form->btnOpenPortClick();
        QVERIFY(taken);
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().text, QStringLiteral("通信端口设置错误!!!"));

        sendReachesDevice(device, QStringLiteral("65"), QByteArray("\x02\x41\x58\xE5\x03", 5));
        QVERIFY(device.send("still"));
        QTRY_COMPARE(shownBytes(), QByteArray("upstill"));
        // Closing the device's port now is silent: it was still open.
        m_form->Button1Click();
        QVERIFY2(watcher.seen().size() == 1, "the device's port was no longer open");
    }
};

} // namespace comframe

QTEST_MAIN(comframe::BoxesTest)
#include "tst_boxes.moc"
#include "ui/receivebox.h"
