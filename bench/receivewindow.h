// SPDX-License-Identifier: MIT
#pragma once

#include "bench/receiveworkload.h"
#include "pty/pseudoterminal.h"
#include "pty/writeall.h"
#include "ui/receivebox.h"
#include "ui/unit1.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

namespace comframe {

/// The real main window, shown, with COM1 open on a pseudo-terminal that this class plays the
/// device on. A poll is the window's own poll handler reading what was written to the terminal
/// and showing it, so the figures hold everything the window does for received bytes and nothing
/// of a device's pace.
class ReceiveWindow
{
public:
    ReceiveWindow()
        : m_watch(watchTerminal(m_terminal))
        , m_form(QStringLiteral("comframe"))
        , m_raw(box("mReceive"))
        , m_decimal(box("Memo1"))
    {
        m_form.show();
        m_form.btnOpenPortClick();
        refresh();
        // The port must really be open, or every figure would time an empty poll.
        static const std::uint8_t probe[] = {'o', 'k'};
        poll(probe);
        if (m_decimal->length() == 0)
            throw std::runtime_error("COM1 did not open on the pseudo-terminal");
        clear();
    }

    ~ReceiveWindow() { m_form.Button1Click(); }

    ReceiveWindow(const ReceiveWindow &) = delete;
    ReceiveWindow &operator=(const ReceiveWindow &) = delete;

    /// Writes bytes as the device, returning once all of them wait to be read, so that the next
    /// poll finds exactly these.
    void feed(std::span<const std::uint8_t> bytes)
    {
        int waiting = 0;
        ::ioctl(m_watch, FIONREAD, &waiting);
        const int expected = waiting + static_cast<int>(bytes.size());
        if (!writeAll(m_terminal.masterFd(), bytes))
            throw std::runtime_error("cannot write to the pseudo-terminal");
        // The kernel hands written bytes to the reading side a moment later.
        while (::ioctl(m_watch, FIONREAD, &waiting) == 0 && waiting < expected)
            ::sched_yield();
    }

    /// One tick of the poll timer as the user sees it: the handler reads the port and appends to
    /// both boxes' packed text, then the boxes paint into the backing store and pending events
    /// run (scroll bars, update requests), as one turn of the program's event loop. A box lays
    /// out and paints only the segments on screen, and while text keeps coming it catches up at
    /// most once per catch-up interval (ui/receiveboxes.cpp): a tick's cost is the read and the
    /// append, plus, on the ticks that catch up, the layout and paint of one screen of text.
    void show()
    {
        m_form.Timer1Timer();
        refresh();
    }

    void poll(std::span<const std::uint8_t> bytes)
    {
        feed(bytes);
        show();
    }

    /// The paints and events a poll ends with. Painting first clears the boxes' dirty regions,
    /// so that the update requests the append posted do not paint them a second time.
    void refresh()
    {
        m_raw->viewport()->repaint();
        m_decimal->viewport()->repaint();
        QCoreApplication::processEvents();
    }

    /// Receives about `count` bytes of the mixed stream a poll at a time. Paints only now and
    /// then: what the boxes hold afterwards is the same, and filling 10 MB stays quick.
    void fill(std::size_t count)
    {
        for (std::size_t index = 0; index * kPollSize < count; ++index) {
            feed(pollAt(index));
            m_form.Timer1Timer();
            if (index % 256 == 255)
                refresh();
        }
        refresh();
    }

    /// The clear button.
    void clear()
    {
        m_form.Button4Click();
        refresh();
    }

    ReceiveBox *raw() const { return m_raw; }
    ReceiveBox *decimal() const { return m_decimal; }

private:
    /// The terminal's reading side, opened before the window opens it, to count what waits;
    /// and the terminal made COM1, where the window looks for it.
    static int watchTerminal(PseudoTerminal &terminal)
    {
        ::setenv("COMFRAME_COM1", terminal.slavePath().c_str(), 1);
        return terminal.openSlave();
    }

    ReceiveBox *box(const char *name)
    {
        auto *found = m_form.findChild<ReceiveBox *>(QString::fromLatin1(name));
        if (found == nullptr)
            throw std::runtime_error(std::string("no receive box ") + name);
        return found;
    }

    PseudoTerminal m_terminal;
    int m_watch;
    TForm1 m_form;
    ReceiveBox *m_raw;
    ReceiveBox *m_decimal;
};

} // namespace comframe
