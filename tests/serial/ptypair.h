// SPDX-License-Identifier: MIT
#pragma once

#include "pty/pseudoterminal.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace comframe::test {

/// A real pseudo-terminal pair for tests: the master side plays the device, the slave path is
/// what the port under test opens. The line starts in the kernel's default (cooked) state, so
/// only the port's own settings make it raw.
class PtyPair
{
public:
    /// Creates the pair; fails the current test when the system refuses.
    PtyPair();

    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    /// The path the port under test opens.
    const std::string &slavePath() const;

    /// The device side, non-blocking; -1 once closed.
    int master() const { return m_terminal ? m_terminal->masterFd() : -1; }

    /// A descriptor of the slave side held by the test, opened before the port under test,
    /// for looking at the line's state without taking bytes from it.
    int watcher() const { return m_terminal ? m_terminal->slaveFd() : -1; }

    /// Writes all bytes as the device; false if the line would not take them in time.
    bool writeFromDevice(std::span<const std::uint8_t> bytes);

    /// Reads what the device receives until count bytes have come or time has run out.
    std::vector<std::uint8_t> readAtDevice(std::size_t count);

    /// Waits until at least count received bytes wait on the slave side; false on time-out.
    bool waitUntilWaiting(std::size_t count) const;

    /// Closes the device side, as when a USB adapter is pulled.
    void closeMaster();

private:
    std::optional<PseudoTerminal> m_terminal;
};

} // namespace comframe::test
