// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace comframe::test {

/// The simulated device program, started on a pseudo-terminal of its own. Its standard output
/// goes nowhere, so that the test holds no pipe to it.
class SimulatedDevice
{
public:
    /// Starts the program with the extra options and waits (up to 10 s) for its terminal.
    explicit SimulatedDevice(const QStringList &options);
    ~SimulatedDevice();

    SimulatedDevice(const SimulatedDevice &) = delete;
    SimulatedDevice &operator=(const SimulatedDevice &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    /// The terminal the tool opens.
    QString path() const { return m_path; }
    /// Where --log writes what the device received.
    QString logPath() const { return m_scratch.filePath(QStringLiteral("received.log")); }

    /// Waits up to timeoutMs for the program to end by itself; its exit status, or -1.
    int waitForExit(int timeoutMs);

private:
    QTemporaryDir m_scratch;
    pid_t m_pid = -1;
    QString m_path;
};

} // namespace comframe::test
