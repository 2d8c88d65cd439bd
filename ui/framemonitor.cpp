// SPDX-License-Identifier: MIT
#include "ui/framemonitor.h"

#include "ui/framemonitorwindow.h"
#include "ui/frametablemodel.h"
#include "ui/keptchoices.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <vector>

namespace comframe {

namespace {

// A kept place is used only when the window would be on a screen there.
bool onSomeScreen(const QRect &place)
{
    // Any overlap with one screen's available area is enough. A place kept from a screen since
    // unplugged overlaps none, and open() then falls back to firstPlace().
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&place](const QScreen *screen) {
        return screen->availableGeometry().intersects(place);
    });
}

} // namespace

// m_log is declared before m_framer and m_model, so it already exists when both are handed it;
// that order in the class must stay. The window is made only at the first open().
FrameMonitor::FrameMonitor(SerialPort &port, KeptChoices &keptChoices, QWidget *mainWindow)
    : QObject(mainWindow)
    , m_mainWindow(mainWindow)
    , m_port(port)
    , m_keptChoices(keptChoices)
    , m_framer(std::make_unique<TrafficFramer>(m_log))
    , m_model(new FrameTableModel(m_log, this))
{ }

FrameMonitor::~FrameMonitor()
{
    // The window has no parent, so it is deleted here, while the model it shows still lives: that
    // is a child of this object and goes later, in ~QObject. Arrival timing is ended by hand,
    // since a window being destroyed no longer reaches its own hideEvent() and so emits no
    // closed().
    delete m_window;
    m_port.setArrivalTiming(false);
}

FrameMonitorWindow *FrameMonitor::window() const
{
    return m_window;
}

void FrameMonitor::addMenuEntry(QMenu *menu)
{
    QAction *entry = menu->addAction(QStringLiteral("帧监视"), this, &FrameMonitor::open);
    entry->setShortcut(Qt::Key_F2);
}

void FrameMonitor::open()
{
    // Made once and used again: closing only hides the window, so these connections are not
    // doubled. It must exist before firstPlace(), which reads its size.
    if (!m_window) {
        m_window = new FrameMonitorWindow(m_model);
        connect(m_window, &FrameMonitorWindow::clearRequested, this, &FrameMonitor::clearRows);
        connect(m_window, &FrameMonitorWindow::closed, this, &FrameMonitor::stopRecording);
        const std::optional<QRect> place = m_keptChoices.monitorPlace();
        m_window->setGeometry(place && onSomeScreen(*place) ? *place : firstPlace());
    }
    if (!m_recording) {
        m_recording = true;
        m_port.setArrivalTiming(true);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QRect FrameMonitor::firstPlace() const
{
    // Beside the main window, or else below it, narrowed or lowered to the room the screen
    // has there when that still leaves a usable table; over the main window otherwise.
    constexpr int kGap = 8;
    constexpr QSize kSmallest(480, 180);
    // QRect's right() is left + width - 1, hence the + 1 terms. With main at 0,0 sized 800x600 and
    // a room of 1280x1024, beside gets 1279 - 799 - 8 = 472 pixels, under 480; below then starts
    // at 608 with a height of 1023 - 599 - 8 = 416, and is taken.
    const QRect main = m_mainWindow->frameGeometry();
    const QSize wanted = m_window->size();
    const QScreen *screen = m_mainWindow->screen();
    if (!screen)
        return QRect(main.topLeft() + QPoint(2 * kGap, 2 * kGap), wanted);
    const QRect room = screen->availableGeometry();
    const QRect beside(QPoint(main.right() + 1 + kGap, main.top()),
                       QSize(std::min(wanted.width(), room.right() - main.right() - kGap),
                             std::min(wanted.height(), room.bottom() - main.top() + 1)));
    if (beside.width() >= kSmallest.width() && beside.height() >= kSmallest.height())
        return beside;
    const QRect below(QPoint(main.left(), main.bottom() + 1 + kGap),
                      QSize(std::min(wanted.width(), room.right() - main.left() + 1),
                            std::min(wanted.height(), room.bottom() - main.bottom() - kGap)));
    if (below.width() >= kSmallest.width() && below.height() >= kSmallest.height())
        return below;
    return QRect(main.topLeft() + QPoint(2 * kGap, 2 * kGap), wanted);
}

void FrameMonitor::close()
{
    // The hide this brings emits closed(), and through it stopRecording() keeps the window's
    // place.
    if (m_window)
        m_window->close();
}

void FrameMonitor::setMarkers(std::uint8_t stx, std::uint8_t etx)
{
    // Kept here too, because clearRows() builds its new framer from them.
    m_stx = stx;
    m_etx = etx;
    m_framer->setMarkers(stx, etx);
    m_model->takeNewRows();
}

void FrameMonitor::sent(std::span<const std::uint8_t> frame)
{
    if (!m_recording)
        return;
    m_framer->sent(RowClock::now(), frame);
    m_model->takeNewRows();
}

void FrameMonitor::polled(std::span<const std::uint8_t> bytes,
                          std::span<const SerialPort::ArrivalMark> arrivals)
{
    if (!m_recording)
        return;
    // A poll without bytes still goes on to idle(): that is how a silence gets noticed. Bytes go
    // in first, so that the silence is judged with them counted.
    if (!bytes.empty()) {
        std::vector<ByteArrival> marks;
        marks.reserve(arrivals.size());
        for (const SerialPort::ArrivalMark &mark : arrivals)
            marks.push_back(ByteArrival {mark.offset, mark.time});
        m_framer->received(bytes, marks);
    }
    m_framer->idle(RowClock::now());
}

void FrameMonitor::showNewRows()
{
    m_model->takeNewRows();
}

void FrameMonitor::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    // What is held waits: the next bytes, after the silence meanwhile, end it as they would.
    m_port.setArrivalTiming(false);
    // geometry() leaves out the window frame, as the setGeometry() in open() expects.
    if (m_window)
        m_keptChoices.keepMonitorPlace(m_window->geometry());
}

void FrameMonitor::clearRows()
{
    // The order matters: the log is emptied, a new framer starts with nothing held from before,
    // and the model then reads the emptied log.
    m_log.clear();
    m_framer = std::make_unique<TrafficFramer>(m_log, m_stx, m_etx);
    m_model->takeClear();
}

} // namespace comframe
