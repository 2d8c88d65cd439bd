// SPDX-License-Identifier: MIT
#include "ui/unit1.h"

#include "boxwatcher.h"
#include "decimalbox.h"
#include "expectedtraffic.h"
#include "mainwindowfixture.h"
#include "processprobe.h"
#include "simulateddevice.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QThread>

using namespace comframe::test;

namespace comframe {

namespace {

struct SoakSize
{
    int frames;
    std::uint64_t streamBytes;
    const char *name;
};

// The full run takes minutes; the test command runs a tenth of it (a twentieth with sanitizers,
// which slow the text boxes down several times). COMFRAME_SOAK_FULL=1 asks for the full run.
SoakSize soakSize()
{
    if (qEnvironmentVariableIntValue("COMFRAME_SOAK_FULL") == 1)
        return {20000, 20'000'000, "full"};
#ifdef COMFRAME_SANITIZE
    return {1000, 1'000'000, "sanitizer"};
#else
    return {2000, 2'000'000, "short"};
#endif
}

constexpr std::uint32_t kSeed = 20240611;
// Resident memory may grow by at most this much per byte received, both boxes together.
constexpr double kMemoryPerByte = 40.0;
// The first bytes also load fonts and glyph caches once, some 15 MB that only a long run
// spreads thin; a short run holds the growth after its first tenth to the budget.
constexpr std::uint64_t kWarmUpShare = 10;

} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

private slots:
    void nothingLostOverALongRun();
};

