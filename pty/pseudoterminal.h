// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace comframe {

/// A pseudo-terminal pair whose master side plays a device and whose terminal side (slavePath())
/// is what the tool opens. The master is non-blocking; both sides close with the object.
class PseudoTerminal
{
public:
    /// How the line starts out.
    enum class Line {
        /// Raw, so that bytes pass unchanged before the tool sets the line itself.
        Raw,
        /// As the kernel makes it (echo, new-line rewriting), so that only what the side under
        /// test sets makes it raw.
        KernelDefault,
    };

    /// Creates the pair; throws std::system_error when the system refuses.
    explicit PseudoTerminal(Line line = Line::Raw);
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    /// The device's side; -1 once closed.
    int masterFd() const { return m_master; }

    /// The path the tool opens, such as /dev/pts/3.
    const std::string &slavePath() const { return m_slavePath; }

    /// Opens the terminal side too (non-blocking) and keeps it open, before the tool opens it:
    /// a descriptor for looking at the line (what waits, its settings) without taking bytes.
    /// While it is open the master sees no hang-up when the tool closes. Throws
    /// std::system_error when the system refuses.
    int openSlave();

    /// The terminal side opened by openSlave(), or -1.
    int slaveFd() const { return m_slave; }

    /// Closes the device's side, as when a USB adapter is pulled.
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

} // namespace comframe
