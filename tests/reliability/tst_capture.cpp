// SPDX-License-Identifier: MIT
#include "ui/capturecontrol.h"

#include "boxwatcher.h"
#include "caughtstandarderror.h"
#include "decimalbox.h"
#include "deviceterminal.h"
#include "mainwindowfixture.h"
#include "showntooltip.h"
#include "simulateddevice.h"

#include "capture/logline.h"
#include "devicesim/streampattern.h"
#include "protocol/commandframe.h"
#include "pty/pseudoterminal.h"
#include "ui/receivebox.h"
#include "ui/stopsignals.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstring>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace comframe::test;

namespace comframe {

namespace {

// Drives file capture through the main window: a capture starts from a receive box's context menu,
// bytes come from a simulated device or a pseudo terminal, and the file is compared with what the
// decimal box shows. init() builds a fresh form and box reader for each test or data row,
// pollUntil() moves bytes through the window and gathers the box's content in m_shown, and the
// tests hold the file to that. Where a capture may still be writing, the tests call stopAll() or
// wait before they look at the file. The later tests make the opening or the writing fail and
// check the message, the tooltip and standard error.
constexpr std::uint32_t kSeed = 20261216;

// A few hundred kilobytes in the test command; COMFRAME_CAPTURE_FULL=1 asks for 4 MB.
std::uint64_t streamSize()
{
    // An unset or non-numeric variable reads as 0, so only the value 1 asks for the long stream.
    return qEnvironmentVariableIntValue("COMFRAME_CAPTURE_FULL") == 1 ? 4'000'000 : 300'000;
}

// Starts the pattern afresh from kSeed on each call, the seed the device gets on its command line.
// A shorter count therefore gives a prefix of the longer stream, which lets a capture cut off
// midway be checked too.
QByteArray streamBytes(std::uint64_t count)
{
    StreamPattern pattern(kSeed);
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(count));
    for (std::uint64_t i = 0; i < count; ++i)
        bytes.append(static_cast<char>(pattern.next()));
    return bytes;
}

// A file that cannot be opened gives the same empty array as an empty file; comparing with
// non-empty bytes fails for both.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The menu entry of a receive box's context menu whose text starts with start; none if absent.
QAction *menuEntry(QMenu *menu, const QString &start)
{
    // Matching the start is enough because the stop entry goes on with the path and the byte
    // count. The first match wins, so a shared start such as "记录到文件" finds either start entry.
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(start))
            return action;
    }
    return nullptr;
}

// The window's words for a cause, with the system's own words for errno in brackets.
QString windowReason(const char *cause, int errorNumber)
{
    // strerror() answers in the locale's encoding while the cause is a UTF-8 literal, hence the
    // two conversions. Passing both to one arg() call fills them in together, so a percent sign in
    // one cannot be taken for a placeholder. With ENOSPC in an English locale: "磁盘已满 (No space
    // left on device)".
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(cause),
                                         QString::fromLocal8Bit(std::strerror(errorNumber)));
}

// While it lives, this thread's file access is that of nobody, even for root, who passes every
// permission check otherwise; the file system user is the thread's own, so the rest of the
// process keeps its rights.
class FileAccessOfNobody
{
public:
    static constexpr uid_t kNobody = 65534;

    FileAccessOfNobody()
        : m_root(::geteuid() == 0)
    {
        // On Linux, moving the file system user from 0 to another id also takes away root's right
        // to pass file permission checks. Without root the call is left out, as permissions bind
        // the process already.
        if (m_root)
            ::setfsuid(kNobody);
    }
    ~FileAccessOfNobody()
    {
        // Going back to 0 restores root's file rights. The id belongs to the calling thread, so
        // the object must end on the thread that made it.
        if (m_root)
            ::setfsuid(0);
    }
    // A copy that ended early would give root its rights back while the first object still lives.
    FileAccessOfNobody(const FileAccessOfNobody &) = delete;
    FileAccessOfNobody &operator=(const FileAccessOfNobody &) = delete;

