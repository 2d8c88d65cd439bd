// SPDX-License-Identifier: MIT
#include "ui/startupguard.h"

#include "codec/showntext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace comframe {

namespace {

// A message as it came, with copies of what its context points to.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;
};

// The handler is a plain function, so what it works with lives here, for the one guard.
struct GuardState
{
    std::mutex mutex;
    bool active = false;
    const char *programName = nullptr;
    QtMessageHandler previous = nullptr;
    QList<HeldMessage> held;
};

GuardState &state()
{
    static GuardState guard;
    return guard;
}

QString environmentValue(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return QStringLiteral("%1 is not set").arg(QLatin1StringView(name));
    // The value's own bytes, so that one that is not text shows as it is.
    return QStringLiteral("%1=%2").arg(
        QLatin1StringView(name), QString::fromStdString(terminalText(qgetenv(name).toStdString())));
}

// One line: the program, what failed, where it looked, and what Qt said on the way, which names
// the plugin and the display it tried.
QString failureLine(const char *programName, const QList<HeldMessage> &held, const QString &fatal)
{
    QStringList said;
    for (const HeldMessage &message : held)
        said.append(message.text.simplified());
    // Without earlier words, Qt's own first line is all there is to tell.
    if (said.isEmpty())
        said.append(fatal.section(u'\n', 0, 0).simplified());
    return QStringLiteral("%1: cannot open the window: no display could be reached (%2, %3): %4")
        .arg(QString::fromStdString(terminalText(programName)), environmentValue("DISPLAY"),
             environmentValue("QT_QPA_PLATFORM"), said.join(QStringLiteral("; ")));
}

void holdOrFail(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    GuardState &guard = state();
    std::unique_lock lock(guard.mutex);
    if (!guard.active) {
        // Came in while finish() put the old handler back: on to that one.
        lock.unlock();
        qt_message_output(type, context, text);
        return;
    }
    if (type != QtFatalMsg) {
        guard.held.append(
            {type, context.category, context.file, context.function, context.line, text});
        return;
    }
    // Qt cannot go on. What it would print next is advice to reinstall, then it aborts; the
    // program was never shown, so there is nothing to close and nothing else to say.
    // Qt's words quote names and values from outside; none of them may act on the terminal.
    const std::string shown
        = terminalText(failureLine(guard.programName, guard.held, text).toStdString());
    const QByteArray line = QString::fromStdString(shown).toLocal8Bit() + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

StartupGuard::StartupGuard(const char *programName)
{
    GuardState &guard = state();
    const std::lock_guard lock(guard.mutex);
    Q_ASSERT(!guard.active);
    guard.active = true;
    guard.programName = programName;
    guard.previous = qInstallMessageHandler(holdOrFail);
}

StartupGuard::~StartupGuard()
{
    finish();
}

void StartupGuard::finish()
{
    GuardState &guard = state();
    QList<HeldMessage> held;
    {
        const std::lock_guard lock(guard.mutex);
        if (!guard.active)
            return;
        guard.active = false;
        qInstallMessageHandler(guard.previous);
        held.swap(guard.held);
    }
    for (const HeldMessage &message : std::as_const(held)) {
        const QMessageLogContext context(
            message.file.isNull() ? nullptr : message.file.constData(), message.line,
            message.function.isNull() ? nullptr : message.function.constData(),
            message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

} // namespace comframe
