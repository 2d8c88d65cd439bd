// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace comframe {

/// A pseudo-terminal pair whose master side is the simulated device. The master is
/// non-blocking and the line is raw, so that bytes pass unchanged before the tool opens the
/// other side and sets the line itself.
class PseudoTerminal
{
public:
    /// Creates the pair; throws std::system_error when the system refuses.
    PseudoTerminal();
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    /// The device's side.
    int masterFd() const { return m_master; }

    /// The path the tool opens, such as /dev/pts/3.
    const std::string &slavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    std::string m_slavePath;
};

} // namespace comframe
