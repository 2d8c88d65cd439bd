// SPDX-License-Identifier: MIT
#include "simulateddevice.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Handed to posix_spawn below, so the program runs with this process's environment.
extern char **environ;

namespace comframe::test {

SimulatedDevice::SimulatedDevice(const QStringList &options)
{
    const QString pathFile = m_scratch.filePath(QStringLiteral("path"));
    QList<QByteArray> arguments {COMFRAME_DEVICESIM, "--path-file", QFile::encodeName(pathFile),
                                 "--log", QFile::encodeName(logPath())};
    for (const QString &option : options)
        arguments.append(option.toLocal8Bit());
    std::vector<char *> argv;
    // argv points into the byte arrays, so arguments must stay alive and unchanged until the
    // spawn.
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Applies to descriptor 1 of the new process only; the test's own output is untouched.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The error comes back as the return value, not through errno.
    const int failed = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        m_pid = -1;
        return;
    }

    // The path file is written aside and renamed into place, so once it is there it is whole.
    const QDeadlineTimer deadline(10000);
    QFile file(pathFile);
    while (!file.exists() && !deadline.hasExpired())
        QThread::msleep(5);
    // If the wait ran out, the open fails, m_path stays empty and isValid() is false; m_pid is
    // still set, so the destructor ends the program.
    if (file.open(QIODevice::ReadOnly))
        m_path = QString::fromLocal8Bit(file.readAll().trimmed());
}

SimulatedDevice::~SimulatedDevice()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // Five seconds to end on SIGTERM, then SIGKILL, with a blocking waitpid so that no zombie
        // remains.
        if (waitForExit(5000) == -1) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
}

// Only the first successful call returns the status; it collects the process, and later calls give
// -1.
int SimulatedDevice::waitForExit(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid) {
            // Once collected, the number may be reused by the system, so the destructor must not
            // signal it.
            m_pid = -1;
            // Death by a signal is reported as in a shell: SIGTERM, 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Tested after waitpid, so a timeout of 0 still checks once.
        if (ended < 0 || deadline.hasExpired())
            return -1;
        QThread::msleep(5);
    }
}

} // namespace comframe::test