void SoakTest::nothingLostOverALongRun()
{
    const SoakSize size = soakSize();
    TForm1 form(QStringLiteral("comframe"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *lead = test::findControl<QLineEdit>(&form, "Edit2");
    auto *decimal = test::findControl<ReceiveBox>(&form, "Memo1");
    auto *autoSend = test::findControl<QTimer>(&form, "Timer2");
    QTest::qWait(50);

    const QStringList filesAtStart = ProcessProbe::openFiles();
    const int threadsAtStart = ProcessProbe::threadCount();
    const std::int64_t memoryAtStart = ProcessProbe::residentBytes();

    std::string wire; // every frame the tool sent, for the device's log
    ExpectedTraffic traffic(size.streamBytes, kSeed);
    QStringList bodies;
    auto sent = [&](const QString &body) {
        bodies.append(body);
        wire += frameFor(body.toStdString());
        traffic.expectReply(replyTo(body.toStdString()));
    };
    // Auto-send is on for the whole run: its own ticks send the fields as they stand, too. The
    // connection goes with the window and its timer.
    connect(autoSend, &QTimer::timeout, &form, [lead, sent] { sent(lead->text()); });

    QElapsedTimer clock;
    clock.start();
    {
        SimulatedDevice device({QStringLiteral("--stream"), QString::number(size.streamBytes),
                                QStringLiteral("--seed"), QString::number(kSeed)});
        QVERIFY(device.isValid());
        test::openOnDevice(form, device.path());
        if (QTest::currentTestFailed())
            return;
        form.Button5Click();
        QVERIFY(autoSend->isActive());

        DecimalBoxReader reader(decimal);
        QString failure;
        auto show = [&](std::uint8_t byte) {
            if (!traffic.take(byte) && failure.isEmpty())
                failure = traffic.error();
        };
        int frames = 0;
        std::int64_t memoryWarm = -1;
        std::uint64_t bytesWarm = 0;
        const QDeadlineTimer deadline(size.frames > 10000 ? 3600'000 : 600'000);
        while (frames < size.frames || traffic.repliesDue() > 0
               || traffic.streamTaken() < size.streamBytes) {
            QVERIFY2(!deadline.hasExpired(),
                     qPrintable(QStringLiteral("stalled at %1 bytes, %2 frames, %3 replies due")
                                    .arg(traffic.bytesTaken())
                                    .arg(frames)
                                    .arg(traffic.repliesDue())));
            // Frames spread over the whole stream, so replies land all along it.
            if (frames < size.frames
                && std::uint64_t(frames) * size.streamBytes
                    <= std::uint64_t(size.frames) * traffic.streamTaken()) {
                lead->setText(QString::number(frames));
                form.btnSendClick();
                sent(lead->text());
                if (++frames == size.frames)
                    form.Button5Click(); // auto-send off: no frame after the last one
            }
            const std::uint64_t before = traffic.bytesTaken();
            form.Timer1Timer();
            QVERIFY2(reader.readNew(show), qPrintable(reader.error()));
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCoreApplication::processEvents();
            if (traffic.bytesTaken() == before)
                QThread::usleep(300);
            if (memoryWarm < 0 && traffic.streamTaken() * kWarmUpShare >= size.streamBytes) {
                memoryWarm = ProcessProbe::residentBytes();
                bytesWarm = traffic.bytesTaken();
            }
        }
        QVERIFY(!autoSend->isActive());

        // A little longer: nothing more may come.
        for (int i = 0; i < 20; ++i) {
            QThread::msleep(5);
            form.Timer1Timer();
        }
        QVERIFY2(reader.readNew(show), qPrintable(reader.error()));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(traffic.complete(), qPrintable(traffic.error()));
        const qint64 elapsed = clock.elapsed();
        const std::int64_t memoryAtEnd = ProcessProbe::residentBytes();
        const std::int64_t growth = memoryAtEnd - memoryAtStart;
        const double perByte = double(growth) / double(traffic.bytesTaken());
        const double perByteWarm
            = double(memoryAtEnd - memoryWarm) / double(traffic.bytesTaken() - bytesWarm);

        {
            BoxWatcher watcher(&form);
            form.Button1Click();
            QVERIFY(watcher.seen().isEmpty());
        }
        QCOMPARE(device.waitForExit(10000), 0); // the tool closed the line
        QFile log(device.logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(log.readAll() == QByteArray::fromStdString(wire),
                 "the device did not receive exactly the frames sent");

        qInfo("soak (%s): %d frames by the test, %llu replies, %llu stream bytes, %llu bytes "
              "in all, %.1f s, resident memory +%.1f MB = %.1f bytes per byte received (%.1f after "
              "the first tenth)",
              size.name, frames, static_cast<unsigned long long>(traffic.repliesTaken()),
              static_cast<unsigned long long>(traffic.streamTaken()),
              static_cast<unsigned long long>(traffic.bytesTaken()), elapsed / 1000.0, growth / 1e6,
              perByte, perByteWarm);
#ifndef COMFRAME_SANITIZE // the sanitizer's own bookkeeping grows with every allocation
        const double measured = size.frames == 20000 ? perByte : perByteWarm;
        QVERIFY2(measured <= kMemoryPerByte, qPrintable(QString::number(measured)));
#endif
        QVERIFY(traffic.repliesTaken() >= std::uint64_t(size.frames));
    }

    // The whole box read again from the top, all replies due from the start, tells the same.
    ExpectedTraffic again(size.streamBytes, kSeed);
    for (const QString &body : std::as_const(bodies))
        again.expectReply(replyTo(body.toStdString()));
    DecimalBoxReader fromTop(decimal);
    QVERIFY2(fromTop.readNew([&](std::uint8_t byte) { again.take(byte); }),
             qPrintable(fromTop.error()));
    QVERIFY2(again.complete(), qPrintable(again.error()));
    QCOMPARE(again.bytesTaken(), traffic.bytesTaken());

    QCOMPARE(ProcessProbe::threadCount(), threadsAtStart);
    QCOMPARE(ProcessProbe::openFiles(), filesAtStart);
    qInfo("soak: %lld open files and %d threads at start and end",
          static_cast<long long>(filesAtStart.size()), threadsAtStart);
}

} // namespace comframe

QTEST_MAIN(comframe::SoakTest)
#include "tst_soak.moc"
#include "ui/receivebox.h"
