// SPDX-License-Identifier: MIT
// A COM item's menu sets its line, its control lines and its reconnecting, against a real
// pseudo-terminal whose settings are read back from the tool's side; and what is chosen is kept
// in the settings file for the next run.
#include "ui/unit1.h"

#include "boxwatcher.h"
#include "caughtstandarderror.h"
#include "composedframe.h"
#include "deviceterminal.h"
#include "mainwindowfixture.h"
#include "showntooltip.h"
#include "ui/appfonts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <memory>

using comframe::test::BoxWatcher;
using comframe::test::CaughtStandardError;
using comframe::test::composedFrame;
using comframe::test::DeviceTerminal;

Q_DECLARE_METATYPE(comframe::LineSettings)

namespace comframe {

namespace {

// The entry reached through the submenus named by path, as the user would walk to it.
QAction *entryAt(QMenu &menu, const QStringList &path)
{
    QMenu *current = &menu;
    QAction *found = nullptr;
    for (const QString &text : path) {
        if (!current)
            return nullptr;
        found = nullptr;
        for (QAction *action : current->actions()) {
            if (action->text() == text) {
                found = action;
                break;
            }
        }
        if (!found)
            return nullptr;
        current = found->menu();
    }
    return found;
}

// The entry of path whose text starts with start, for entries that carry their reason.
QAction *entryStartingWith(QMenu &menu, const QStringList &path, const QString &start)
{
    QAction *parent = path.isEmpty() ? nullptr : entryAt(menu, path);
    const QList<QAction *> actions = parent ? parent->menu()->actions() : menu.actions();
    for (QAction *action : actions) {
        if (action->text().startsWith(start))
            return action;
    }
    return nullptr;
}

// Answers the next input dialog with rate, as a user typing it and pressing OK.
void answerRateDialog(int rate)
{
    QTimer::singleShot(0, qApp, [rate] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->setIntValue(rate);
        dialog->accept();
    });
}

LineSettings line(std::uint32_t rate, LineSettings::StopBits stopBits,
                  LineSettings::FlowControl flowControl)
{
    LineSettings settings;
    settings.baudRate = rate;
    settings.stopBits = stopBits;
    settings.flowControl = flowControl;
    return settings;
}

} // namespace

class PortMenuTest : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    void choose(const QStringList &path)
    {
        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QAction *entry = entryAt(*menu, path);
        QVERIFY2(entry, qPrintable(path.join(u'/')));
        QVERIFY(entry->isEnabled());
        entry->trigger();
    }

    QString toolTipOfCom1() { return test::shownToolTip(control<QRadioButton>("rdCOM1")); }

    // The line as the tool set it; a line not read back fails the test.
    LineSettings toolLine(const DeviceTerminal &device)
    {
        const std::optional<LineSettings> found = device.toolLine();
        [&] { QVERIFY(found); }();
        return found.value_or(LineSettings {});
    }

