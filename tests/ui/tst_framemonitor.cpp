// SPDX-License-Identifier: MIT
// The frame monitor (帧监视): the real window against a pseudo-terminal device that answers
// with frames, good, corrupted, holding the markers in their bodies, or amid noise.
#include "ui/framemonitor.h"

#include "deviceterminal.h"
#include "mainwindowfixture.h"
#include "monitor/framelog.h"
#include "monitor/rowtext.h"
#include "protocol/crc16.h"
#include "ui/appfonts.h"
#include "ui/framemonitorwindow.h"
#include "ui/frametablemodel.h"
#include "ui/receivebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

using comframe::test::DeviceTerminal;

namespace comframe {

namespace {

using namespace std::chrono_literals;

// Longer than the monitor's silence, so that what the device sends apart is taken apart.
constexpr int kApartMs = 80;

// Wraps body as STX, body, CRC, ETX, with the CRC's high byte first. The CRC covers the body
// alone, not the markers, so a frame is four bytes longer than its body: "OK len=0" has 8 bytes
// and its frame 12.
QByteArray frameOf(const QByteArray &body, char stx = 2, char etx = 3)
{
    const auto *data = reinterpret_cast<const std::uint8_t *>(body.constData());
    const std::uint16_t crc = CalcCrc(std::span(data, static_cast<std::size_t>(body.size())));
    return stx + body + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF) + etx;
}

QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

/// A row as the table shows it: direction, bytes, check.
struct ShownRow
{
    QString direction;
    QString bytes;
    QString check;

    friend bool operator==(const ShownRow &, const ShownRow &) = default;
};

// QCOMPARE finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ShownRow. QtTest frees the returned array.
char *toString(const ShownRow &row)
{
    return QTest::toString(QStringLiteral("%1 [%2] %3").arg(row.direction, row.bytes, row.check));
}

} // namespace

// Each test drives the main window through its own widgets while a DeviceTerminal plays the far
// end of the port, then reads the result from the table, the clipboard, a CSV file or the log.
// Tests with a device start with openBoth(), since the table exists only once the monitor's window
// does. What the device sends must be spaced by kApartMs to become separate rows, and rows appear
// only while the event loop runs, hence the QTRY_ macros and qWait().
class FrameMonitorTest : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    FrameMonitor &monitor() { return m_form->frameMonitor(); }
    // Needs the monitor's window to have been opened. The cast is unchecked and relies on the
    // table using a FrameTableModel directly, with no proxy model between.
    FrameTableModel *model()
    {
        return static_cast<FrameTableModel *>(monitor().window()->table()->model());
    }

    // Reads the rows through the model's display role, so only those the current filters let
    // through are returned, in table order.
    QList<ShownRow> shownRows()
    {
        QList<ShownRow> rows;
        const FrameTableModel *table = model();
        for (int row = 0; row < table->rowCount(); ++row) {
            const auto cell = [table, row](int column) {
                return table->data(table->index(row, column), Qt::DisplayRole).toString();
            };
            rows.append({cell(FrameTableModel::Direction), cell(FrameTableModel::Bytes),
                         cell(FrameTableModel::Check)});
        }
        return rows;
    }

    /// Opens COM1 on device and the monitor with F2, as a user would.
    void openBoth(DeviceTerminal &device)
    {
        makeForm();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        openOnDevice(device);
        QTest::keyClick(m_form.get(), Qt::Key_F2);
        QVERIFY(monitor().window() && monitor().window()->isVisible());
    }

    /// Sends the frame of the fields, which the device reads whole.
    void send(DeviceTerminal &device, int frameSize)
    {
        // The device's count runs on over the whole test, so the check is on the total: with 4
        // bytes already received, another 4-byte frame must bring it to 8.
        const qsizetype before = device.received(0, 0).size();
        control<QPushButton>("btnSend")->click();
        QCOMPARE(device.received(int(before) + frameSize).size(), before + frameSize);
    }

    std::unique_ptr<QMenu> m_menu;

