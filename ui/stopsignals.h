// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <memory>

namespace comframe {

/// Makes a write to a pipe nobody reads fail instead of ending the program: standard error on
/// such a pipe (comframe 2>&1 | head -c0) would otherwise end it at its first diagnostic line,
/// with the port still open and claimed. Call once at start, before anything is written. On a
/// system without such a signal, does nothing.
void ignoreBrokenPipes();

/// Hears the system ask the program to end and says so on the main thread, where the window
/// can close as its close box would close it. On POSIX systems these are SIGTERM (a plain kill),
/// SIGINT (Ctrl+C) and SIGHUP (the terminal or the session closing), which would otherwise end
/// the program on the spot, its port still open. A signal the program was started with ignored
/// (nohup, a background job) stays ignored. One may exist at a time.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    /// Starts listening; on a system without such signals, does nothing.
    explicit StopSignals(QObject *parent = nullptr);
    /// Puts back what the signals did before.
    ~StopSignals() override;

signals:
    /// The system asked the program to end. A second request of the same kind, should the
    /// program still run, ends it at once.
    void stopRequested();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace comframe
