// SPDX-License-Identifier: MIT
#include "ui/startupguard.h"
#include "ui/stopsignals.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>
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
};

} // namespace comframe

QTEST_GUILESS_MAIN(comframe::StartAndStopTest)
#include "tst_startandstop.moc"
