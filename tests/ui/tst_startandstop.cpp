// SPDX-License-Identifier: MIT
#include "ui/startupguard.h"
#include "ui/stopsignals.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "qt.qpa.startandstoptest")

struct Message
{
    QtMsgType type;
    QString category;
    QString text;
    friend bool operator==(const Message &, const Message &) = default;
};

QList<Message> g_messages;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_messages.append({type, QString::fromLatin1(context.category), text});
}

std::atomic<int> g_previousCalls = 0;

void previousAction(int)
{
    ++g_previousCalls;
}

using SignalAction = struct sigaction;

SignalAction actionOf(int number)
{
    SignalAction action {};
    sigaction(number, nullptr, &action);
    return action;
}

void setAction(int number, void (*handler)(int))
{
    SignalAction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

// Starts the real tool on the offscreen platform with its standard error on errors. It is told
// of an encoding it does not know, which it reports on standard error as it makes its window.
pid_t startTool(int errors)
{
    // Made before the fork: the child may only make calls that are safe there.
    std::vector<std::string> variables {"QT_QPA_PLATFORM=offscreen",
                                        "COMFRAME_ENCODING=no-such-encoding"};
    for (char **variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        if (!entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("COMFRAME_ENCODING="))
            variables.emplace_back(entry);
    }
    std::vector<char *> environment;
    for (std::string &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    char tool[] = COMFRAME_TOOL;
    char *const arguments[] = {tool, nullptr};

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errors, STDERR_FILENO);
        // As a shell starts a program, whatever the test runner does with the signal.
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(tool, arguments, environment.data());
        ::_exit(127);
    }
    return child;
}

// Whether process catches SIGTERM, as the tool does once its window is made and its stop
// signals are heard: /proc tells which signals a process catches.
bool catchesStopSignal(pid_t process)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

} // namespace

namespace comframe {

class StartAndStopTest : public QObject
{
    Q_OBJECT

private slots:
    void startupGuardHoldsMessagesBackUntilTheStartIsOver()
    {
        g_messages.clear();
        const QtMessageHandler testLog = qInstallMessageHandler(keepMessage);
        {
            StartupGuard guard("comframe");
            qWarning("plain");
            qCInfo(lcPlatform, "platform");
            const QList<Message> whileStarting = g_messages;
            guard.finish();
            qWarning("after");
            qInstallMessageHandler(testLog);
            QCOMPARE(whileStarting, QList<Message> {});
        }
        const QList<Message> passedOn {{QtWarningMsg, "default", "plain"},
                                       {QtInfoMsg, "qt.qpa.startandstoptest", "platform"},
                                       {QtWarningMsg, "default", "after"}};
        QCOMPARE(g_messages, passedOn);
    }

    void stopSignalIsHeardOnTheMainThread_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("fromAnotherThread");
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        QTest::newRow("SIGTERM to the process from a thread") << SIGTERM << true;
    }
    void stopSignalIsHeardOnTheMainThread()
    {
        QFETCH(int, number);
        QFETCH(bool, fromAnotherThread);
        StopSignals stop;
        QThread *heardOn = nullptr;
        connect(&stop, &StopSignals::stopRequested, this,
                [&heardOn] { heardOn = QThread::currentThread(); });
        QSignalSpy requests(&stop, &StopSignals::stopRequested);
        // Uncaught, either ends the test here.
        if (fromAnotherThread)
            std::thread([number] { ::kill(::getpid(), number); }).join();
        else
            QCOMPARE(::raise(number), 0);
        QVERIFY(requests.wait(5000));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(heardOn, thread());
        // The signal's default action is back: a second one would end the program at once.
        QVERIFY(actionOf(number).sa_handler == SIG_DFL);
    }

    // As nohup and background jobs ask.
    void signalIgnoredAtStartStaysIgnored()
    {
        setAction(SIGHUP, SIG_IGN);
        {
            StopSignals stop;
            QSignalSpy requests(&stop, &StopSignals::stopRequested);
            QCOMPARE(::raise(SIGHUP), 0);
            QVERIFY(!requests.wait(200));
            QVERIFY(actionOf(SIGHUP).sa_handler == SIG_IGN);
        }
        setAction(SIGHUP, SIG_DFL);
    }

    void previousActionsComeBack()
    {
        setAction(SIGTERM, previousAction);
        {
            const StopSignals stop;
            QVERIFY(actionOf(SIGTERM).sa_handler != previousAction);
        }
        g_previousCalls = 0;
        QCOMPARE(::raise(SIGTERM), 0);
        QCOMPARE(g_previousCalls.load(), 1);
        setAction(SIGTERM, SIG_DFL);
    }

    // The real program. Its standard error on a pipe nobody reads (comframe 2>&1 | head -c0):
    // the first diagnostic line must not end it, or it would end with its port claimed.
    void aDiagnosticToAPipeNobodyReadsDoesNotEndTheTool_data()
    {
        QTest::addColumn<bool>("pipeNobodyReads");
        QTest::newRow("standard error in a file") << false;
        QTest::newRow("standard error on a pipe nobody reads") << true;
    }
    void aDiagnosticToAPipeNobodyReadsDoesNotEndTheTool()
    {
        QFETCH(bool, pipeNobodyReads);
        QTemporaryFile file;
        QVERIFY(file.open());
        int errors = file.handle();
        int ends[2] = {-1, -1};
        if (pipeNobodyReads) {
            QCOMPARE(::pipe(ends), 0);
            ::close(ends[0]);
            errors = ends[1];
        }
        const pid_t tool = startTool(errors);
        QVERIFY(tool > 0);
        if (pipeNobodyReads)
            ::close(ends[1]);

        // Until its window is made, and the diagnostic written, or until it ends.
        int status = 0;
        pid_t ended = 0;
        QDeadlineTimer deadline(60000);
        while (!catchesStopSignal(tool) && (ended = ::waitpid(tool, &status, WNOHANG)) == 0
               && !deadline.hasExpired())
            QThread::msleep(10);
        if (ended == 0 && catchesStopSignal(tool)) {
            // Asked to end, it ends as through its close box.
            ::kill(tool, SIGTERM);
            ended = ::waitpid(tool, &status, 0);
        } else if (ended == 0) {
            ::kill(tool, SIGKILL);
            ::waitpid(tool, &status, 0);
            QFAIL("the tool did not start in time");
        }
        QCOMPARE(ended, tool);
        QVERIFY2(!WIFSIGNALED(status),
                 qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QFile written(file.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        if (!pipeNobodyReads)
            QVERIFY2(
                written.readAll().contains("COMFRAME_ENCODING=no-such-encoding names no encoding"),
                "the tool printed no diagnostic to fail on");
    }
};

} // namespace comframe

QTEST_GUILESS_MAIN(comframe::StartAndStopTest)
#include "tst_startandstop.moc"
