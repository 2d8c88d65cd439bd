// SPDX-License-Identifier: MIT
// Sending from the window to a device that reads slowly or not at all: the window goes on
// polling and answering, and every frame that goes out goes out whole.
#include "ui/unit1.h"

#include "composedframe.h"
#include "deviceterminal.h"
#include "mainwindowfixture.h"
#include "protocol/commandframe.h"
#include "serial/devicelist.h"
#include "showntooltip.h"
#include "ui/appfonts.h"
#include "ui/receivebox.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using comframe::test::composedFrame;
using comframe::test::DeviceTerminal;

namespace comframe {

namespace {

// How long the window's event loop was kept from running: the longest of many short waits,
// less the wait asked for.
class LoopStalls
{
public:
    // Runs the event loop for one short wait and notes how late it came back.
    void wait()
    {
        QElapsedTimer timer;
        timer.start();
        QTest::qWait(kStepMs);
        m_longest = std::max(m_longest, timer.elapsed() - kStepMs);
    }

    qint64 longestMs() const { return m_longest; }

    static constexpr int kStepMs = 5;

private:
    qint64 m_longest = 0;
};

} // namespace

class SendingTest : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    QString portToolTip() { return test::shownToolTip(control<QRadioButton>("rdCOM1")); }

private slots:
    void initTestCase() { installFontSubstitutes(); }

    void init() { makeForm(); }

    void cleanup()
    {
        m_form.reset();
        qunsetenv("COMFRAME_COM1");
    }

    void aLongFrameGoesOutWholeWhileTheWindowPolls()
    {
        // Several times what the terminal takes at once, read at a slow device's pace.
        const std::string lead(30000, 'L');
        const QByteArray frame = composedFrame(lead);
        DeviceTerminal device;
        openOnDevice(device);
        control<QLineEdit>("Edit2")->setText(QString::fromStdString(lead));

        QElapsedTimer pushing;
        pushing.start();
        m_form->btnSendClick();
        QVERIFY2(portToolTip().contains(QStringLiteral("等待发送 ")),
                 "the send waited for the device to take the whole frame");

        // Halfway through, the device answers; the answer must show while the frame still
        // goes out.
        const QByteArray answer("OK\r\n");
        bool answered = false;
        bool answerShownBeforeTheEnd = false;
        QByteArray arrived;
        LoopStalls stalls;
        while (arrived.size() < frame.size() && pushing.elapsed() < 30000) {
            arrived += device.take(96);
            if (!answered && arrived.size() > frame.size() / 2)
                answered = device.send(answer);
            if (answered && !answerShownBeforeTheEnd)
                answerShownBeforeTheEnd = control<ReceiveBox>("mReceive")->text() == "OK\n";
            stalls.wait();
        }
        const qint64 tookMs = pushing.elapsed();

        QCOMPARE(arrived.size(), frame.size());
        QVERIFY(arrived == frame);
        QVERIFY2(answerShownBeforeTheEnd, "polling stopped while the frame went out");
        QVERIFY2(stalls.longestMs() * 10 < tookMs,
                 qPrintable(QStringLiteral("the window stood still for %1 ms of %2 ms")
                                .arg(stalls.longestMs())
                                .arg(tookMs)));
    }

    void aStalledDeviceUnderAutoSendGetsWholeFramesOnceItReads()
    {
        // Frames of 4 KB every 20 ms into a device that reads nothing, until frames are
        // refused: the outgoing queue is full.
        const std::string lead(4000, 'a');
        const QByteArray frame = composedFrame(lead);
        DeviceTerminal device;
        openOnDevice(device);
        control<QLineEdit>("Edit2")->setText(QString::fromStdString(lead));
        auto *autoSend = control<QTimer>("Timer2");
        autoSend->setInterval(20);
        QSignalSpy ticks(autoSend, &QTimer::timeout);

        static const QRegularExpression refusedText(QStringLiteral("未发送 (\\d+) 帧"));
        LoopStalls stalls;
        QElapsedTimer stalled;
        stalled.start();
        m_form->Button5Click();
        while (!refusedText.match(portToolTip()).hasMatch() && stalled.elapsed() < 30000)
            stalls.wait();
        // A few refusals more, to see that they are counted and change nothing else.
        const int ticksAtFirstRefusal = ticks.size();
        while (ticks.size() < ticksAtFirstRefusal + 5 && stalled.elapsed() < 30000)
            stalls.wait();
        m_form->Button5Click();
        const qint64 stalledMs = stalled.elapsed();

        const QString toolTip = portToolTip();
        QVERIFY2(toolTip.startsWith(device.slavePath() + u'\n'), qPrintable(toolTip));
        QVERIFY2(toolTip.contains(QStringLiteral("等待发送 ")), qPrintable(toolTip));
        const int refused = refusedText.match(toolTip).captured(1).toInt();
        QVERIFY2(refused >= 5, qPrintable(toolTip));
        QVERIFY2(stalls.longestMs() * 10 < stalledMs,
                 qPrintable(QStringLiteral("the window stood still for %1 ms of %2 ms")
                                .arg(stalls.longestMs())
                                .arg(stalledMs)));

        // The device reads again: every frame that was not refused arrives, whole and in turn.
        const qsizetype expected = (ticks.size() - refused) * frame.size();
        QByteArray arrived;
        QElapsedTimer reading;
        reading.start();
        while (arrived.size() < expected && reading.elapsed() < 30000) {
            arrived += device.take(4096);
            stalls.wait();
        }
        QTest::qWait(300); // nothing more follows
        arrived += device.take(1 << 20);
        QCOMPARE(arrived.size(), expected);
        QVERIFY(arrived == frame.repeated(ticks.size() - refused));
        QTRY_VERIFY(!portToolTip().contains(QStringLiteral("等待发送")));
        QVERIFY2(portToolTip().contains(refusedText), "the count of refused frames stays");
    }

    void theOtherItemsNameTheirDeviceOnly()
    {
        DeviceTerminal device;
        openOnDevice(device);
        const std::string comTwo = portio::devicePath("COM2");
        QCOMPARE(test::shownToolTip(control<QRadioButton>("rdCOM2")),
                 QString::fromStdString(comTwo)
                     + (devicelist::devicePresent(comTwo)
                            ? QStringLiteral("\n9600 8N1\n设备存在")
                            : QStringLiteral("\n9600 8N1\n设备不存在")));
        QCOMPARE(portToolTip(),
                 device.slavePath() + QStringLiteral("\n9600 8N1\n设备存在\n已打开")
                     + DeviceTerminal::noModemLinesLine());
    }
};

} // namespace comframe

QTEST_MAIN(comframe::SendingTest)
#include "tst_sending.moc"