private slots:
    void initTestCase() { installFontSubstitutes(); }

    void init() { makeForm(); }

    void cleanup()
    {
        m_form.reset();
        qunsetenv("COMFRAME_COM1");
    }

    // A pseudo-terminal keeps any rate, stop bits and flow control, and forces 8 data bits and
    // no parity whatever it is asked: those are what these rows change.
    void theLineChosenReachesTheDevice_data()
    {
        QTest::addColumn<QList<QStringList>>("choices");
        QTest::addColumn<bool>("whileOpen");
        QTest::addColumn<LineSettings>("expected");
        QTest::addColumn<QString>("described");
        using StopBits = LineSettings::StopBits;
        using FlowControl = LineSettings::FlowControl;
        QTest::newRow("before opening")
            << QList<QStringList> {{"波特率", "115200"}, {"停止位", "2"}, {"流控", "RTS/CTS"}}
            << false << line(115200, StopBits::Two, FlowControl::RtsCts)
            << QStringLiteral("115200 8N2");
        QTest::newRow("while open")
            << QList<QStringList> {{"波特率", "921600"}, {"流控", "XON/XOFF"}} << true
            << line(921600, StopBits::One, FlowControl::XonXoff) << QStringLiteral("921600 8N1");
        QTest::newRow("back to the defaults while open")
            << QList<QStringList> {{"波特率", "9600"}, {"流控", "无"}} << true
            << line(9600, StopBits::One, FlowControl::None) << QStringLiteral("9600 8N1");
    }

    void theLineChosenReachesTheDevice()
    {
        QFETCH(QList<QStringList>, choices);
        QFETCH(bool, whileOpen);
        QFETCH(LineSettings, expected);
        QFETCH(QString, described);
        DeviceTerminal device;
        QVERIFY(device.isValid() && device.watchLine());
        if (whileOpen)
            openOnDevice(device);
        for (const QStringList &path : std::as_const(choices))
            choose(path);
        if (!whileOpen)
            openOnDevice(device);

        LineSettings found = toolLine(device);
        // The record reads hardware flow control as on or off, never as left alone.
        QCOMPARE(found.describe(), expected.describe());
        QCOMPARE(found.flowControl, expected.flowControl);
        QVERIFY2(toolTipOfCom1().contains(described), qPrintable(toolTipOfCom1()));

        // The same line carries frames on: nothing was reopened or lost.
        control<QLineEdit>("Edit2")->setText(QStringLiteral("after"));
        m_form->btnSendClick();
        const QByteArray frame = composedFrame("after");
        QCOMPARE(device.received(static_cast<int>(frame.size())), frame);
    }

    void aCustomRateIsAskedForAndSetWhileOpen()
    {
        DeviceTerminal device;
        QVERIFY(device.isValid() && device.watchLine());
        openOnDevice(device);
        answerRateDialog(250000);
        choose({"波特率", "自定义…"});
        QCOMPARE(toolLine(device).baudRate, 250000u);

        // The menu shows the rate it is at, also one it does not offer.
        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QAction *custom = entryAt(*menu, {"波特率", "250000 (自定义)"});
        QVERIFY(custom && custom->isChecked());
        QVERIFY(!entryAt(*menu, {"波特率", "9600"})->isChecked());
    }

    void aRefusedChangeKeepsTheLineAndSaysWhy()
    {
        DeviceTerminal device;
        QVERIFY(device.isValid() && device.watchLine());
        openOnDevice(device);
        choose({"波特率", "115200"});
        CaughtStandardError caught;
        BoxWatcher watcher(m_form.get());
        // A pseudo-terminal carries 8 data bits only.
        choose({"数据位", "7"});
        const QByteArray said = caught.text();
        QVERIFY(watcher.seen().isEmpty());
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains("COM1 refused 115200 7N1: "), said.constData());
        QVERIFY2(toolTipOfCom1().contains(QStringLiteral("未能设置 115200 7N1: ")),
                 qPrintable(toolTipOfCom1()));
        QCOMPARE(toolLine(device).describe(), std::string("115200 8N1"));
        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QVERIFY(entryAt(*menu, {"数据位", "8"})->isChecked());

        // A change that goes through clears the refusal.
        choose({"波特率", "57600"});
        QVERIFY(!toolTipOfCom1().contains(QStringLiteral("未能设置")));
        QCOMPARE(toolLine(device).baudRate, 57600u);
    }

    void aLineRefusedAtOpenShowsTheSetupBox()
    {
        DeviceTerminal device;
        QVERIFY(device.isValid());
        choose({"校验位", "偶"});
        qputenv("COMFRAME_COM1", device.slavePath().toLocal8Bit());
        control<QRadioButton>("rdCOM1")->setChecked(true);
        BoxWatcher watcher(m_form.get());
        m_form->btnOpenPortClick();
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().text, QStringLiteral("通信端口设置错误!!!"));
    }

    void whatCannotActIsDisabledWithItsReason()
    {
        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QAction *oneAndHalf = entryStartingWith(*menu, {"停止位"}, QStringLiteral("1.5"));
        QVERIFY(oneAndHalf);
        QVERIFY(!oneAndHalf->isEnabled());
        QVERIFY(!oneAndHalf->toolTip().isEmpty());
        QAction *sendBreak = entryStartingWith(*menu, {}, QStringLiteral("发送中断"));
        QVERIFY(sendBreak && !sendBreak->isEnabled());
        QCOMPARE(sendBreak->toolTip(), QStringLiteral("端口未打开"));

        // A pseudo-terminal has no modem lines; it takes a break.
        DeviceTerminal device;
        openOnDevice(device);
        menu = m_form->makePortMenu(0);
        for (const QString &name : {QStringLiteral("DTR"), QStringLiteral("RTS")}) {
            QAction *entry = entryStartingWith(*menu, {}, name);
            QVERIFY(entry);
            QVERIFY(!entry->isEnabled());
            QVERIFY(entry->text().contains(QStringLiteral("设备没有调制解调器线路")));
        }
        sendBreak = entryStartingWith(*menu, {}, QStringLiteral("发送中断"));
        QVERIFY(sendBreak && sendBreak->isEnabled());
        CaughtStandardError caught;
        BoxWatcher watcher(m_form.get());
        sendBreak->trigger();
        QTest::qWait(2 * 250);
        QVERIFY(watcher.seen().isEmpty());
        QCOMPARE(caught.text(), QByteArray());
    }

    void choicesAreKeptForTheNextRun()
    {
        choose({"波特率", "115200"});
        choose({"停止位", "2"});
        choose({"流控", "RTS/CTS"});
        answerRateDialog(250000);
        choose({"波特率", "自定义…"});
        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QAction *reconnect = entryAt(*menu, {"自动重连"});
        QVERIFY(reconnect && reconnect->isChecked());
        reconnect->trigger();

        {
            QSettings file(settingsPath(), QSettings::IniFormat);
            QCOMPARE(file.value("COM1/baud").toString(), QStringLiteral("250000"));
            QCOMPARE(file.value("COM1/stopBits").toString(), QStringLiteral("2"));
            QCOMPARE(file.value("COM1/flowControl").toString(), QStringLiteral("rtscts"));
            QCOMPARE(file.value("COM1/reconnect").toString(), QStringLiteral("false"));
        }

        // The menu is the window's child, and goes with it.
        menu.reset();
        remakeForm();
        menu = m_form->makePortMenu(0);
        QVERIFY(entryAt(*menu, {"波特率", "250000 (自定义)"})->isChecked());
        QVERIFY(entryAt(*menu, {"停止位", "2"})->isChecked());
        QVERIFY(entryAt(*menu, {"流控", "RTS/CTS"})->isChecked());
        QVERIFY(!entryAt(*menu, {"自动重连"})->isChecked());
        // COM2 kept nothing and is as designed.
        menu = m_form->makePortMenu(1);
        QVERIFY(entryAt(*menu, {"波特率", "9600"})->isChecked());
        QVERIFY(entryAt(*menu, {"流控", "不改变"})->isChecked());
        QVERIFY(entryAt(*menu, {"自动重连"})->isChecked());
    }

    void aBadSettingsFileGivesTheDefaultsAndOneLine()
    {
        m_form.reset();
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).path()));
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[COM1]\nbaud=fast\nstopBits=2\n");
        file.close();
        CaughtStandardError caught;
        remakeForm();
        const QByteArray said = caught.text();
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains("fast"), said.constData());
        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QVERIFY(entryAt(*menu, {"波特率", "9600"})->isChecked());
        QVERIFY(entryAt(*menu, {"停止位", "2"})->isChecked());
    }
};

} // namespace comframe

QTEST_MAIN(comframe::PortMenuTest)
#include "tst_portmenu.moc"
