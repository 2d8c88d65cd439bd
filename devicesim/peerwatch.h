// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace comframe {

/// Keeps a terminal that the device holds open from staying locked by a tool that is gone.
///
/// The tool opens the terminal for itself alone (TIOCEXCL) and lifts that as it closes it; a
/// tool that is killed cannot, and the flag outlives it while the device holds the terminal, so
/// every later open by a user other than root fails. Whenever another process closes the
/// terminal, the watch looks for any process still holding it and, finding none, lifts the flag
/// through the device's own descriptor. On Linux it learns of closes through inotify and looks
/// through /proc, where it sees the processes of its own user (and all of them as root); a
/// process it cannot look into, or hidden from it, counts as holding the terminal, so as a user
/// other than root, who cannot look into root's processes, the watch in effect leaves the flag
/// alone. Elsewhere it does nothing.
class PeerWatch
{
public:
    /// Watches path, whose flag is lifted through holder, a descriptor of it opened before the
    /// watch so that it is not counted. Throws std::system_error when the system refuses.
    PeerWatch(const std::string &path, int holder);
    ~PeerWatch();

    PeerWatch(const PeerWatch &) = delete;
    PeerWatch &operator=(const PeerWatch &) = delete;

    /// The descriptor that becomes readable when others open or close the terminal; -1 when
    /// there is none to wait on.
    int fd() const { return m_fd; }

    /// Takes the closes that have come; call when fd() is readable.
    void handleEvents();

private:
    int m_fd = -1;
    int m_holder;
    // The terminal's node, to know it among the files others hold.
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

} // namespace comframe