    /// Whether file access is now refused where permissions forbid it.
    static bool inEffect() { return ::geteuid() != 0 || ::setfsuid(static_cast<uid_t>(-1)) != 0; }

private:
    // Taken once at construction, so that the destructor undoes exactly what the constructor did.
    bool m_root;
};

// What stands in the way of a capture's file being opened.
enum class OpenBlocker { MissingFolder, Folder, ReadOnlyFolder, FifoWithoutReader };

// What makes a capture's writes fail once it runs.
enum class WriteBlocker { FullDisk, TerminalHungUp };

} // namespace

} // namespace comframe

// The macro specialises a Qt template and has to stand at global scope, which is why the namespace
// closes before it and opens again after. The declarations let the enums be columns of the data
// tables.
Q_DECLARE_METATYPE(comframe::OpenBlocker)
Q_DECLARE_METATYPE(comframe::WriteBlocker)

namespace comframe {

// QObject must come first among the bases for moc. Qt Test finds the private slots by itself: it
// runs init() and cleanup() around each test or row, and takes rows from the slot of the same name
// ending in _data.
class CaptureTest : public QObject, public MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rawCaptureIsTheSeededStream_data();
    void rawCaptureIsTheSeededStream();
    void textLogHasTheFramesSentAndTheBytesReceived();
    void theMenuStopsTheCaptureItStarted();
    void aStopSignalLeavesEverythingReceivedInTheFile();
    void aFullDiskStopsTheCaptureAndTheBoxesKeepAll();
    void aFailedWriteIsToldInTheWindowsWords_data();
    void aFailedWriteIsToldInTheWindowsWords();
    void aFileThatCannotBeOpenedIsToldAndNothingStarts_data();
    void aFileThatCannotBeOpenedIsToldAndNothingStarts();

private:
    // Starts a capture through the raw box's menu, the file dialog answering path.
    bool startFromMenu(CaptureForm form, const QString &path);
    // Polls as the timer would until the decimal box holds count bytes or nothing comes for
    // quietMs; appends what the box shows to shown.
    void pollUntil(std::uint64_t count, int quietMs);

    // Shared by all tests of the object, so files stay from one to the next. Both rows of the
    // seeded stream test write raw.bin, and the second passes only if its capture replaces the old
    // bytes.
    QTemporaryDir m_folder;
    // Reads a box that belongs to m_form, so it is made after the form and dropped before it.
    std::unique_ptr<DecimalBoxReader> m_reader;
    // Adds up over the whole test; pollUntil() counts against this total, not against the bytes
    // new in one call.
    QByteArray m_shown;
};

void CaptureTest::init()
{
    makeForm();
    m_reader = std::make_unique<DecimalBoxReader>(control<ReceiveBox>("Memo1"));
    m_shown.clear();
}

void CaptureTest::cleanup()
{
    m_reader.reset();
    m_form.reset();
}

bool CaptureTest::startFromMenu(CaptureForm form, const QString &path)
{
    // The chooser stands in for the modal file dialog, which would otherwise wait for a user.
    m_form->capture().setPathChooser([path](CaptureForm, const QString &) { return path; });
    const std::unique_ptr<QMenu> menu(control<ReceiveBox>("mReceive")->createContextMenu());
    QAction *entry = menuEntry(menu.get(),
                               form == CaptureForm::Raw ? QStringLiteral("记录到文件 (原始字节)…")
                                                        : QStringLiteral("记录到文件 (文本日志)…"));
    // False means either a missing entry or a capture that did not start; the test of refused
    // files tells them apart by the message it expects.
    if (!entry)
        return false;
    entry->trigger();
    return m_form->capture().running();
}

void CaptureTest::pollUntil(std::uint64_t count, int quietMs)
{
    // Limits the silence, not the whole wait: any growth of m_shown sets it back to quietMs, so a
    // slow but steady stream is not cut off.
    QDeadlineTimer quiet(quietMs);
    while (std::uint64_t(m_shown.size()) < count && !quiet.hasExpired()) {
        // One poll may bring more than is still wanted, so m_shown can end up longer than count.
        // It can also end shorter after a silence, and callers check the size or content
        // themselves.
        const qsizetype before = m_shown.size();
        m_form->Timer1Timer();
        // A failure here leaves only this helper; the calling test goes on to its own checks.
        QVERIFY2(m_reader->readNew([this](std::uint8_t byte) { m_shown.append(char(byte)); }),
                 qPrintable(m_reader->error()));
        QCoreApplication::processEvents();
        if (m_shown.size() == before)
            QThread::msleep(2);
        else
            quiet.setRemainingTime(quietMs);
    }
}

