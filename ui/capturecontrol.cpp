// SPDX-License-Identifier: MIT
#include "ui/capturecontrol.h"

#include "ui/boxtooltip.h"
#include "ui/diagnostics.h"

#include "capture/capturefile.h"
#include "codec/showntext.h"
#include "serial/deviceaccess.h"
#include "serial/reasontext.h"

#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QStandardPaths>

#include <filesystem>

namespace comframe {

namespace {

// Keeps at most one current capture for a window. start() opens the target and makes a
// LineCapture, received() and sent() feed it, and check() notices failures and new byte counts.
// stop() moves it to m_finishing, where it writes out its queue until a later check() finds it
// finished and drops it. A capture that failed by itself stays in m_capture with its reason in
// m_failure, so the tooltip can go on telling it. None of these methods schedules check(), so the
// owner has to call it repeatedly.
constexpr int kMenuPathLength = 60;

QString formName(CaptureForm form)
{
    return form == CaptureForm::Raw ? QStringLiteral("原始字节") : QStringLiteral("文本日志");
}

// UTF-16 to the system's own: wide on Windows, UTF-8 (as Qt 6 names files) on POSIX systems.
std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

LogTime logTimeOf(const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(),   date.month(),  date.day(), time.hour(),
            time.minute(), time.second(), time.msec()};
}

// Gives an empty path when the user cancels, which ask() takes as no request.
QString askPath(QWidget *window, CaptureForm form, const QString &suggested)
{
    // The dialog asks before an existing file is replaced.
    const QString filter = form == CaptureForm::Raw
        ? QStringLiteral("原始字节 (*.bin);;所有文件 (*)")
        : QStringLiteral("文本日志 (*.log);;所有文件 (*)");
    return QFileDialog::getSaveFileName(window, QStringLiteral("记录到文件"), suggested, filter);
}

QString openFailure(const CaptureOpenError &error)
{
    // Without a default label the compiler can warn when a kind is added. System alone leaves the
    // switch, since its words come from the error code.
    switch (error.kind) {
    case CaptureOpenError::Kind::NoReader:
        return QStringLiteral("没有程序在读取这个管道");
    case CaptureOpenError::Kind::NotRegularFile:
        return QStringLiteral("这不是普通文件，不会写入");
    case CaptureOpenError::Kind::NotTheNodeChosen:
        return QStringLiteral("这已不是所选的设备或管道，不会写入");
    case CaptureOpenError::Kind::System:
        break;
    }
    return QString::fromStdString(shownReason(error.systemError));
}

// The system's words alone, for standard error.
QString systemWords(std::error_code error)
{
    return QString::fromStdString(deviceaccess::systemReason(error));
}

// A menu entry's text shows '&' as it is, not as a shortcut mark.
QString menuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

CaptureControl::CaptureControl(QWidget *window, BoxToolTip *toolTip)
    : QObject(window)
    , m_window(window)
    , m_toolTip(toolTip)
    , m_chooser([window](CaptureForm form, const QString &suggested) {
        return askPath(window, form, suggested);
    })
{
    // addSource() asks for the line at once, during this constructor; with no capture yet it is
    // empty.
    m_toolTip->addSource([this] { return toolTipLine(); });
}

// Each capture's writer stops and flushes as it goes.
CaptureControl::~CaptureControl() = default;

void CaptureControl::addMenuEntries(QMenu *menu)
{
    menu->addSeparator();
    if (running()) {
        QString where = shownPath();
        // The end of the path is kept, as it holds the file name: of 100 characters the last 59
        // are shown after the ellipsis, 60 in all.
        if (where.size() > kMenuPathLength)
            where = QStringLiteral("…") + where.right(kMenuPathLength - 1);
        menu->addAction(
            menuText(
                QStringLiteral("停止记录 (%1, %2 字节)").arg(where).arg(m_capture->bytesWritten())),
            this, &CaptureControl::stop);
        return;
    }
    for (const CaptureForm form : {CaptureForm::Raw, CaptureForm::TextLog}) {
        menu->addAction(QStringLiteral("记录到文件 (%1)…").arg(formName(form)), this,
                        [this, form] { ask(form); });
    }
}

void CaptureControl::ask(CaptureForm form)
{
    // Cancelling leaves a capture that is already there untouched, because only start() stops it.
    const QString path = m_chooser(form, suggestedPath(form, QDateTime::currentDateTime()));
    if (!path.isEmpty())
        start(form, path);
}

bool CaptureControl::start(CaptureForm form, const QString &path)
{
    // The old capture is let go before the new target is opened, so after a false return there is
    // no current capture.
    stop();
    // The path's kind is taken now, right after the user chose it: a FIFO or a device named on
    // purpose is written into, a regular file is replaced, and neither turns into the other.
    const std::filesystem::path native = nativePath(path);
    CaptureOpenError error;
    std::unique_ptr<CaptureSink> sink = openCaptureFile(native, captureTargetOf(native), error);
    if (!sink) {
        emit startFailed(QStringLiteral("无法记录到文件 %1：%2")
                             .arg(QString::fromStdString(
                                      visibleText(QDir::toNativeSeparators(path).toStdString())),
                                  openFailure(error)));
        return false;
    }
    m_capture = std::make_unique<LineCapture>(std::move(sink), form);
    m_path = path;
    // A reason left from the capture before would make the tooltip call this one stopped, and
    // would keep check() from reporting its own failure.
    m_failure.clear();
    m_shownBytes = 0;
    m_toolTip->refresh();
    return true;
}

void CaptureControl::stop()
{
    if (!m_capture)
        return;
    // Run first, so that a failure not noticed yet is reported while the capture is still current.
    // The flag stored below then keeps it from being told a second time.
    check();
    // What is queued is written on the capture's own thread while the window goes on.
    m_capture->requestStop();
    // The move leaves m_capture null, which empties the tooltip line and makes a second stop() do
    // nothing.
    m_finishing.push_back({std::move(m_capture), m_path, !m_failure.isEmpty()});
    m_toolTip->refresh();
}

void CaptureControl::stopAll()
{
    if (m_capture) {
        m_capture->stop();
        // Catches a failure that came up while the last bytes were written. reportFailure() fills
        // m_failure, so the check() below does not repeat it.
        if (m_failure.isEmpty() && m_capture->failure().kind != CaptureFailure::Kind::None)
            reportFailure();
    }
    for (const Finishing &finishing : m_finishing)
        finishing.capture->stop();
    check();
}

void CaptureControl::received(std::span<const std::uint8_t> bytes)
{
    // The time is taken once per call, so all bytes handed over together share one stamp.
    if (running() && !bytes.empty())
        m_capture->received(bytes, logTimeOf(QDateTime::currentDateTime()));
}

void CaptureControl::sent(std::span<const std::uint8_t> frame)
{
    if (running())
        m_capture->sent(frame, logTimeOf(QDateTime::currentDateTime()));
}

void CaptureControl::check()
{
    // Captures still writing stay in the list for a later call.
    std::erase_if(m_finishing, [](const Finishing &finishing) {
        if (!finishing.capture->finished())
            return false;
        // A stopped capture that could not write its last bytes still says so.
        const CaptureFailure failure = finishing.capture->failure();
        if (!finishing.told && failure.kind == CaptureFailure::Kind::Write)
            printDiagnostic(QStringLiteral("capture to %1 stopped: cannot write: %2")
                                .arg(QDir::toNativeSeparators(finishing.path),
                                     systemWords(failure.systemError)));
        return true;
    });
    if (!m_capture)
        return;
    // Reported once: m_failure is no longer empty afterwards. A capture that ended without a
    // failure stays quiet.
    if (m_failure.isEmpty() && !m_capture->running()
        && m_capture->failure().kind != CaptureFailure::Kind::None)
        reportFailure();
    // m_shownBytes only decides whether the accessible description is made again, so calls on an
    // idle line cost little; the tooltip itself reads the count when it shows.
    if (m_capture->bytesWritten() != m_shownBytes) {
        m_shownBytes = m_capture->bytesWritten();
        m_toolTip->refresh();
    }
}

// Call this only when there is a failure: every kind but Overflow, None included, is told as a
// write error. The reason goes to m_failure for the tooltip and, in English, to the diagnostics.
void CaptureControl::reportFailure()
{
    const CaptureFailure failure = m_capture->failure();
    if (failure.kind == CaptureFailure::Kind::Overflow) {
        m_failure = QStringLiteral("写入跟不上接收，待写入的数据超过 %1 MB")
                        .arg(CaptureWriter::kQueueBound / (1024 * 1024));
        printDiagnostic(
            QStringLiteral("capture to %1 stopped: more than %2 MB waited to be written")
                .arg(QDir::toNativeSeparators(m_path))
                .arg(CaptureWriter::kQueueBound / (1024 * 1024)));
    } else {
        m_failure = QStringLiteral("无法写入：%1")
                        .arg(QString::fromStdString(shownReason(failure.systemError)));
        printDiagnostic(
            QStringLiteral("capture to %1 stopped: cannot write: %2")
                .arg(QDir::toNativeSeparators(m_path), systemWords(failure.systemError)));
    }
    m_toolTip->refresh();
}

QString CaptureControl::toolTipLine() const
{
    if (!m_capture)
        return {};
    // Tested before running(), because a failed capture has also stopped and would otherwise give
    // no line.
    if (!m_failure.isEmpty())
        return QStringLiteral("记录已停止 (%1, 已写入 %2 字节)：%3")
            .arg(shownPath())
            .arg(m_capture->bytesWritten())
            .arg(m_failure);
    if (!m_capture->running())
        return {};
    return QStringLiteral("正在记录到文件 (%1)：%2，已写入 %3 字节")
        .arg(formName(m_capture->form()), shownPath())
        .arg(m_capture->bytesWritten());
}

// At 14:07:09 the name of a raw capture ends in -140709.bin. Two suggestions for the same form
// within one second are equal; the save dialog then asks before replacing the file.
QString CaptureControl::suggestedPath(CaptureForm form, const QDateTime &now)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name
        = QStringLiteral("comframe-%1.%2")
              .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")),
                   form == CaptureForm::Raw ? QStringLiteral("bin") : QStringLiteral("log"));
    return QDir(folder).filePath(name);
}

// For display only; the file is opened from the path as it was given to start().
QString CaptureControl::shownPath() const
{
    return QString::fromStdString(visibleText(QDir::toNativeSeparators(m_path).toStdString()));
}

} // namespace comframe