private slots:
    void initTestCase() { installFontSubstitutes(); }

    // Runs after each test, failed ones too. The menu was made by a box of the form, so it goes
    // before the form does, and the variable is unset so that the next test does not inherit this
    // one's port.
    void cleanup()
    {
        m_menu.reset();
        m_form.reset();
        qunsetenv("COMFRAME_COM1");
    }

    void opensWithF2AndFromBothBoxMenus()
    {
        makeForm();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QVERIFY(!monitor().recording());
        QTest::keyClick(m_form.get(), Qt::Key_F2);
        FrameMonitorWindow *window = monitor().window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("帧监视"));
        QVERIFY(monitor().recording());
        // Recording follows the window: it starts when the window opens and must stop as soon as
        // it is closed.
        window->close();
        QVERIFY(!monitor().recording());

        // The window was closed above, so each pass also shows that the menu entry can bring it
        // back, and closes it again for the next box.
        for (const char *box : {"mReceive", "Memo1"}) {
            m_menu.reset(control<ReceiveBox>(box)->createContextMenu());
            QAction *entry = nullptr;
            for (QAction *action : m_menu->actions())
                if (action->text() == QStringLiteral("帧监视"))
                    entry = action;
            QVERIFY2(entry, box);
            QCOMPARE(entry->shortcut(), QKeySequence(Qt::Key_F2));
            entry->trigger();
            QVERIFY(monitor().window()->isVisible());
            monitor().window()->close();
        }
    }

    void framesRepliesAndNoiseBecomeRows()
    {
        DeviceTerminal device;
        openBoth(device);
        send(device, 4); // 02 00 00 03

        const QByteArray good = frameOf("OK len=0");
        const QByteArray noise = "xyz";
        // The frame has 12 bytes: STX at 0, the body at 1 to 8, the CRC at 9 and 10, ETX at 11.
        // Changing index 10 leaves both markers in place, so the bytes are still taken as a frame,
        // but one whose check fails.
        QByteArray corrupted = frameOf("OK len=1");
        // The CRC's low byte, one bit off.
        corrupted[corrupted.size() - 2] = static_cast<char>(corrupted[corrupted.size() - 2] ^ 1);
        // A body holding both markers and a CRC byte equal to ETX is still one frame.
        const QByteArray markersInside = frameOf(QByteArray("\x02\x41\x03\x42", 4));
        for (const QByteArray &reply : {good, noise, corrupted, markersInside}) {
            QVERIFY(device.send(reply));
            QTest::qWait(kApartMs);
        }
        QTRY_COMPARE(model()->rowCount(), 5);

        // The CRC the body should have. The one received differs from it in the lowest bit alone,
        // hence the XOR with 1 below. Both are shown as four hex digits padded with zeros, and
        // toUpper() raises the letters among them.
        const std::uint16_t expected = CalcCrc(
            std::span(reinterpret_cast<const std::uint8_t *>("OK len=1"), std::size_t {8}));
        const QList<ShownRow> want {
            {QStringLiteral("发"), QStringLiteral("02 00 00 03"), QStringLiteral("正确")},
            {QStringLiteral("收"), hexOf(good), QStringLiteral("正确")},
            {QStringLiteral("收"), hexOf(noise), QStringLiteral("—")},
            {QStringLiteral("收"), hexOf(corrupted),
             QStringLiteral("错误 (应为 %1, 收到 %2)")
                 .arg(expected, 4, 16, QLatin1Char('0'))
                 .arg(expected ^ 0x0001, 4, 16, QLatin1Char('0'))
                 .toUpper()},
            {QStringLiteral("收"), hexOf(markersInside), QStringLiteral("正确")},
        };
        QCOMPARE(shownRows(), want);
        // Every reply follows the frame sent: each has a round trip, the first a short one.
        for (int row = 1; row < 5; ++row)
            QVERIFY(!model()
                         ->data(model()->index(row, FrameTableModel::RoundTrip), Qt::DisplayRole)
                         .toString()
                         .isEmpty());
    }

    // The fields are changed while the monitor is already open, so it has to take up new markers
    // without being reopened. They hold decimal numbers: 170 is 0xAA and 85 is 0x55. A frame with
    // the former markers then counts as noise and gets a dash for its check.
    void markersFollowTheFields()
    {
        DeviceTerminal device;
        openBoth(device);
        control<QLineEdit>("Edit1")->setText(QStringLiteral("170"));
        control<QLineEdit>("Edit6")->setText(QStringLiteral("85"));
        const QByteArray ownMarkers = frameOf("ping", '\xAA', '\x55');
        const QByteArray defaultMarkers = frameOf("ping");
        QVERIFY(device.send(ownMarkers));
        QTest::qWait(kApartMs);
        QVERIFY(device.send(defaultMarkers));
        QTRY_COMPARE(model()->rowCount(), 2);
        QCOMPARE(shownRows().at(0).check, QStringLiteral("正确"));
        QCOMPARE(shownRows().at(1).check, QStringLiteral("—"));
    }

    void filtersCopyExportAndClear()
    {
        DeviceTerminal device;
        openBoth(device);
        send(device, 4);
        QByteArray corrupted = frameOf("bad");
        // Index 1 is the first byte of the body, after STX. "bad" becomes "Bad" under the CRC of
        // the old text, so the check fails while the markers still fit.
        corrupted[1] = 'B';
        // The comma and the quotes in this body are there for the CSV part below, where they need
        // escaping.
        QVERIFY(device.send(frameOf(QByteArray("a,\"b\"=c", 7))));
        QTest::qWait(kApartMs);
        QVERIFY(device.send(corrupted));
        QTRY_COMPARE(model()->rowCount(), 3);

        FrameMonitorWindow *window = monitor().window();
        auto *errorsOnly = window->findChild<QCheckBox *>(QStringLiteral("crcErrorsOnly"));
        auto *showReceived = window->findChild<QCheckBox *>(QStringLiteral("showReceived"));
        QVERIFY(errorsOnly && showReceived);
        QCOMPARE(errorsOnly->text(), QStringLiteral("仅校验错误"));
        errorsOnly->setChecked(true);
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(shownRows().at(0).bytes, hexOf(corrupted));
        QVERIFY(shownRows().at(0).check.startsWith(QStringLiteral("错误")));
        // This filter has to go first: the one corrupted frame was received, so with both filters
        // on no row would be left.
        errorsOnly->setChecked(false);
        showReceived->setChecked(false); // the frame sent alone
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(shownRows().at(0).direction, QStringLiteral("发"));
        // All three rows must be visible again, because selectAll() reaches only the rows the
        // table shows.
        showReceived->setChecked(true);

        // Ctrl+C copies the selected rows, a line each, the columns separated by tabs.
        window->table()->selectAll();
        // Emptied first, so that text left from before cannot pass for the copy.
        QApplication::clipboard()->clear();
        QTest::keyClick(window->table(), Qt::Key_C, Qt::ControlModifier);
        const QStringList lines
            = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
        // Skipping empty parts above makes the count independent of a line break at the end. Six
        // tabs in a line mean seven columns.
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines)
            QCOMPARE(line.count(u'\t'), 6);
        QVERIFY(lines[0].contains(QStringLiteral("\t发\t4\t02 00 00 03\t")));

        // The CSV holds every row, also those a filter hides, behind one header line.
        errorsOnly->setChecked(true);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("frames.csv"));
        // writeCsv() returns an empty string on success and a message otherwise.
        QCOMPARE(window->writeCsv(path), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> csv = file.readAll().split('\n');
        QCOMPARE(csv.value(0).trimmed(),
                 QByteArray("time,direction,length,hex,text,crc,rtt_first_ms,rtt_end_ms"));
        QCOMPARE(csv.size(), 5); // header, three rows, and the end of the last line
        QVERIFY(csv[2].contains("a,\"\"b\"\"=c"));

        // A file that cannot be written is reported, and nothing is left half-written.
        QVERIFY(!window->writeCsv(folder.filePath(QStringLiteral("none/frames.csv"))).isEmpty());

        // The error filter is still on and hides two of the three rows, so an empty table alone
        // would not prove that they are gone. The log is checked as well.
        window->findChild<QPushButton *>(QStringLiteral("clear"))->click();
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(monitor().log().size(), std::size_t {0});
    }

    void roundTripsAreWhenRepliesCame()
    {
        DeviceTerminal device;
        openBoth(device);
        // The device answers each frame 30 ms after it has it, from a thread of its own while
        // the window polls; it notes when it wrote.
        constexpr int kReplies = 3;
        // Filled by the answering threads and read here without a lock, which holds because each
        // thread is joined before the next starts and before the first read. It uses the system
        // clock since the times are later subtracted from those in the log.
        std::vector<std::chrono::system_clock::time_point> written;
        for (int reply = 0; reply < kReplies; ++reply) {
            // Between this line and join() there must be no check that can return from the test:
            // destroying a thread that is still joinable ends the program.
            std::thread answer([&device, &written] {
                QByteArray frame;
                const auto deadline = std::chrono::steady_clock::now() + 2s;
                // Four bytes are the whole frame sent, one with an empty body. The deadline lets
                // the thread end, and join() return, even if nothing arrives.
                while (frame.size() < 4 && std::chrono::steady_clock::now() < deadline) {
                    frame += device.take(64);
                    std::this_thread::sleep_for(1ms);
                }
                std::this_thread::sleep_for(30ms);
                // Noted just before the write, so the time measured includes the write itself.
                written.push_back(std::chrono::system_clock::now());
                device.send(frameOf("OK"));
            });
            control<QPushButton>("btnSend")->click();
            // Keeps the event loop running long enough for the 30 ms pause and a poll after it, so
            // the reply is read before the next frame is sent.
            QTest::qWait(250);
            answer.join();
        }
        QTRY_COMPARE(model()->rowCount(), 2 * kReplies);
        QCOMPARE(written.size(), std::size_t(kReplies));
        // Each reply's time is when it came, not when a poll (every 100 ms) read it.
        const FrameLog &log = monitor().log();
        for (int reply = 0; reply < kReplies; ++reply) {
            // Rows alternate between a frame sent and its reply, so replies 0, 1 and 2 are at rows
            // 1, 3 and 5.
            const FrameRow row = log.row(std::size_t(2 * reply + 1));
            QCOMPARE(row.direction, RowDirection::Received);
            // The limit of 25 ms is well below the polling interval: a reply stamped when read,
            // say 60 ms after it came, would fail.
            const auto off = std::chrono::abs(row.first - written[std::size_t(reply)]);
            QVERIFY2(
                off <= 25ms,
                qPrintable(
                    QStringLiteral("reply %1 shown %2 us from when it came")
                        .arg(reply)
                        .arg(std::chrono::duration_cast<std::chrono::microseconds>(off).count())));
            // The device waits 30 ms before it answers, so a shorter round trip would be wrong.
            // The 5 ms between allow for inexact clocks.
            QVERIFY(row.roundTripFirst && *row.roundTripFirst >= 25ms);
        }
    }

    void placeIsKeptAcrossRuns()
    {
        makeForm();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTest::keyClick(m_form.get(), Qt::Key_F2);
        QVERIFY(monitor().window());
        const QRect place(200, 150, 700, 300);
        monitor().window()->setGeometry(place);
        monitor().window()->close();
        // The monitor belongs to the form, so after this the window has to be opened and fetched
        // anew. The place can then only come from what was stored when the first one closed.
        remakeForm();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTest::keyClick(m_form.get(), Qt::Key_F2);
        QVERIFY(monitor().window());
        QCOMPARE(monitor().window()->geometry(), place);
    }
};

} // namespace comframe

// Supplies main() with the QApplication the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(comframe::FrameMonitorTest)
#include "tst_framemonitor.moc"