void CaptureTest::rawCaptureIsTheSeededStream_data()
{
    QTest::addColumn<bool>("reopen");
    QTest::newRow("one open port") << false;
    QTest::newRow("closed and opened again halfway") << true;
}

void CaptureTest::rawCaptureIsTheSeededStream()
{
    QFETCH(bool, reopen);
    const std::uint64_t size = streamSize();
    const QString path = m_folder.filePath(QStringLiteral("raw.bin"));
    QVERIFY(startFromMenu(CaptureForm::Raw, path));

    // The device stays for the port to be opened again.
    SimulatedDevice device({QStringLiteral("--stream"), QString::number(size),
                            QStringLiteral("--seed"), QString::number(kSeed),
                            QStringLiteral("--persist")});
    QVERIFY(device.isValid());
    test::openOnDevice(*m_form, device.path());
    // A failed check inside the helper returns from the helper alone, so the test has to ask
    // whether it failed and stop itself.
    if (QTest::currentTestFailed())
        return;
    if (reopen) {
        // With 300000 bytes, the port closes once at least 150000 are shown. The capture is not
        // started again, so one file has to span both connections.
        pollUntil(size / 2, 10'000);
        QVERIFY(std::uint64_t(m_shown.size()) >= size / 2);
        BoxWatcher watcher(m_form.get());
        m_form->Button1Click();
        QTest::qWait(200);
        m_form->btnOpenPortClick();
        QVERIFY2(watcher.seen().isEmpty(), "closing or opening again showed a message");
    }
    pollUntil(size, 10'000);
    // The boxes got the stream whole, and so did the file.
    QCOMPARE(m_shown, streamBytes(size));
    QVERIFY(m_form->capture().running());
    // The count and the file are compared only after the stop, since bytes can appear in the boxes
    // before they are written.
    m_form->capture().stopAll();
    QCOMPARE(m_form->capture().bytesWritten(), size);
    QCOMPARE(fileContents(path), m_shown);
}

void CaptureTest::textLogHasTheFramesSentAndTheBytesReceived()
{
    const QString path = m_folder.filePath(QStringLiteral("traffic.log"));
    QVERIFY(startFromMenu(CaptureForm::TextLog, path));
    // A frame no port took is not in the log.
    {
        BoxWatcher watcher(m_form.get());
        m_form->btnSendClick();
    }
    DeviceTerminal device;
    openOnDevice(device);
    if (QTest::currentTestFailed())
        return;

    m_form->btnSendClick();
    const QByteArray frame = device.received(1);
    QVERIFY(!frame.isEmpty());
    // The literal macro keeps the embedded zero byte, for 13 bytes in all. The line feed, the zero
    // and 0xff must be written in a form that does not break a log line, as the file is split at
    // line feeds below.
    const QByteArray reply = QByteArrayLiteral("OK len=0\r\n\x00\xff|");
    QVERIFY(device.send(reply));
    pollUntil(reply.size(), 2000);
    QCOMPARE(m_shown, reply);
    m_form->capture().stopAll();

    QByteArray sent;
    QByteArray received;
    // Splitting "a\nb\n" gives "a", "b" and an empty last piece; the loop leaves that piece out.
    const QList<QByteArray> lines = fileContents(path).split('\n');
    QCOMPARE(lines.last(), QByteArray()); // every line ends in a line feed
    for (const QByteArray &line : lines.first(lines.size() - 1)) {
        const auto parsed = parseLogLine(line.toStdString());
        QVERIFY2(parsed.has_value(), line.constData());
        // Bytes are joined per direction, so it does not matter if the reply was logged in one
        // line or several.
        QByteArray &bytes = parsed->direction == LogDirection::Sent ? sent : received;
        bytes.append(reinterpret_cast<const char *>(parsed->bytes.data()),
                     qsizetype(parsed->bytes.size()));
    }
    // Exactly one frame: had the send without a port been logged, its bytes would stand here as
    // well.
    QCOMPARE(sent, frame);
    QCOMPARE(received, reply);
    QVERIFY(lines.first().contains(" TX "));
}

void CaptureTest::theMenuStopsTheCaptureItStarted()
{
    const QString path = m_folder.filePath(QStringLiteral("a&b.bin"));
    QVERIFY(startFromMenu(CaptureForm::Raw, path));
    DeviceTerminal device;
    openOnDevice(device);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(device.send(QByteArrayLiteral("12345")));
    pollUntil(5, 2000);
    // The box may show the bytes before the file has them, so the count is waited for.
    QTRY_COMPARE(m_form->capture().bytesWritten(), 5u);

    auto *raw = control<ReceiveBox>("mReceive");
    const QString toolTip = shownToolTip(raw);
    QVERIFY2(toolTip.contains(QStringLiteral("正在记录到文件 (原始字节)")), qPrintable(toolTip));
    QVERIFY2(toolTip.contains(path), qPrintable(toolTip));
    QVERIFY2(toolTip.contains(QStringLiteral("已写入 5 字节")), qPrintable(toolTip));

    // Either box's menu stops it, and says where to and how much; '&' in the path is shown.
    const std::unique_ptr<QMenu> menu(control<ReceiveBox>("Memo1")->createContextMenu());
    // This start is common to both forms' entries, so neither may be offered while a capture runs.
    QVERIFY(!menuEntry(menu.get(), QStringLiteral("记录到文件")));
    QAction *stop = menuEntry(menu.get(), QStringLiteral("停止记录"));
    QVERIFY(stop);
    // A single '&' in menu text marks a shortcut letter and is not drawn, so a&b.bin has to appear
    // as a&&b.bin.
    QVERIFY2(stop->text().contains(QStringLiteral("a&&b.bin")), qPrintable(stop->text()));
    QVERIFY2(stop->text().contains(QStringLiteral("5 字节")), qPrintable(stop->text()));
    stop->trigger();
    QVERIFY(!m_form->capture().running());

    // Bytes after the stop are not kept; the boxes show them.
    QVERIFY(device.send(QByteArrayLiteral("678")));
    // Eight is the total for the test: the five bytes before the stop and these three.
    pollUntil(8, 2000);
    QCOMPARE(m_shown, QByteArrayLiteral("12345678"));
    m_form->capture().stopAll();
    QCOMPARE(fileContents(path), QByteArrayLiteral("12345"));
    // The word occurs in the running tooltip as well as in the stopped one, so its absence rules
    // out both.
    QVERIFY(!shownToolTip(raw).contains(QStringLiteral("记录")));
    const std::unique_ptr<QMenu> after(raw->createContextMenu());
    QVERIFY(menuEntry(after.get(), QStringLiteral("记录到文件 (原始字节)…")));
    QVERIFY(menuEntry(after.get(), QStringLiteral("记录到文件 (文本日志)…")));
}

void CaptureTest::aStopSignalLeavesEverythingReceivedInTheFile()
{
    const std::uint64_t size = streamSize();
    const QString path = m_folder.filePath(QStringLiteral("until the signal.bin"));
    QVERIFY(startFromMenu(CaptureForm::Raw, path));
    // As the program itself does: the signal closes the window.
    StopSignals stopSignals;
    // Must be in place before SIGTERM is raised, whose default action would end the test process.
    connect(&stopSignals, &StopSignals::stopRequested, m_form.get(), &QWidget::close);

    SimulatedDevice device({QStringLiteral("--stream"), QString::number(size),
                            QStringLiteral("--seed"), QString::number(kSeed)});
    QVERIFY(device.isValid());
    test::openOnDevice(*m_form, device.path());
    if (QTest::currentTestFailed())
        return;
    // A third, 100000 of 300000 bytes, leaves plenty of the stream to come, so the signal lands in
    // the middle of it.
    pollUntil(size / 3, 10'000);
    QVERIFY(std::uint64_t(m_shown.size()) >= size / 3);

    QCOMPARE(::raise(SIGTERM), 0);
    // The close comes by way of the event loop, which this waiting check keeps running.
    QTRY_VERIFY(!m_form->isVisible());
    // Closing stopped the capture and waited for the file to have everything.
    QVERIFY(!m_form->capture().running());
    // Closed, the window polls no more: what the boxes show is all that was received.
    QVERIFY(m_reader->readNew([this](std::uint8_t byte) { m_shown.append(char(byte)); }));
    // Shows that the stream was really cut short; a complete one would prove nothing about
    // stopping midway.
    QVERIFY(std::uint64_t(m_shown.size()) < size);
    QCOMPARE(fileContents(path), m_shown);
    QCOMPARE(m_shown, streamBytes(std::uint64_t(m_shown.size())));
}

void CaptureTest::aFullDiskStopsTheCaptureAndTheBoxesKeepAll()
{
    // Linux's /dev/full opens normally and fails each write with ENOSPC, so the capture starts and
    // only then breaks.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("this system has no /dev/full");
    DeviceTerminal device;
    openOnDevice(device);
    if (QTest::currentTestFailed())
        return;
    // Catches from before the capture starts, because the whole text is later compared with a
    // single line; a second report would fail the test.
    CaughtStandardError standardError;
    QVERIFY(startFromMenu(CaptureForm::Raw, QStringLiteral("/dev/full")));
    const QByteArray first(3000, 'a');
    QVERIFY(device.send(first));
    pollUntil(first.size(), 2000);
    // The failure shows only when a write has been tried, which may be after the boxes have the
    // bytes.
    QTRY_VERIFY(!m_form->capture().running());
    m_form->Timer1Timer(); // the poll that notices
    const QByteArray second = QByteArrayLiteral("still shown\r\n");
    QVERIFY(device.send(second));
    pollUntil(first.size() + second.size(), 2000);
    QCOMPARE(m_shown, first + second);
    const QString toolTip = shownToolTip(control<ReceiveBox>("mReceive"));
    QVERIFY2(toolTip.contains(QStringLiteral("记录已停止")), qPrintable(toolTip));
    QVERIFY2(toolTip.contains(QStringLiteral("无法写入：") + windowReason("磁盘已满", ENOSPC)),
             qPrintable(toolTip));

    // A new capture starts afresh; the failure was told once.
    const QString next = m_folder.filePath(QStringLiteral("next.bin"));
    QVERIFY(startFromMenu(CaptureForm::Raw, next));
    // Another poll gives a repeated report its chance to appear before the tooltip and standard
    // error are checked.
    m_form->Timer1Timer();
    QVERIFY(!shownToolTip(control<ReceiveBox>("mReceive")).contains(QStringLiteral("记录已停止")));
    m_form->capture().stopAll();

    const QByteArray error = standardError.text();
    const QByteArray line = "comframe: capture to /dev/full stopped: cannot write: "
        + QByteArray(std::strerror(ENOSPC)) + "\n";
    QCOMPARE(error, line);
}

void CaptureTest::aFailedWriteIsToldInTheWindowsWords_data()
{
    QTest::addColumn<WriteBlocker>("blocker");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a full disk") << WriteBlocker::FullDisk << windowReason("磁盘已满", ENOSPC);
    QTest::newRow("a terminal whose device side closed")
        << WriteBlocker::TerminalHungUp << windowReason("输入输出错误", EIO);
}

// The tooltip names the cause in the window's language with the system's words after it;
// standard error keeps the system's words alone.
void CaptureTest::aFailedWriteIsToldInTheWindowsWords()
{
    QFETCH(WriteBlocker, blocker);
    QFETCH(QString, reason);
    // Declared outside the branch so that the terminal lasts for the whole test, not just until
    // its path is taken.
    std::optional<PseudoTerminal> terminal;
    QString path = QStringLiteral("/dev/full");
    if (blocker == WriteBlocker::TerminalHungUp) {
        terminal.emplace();
        path = QString::fromStdString(terminal->slavePath());
    } else if (!QFile::exists(path)) {
        QSKIP("this system has no /dev/full");
    }
    CaughtStandardError standardError;
    QVERIFY(startFromMenu(CaptureForm::TextLog, path));
    // The order matters: the terminal side has to open while the master is there, and only the
    // writes after the hang-up fail with EIO.
    if (terminal)
        terminal->closeMaster();
    const std::uint8_t bytes[] = {'O', 'K', '\r', '\n'};
    // No port is opened in this test, so the bytes go straight to the capture and check() is
    // called directly to notice the failure.
    m_form->capture().received(bytes);
    QTRY_VERIFY(!m_form->capture().running());
    m_form->capture().check();

    const QString toolTip = shownToolTip(control<ReceiveBox>("mReceive"));
    // Matching the end makes sure that nothing follows the system's words in brackets.
    QVERIFY2(toolTip.endsWith(QStringLiteral("：无法写入：") + reason), qPrintable(toolTip));
    m_form->capture().stopAll();
    const int errorNumber = blocker == WriteBlocker::FullDisk ? ENOSPC : EIO;
    QCOMPARE(standardError.text(),
             "comframe: capture to " + QFile::encodeName(path)
                 + " stopped: cannot write: " + QByteArray(std::strerror(errorNumber)) + "\n");
}

void CaptureTest::aFileThatCannotBeOpenedIsToldAndNothingStarts_data()
{
    QTest::addColumn<OpenBlocker>("blocker");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder that is not there")
        << OpenBlocker::MissingFolder << windowReason("不存在", ENOENT);
    QTest::newRow("a folder chosen as the file")
        << OpenBlocker::Folder << windowReason("是文件夹", EISDIR);
    QTest::newRow("a read-only folder")
        << OpenBlocker::ReadOnlyFolder << windowReason("权限不足", EACCES);
    // This reason is a sentence of its own without the system's words, so it does not go through
    // windowReason().
    QTest::newRow("a FIFO nobody reads")
        << OpenBlocker::FifoWithoutReader << QStringLiteral("没有程序在读取这个管道");
}

void CaptureTest::aFileThatCannotBeOpenedIsToldAndNothingStarts()
{
    QFETCH(OpenBlocker, blocker);
    QFETCH(QString, reason);
    // A folder of its own for each row, since one row changes its permissions.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString path = folder.filePath(QStringLiteral("raw.bin"));
    switch (blocker) {
    case OpenBlocker::MissingFolder:
        path = folder.filePath(QStringLiteral("gone/raw.bin"));
        break;
    case OpenBlocker::Folder:
        path = folder.path();
        break;
    case OpenBlocker::ReadOnlyFolder:
        // Leaves mode 0505: owner and others may list and enter the folder, but not create a file
        // in it.
        QVERIFY(QFile::setPermissions(folder.path(),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther));
        break;
    case OpenBlocker::FifoWithoutReader:
        path = folder.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    }
    BoxWatcher watcher(m_form.get());
    {
        // Only the read-only row fills this in. The block's end gives the rights back before the
        // checks and clean-up, also when a check returns early.
        std::optional<FileAccessOfNobody> nobody;
        if (blocker == OpenBlocker::ReadOnlyFolder) {
            nobody.emplace();
            // setfsuid() reports no error, so the change is confirmed by asking: called with -1 it
            // alters nothing and returns the current id.
            QVERIFY(FileAccessOfNobody::inEffect());
        }
        QVERIFY(!startFromMenu(CaptureForm::Raw, path));
    }
    // Must come before first(), which needs a non-empty list; it also holds the refusal to one
    // message.
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen().first().text,
             QStringLiteral("无法记录到文件 %1：%2").arg(path, reason));
    QVERIFY(!shownToolTip(control<ReceiveBox>("mReceive")).contains(QStringLiteral("记录")));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("raw.bin"))));
    // QTemporaryDir removes the folder when it goes out of scope, and deleting entries in it needs
    // the write permission back.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace comframe

// Sets up the application object that the widgets need, then runs the slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(comframe::CaptureTest)
#include "tst_capture.moc"
