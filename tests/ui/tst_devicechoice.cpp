// SPDX-License-Identifier: MIT
// Choosing the device of a COM item from its context menu, against a real pseudo-terminal that a
// device tree in a temporary folder names as a USB adapter.
#include "ui/unit1.h"

#include "boxwatcher.h"
#include "caughtstandarderror.h"
#include "composedframe.h"
#include "deviceterminal.h"
#include "mainwindowfixture.h"
#include "serial/devicelist.h"
#include "serial/portio.h"
#include "showntooltip.h"
#include "ui/appfonts.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "protocol/commandframe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

using comframe::test::BoxWatcher;
using comframe::test::CaughtStandardError;
using comframe::test::composedFrame;
using comframe::test::DeviceTerminal;

namespace comframe {

namespace {

QAction *actionFor(QMenu &menu, const QString &path)
{
    for (QAction *action : menu.actions()) {
        if (action->data().toByteArray() == path.toLocal8Bit())
            return action;
    }
    return nullptr;
}

QAction *defaultAction(QMenu &menu)
{
    const QList<QAction *> actions = menu.actions();
    return actions.isEmpty() || !actions.first()->data().isNull() ? nullptr : actions.first();
}

// What a tooltip shows: rich text as the document it makes, plain text as it is.
QString shownToolTip(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument shown;
    shown.setHtml(toolTip);
    return shown.toPlainText();
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class DeviceChoiceTest : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    QString toolTipOf(const char *item) { return test::shownToolTip(control<QRadioButton>(item)); }

    // The tree's dev/ttyUSB0 leads to the terminal; sysfs names the adapter's maker and
    // product, with characters a menu or a tooltip could take for markup.
    void layOutTree(const DeviceTerminal &device)
    {
        QDir root(m_tree.path());
        QVERIFY(root.mkpath(QStringLiteral("dev")));
        QVERIFY(QFile::link(device.slavePath(), root.filePath(QStringLiteral("dev/ttyUSB0"))));
        QVERIFY(root.mkpath(QStringLiteral("sys/devices/usb1/1-1")));
        QVERIFY(root.mkpath(QStringLiteral("sys/class/tty/ttyUSB0")));
        QVERIFY(writeFile(root.filePath(QStringLiteral("sys/devices/usb1/1-1/manufacturer")),
                          "Maker & Co\n"));
        QVERIFY(writeFile(root.filePath(QStringLiteral("sys/devices/usb1/1-1/product")),
                          "<b>Board</b>\t2\n"));
        QVERIFY(QFile::link(QStringLiteral("../../../devices/usb1/1-1"),
                            root.filePath(QStringLiteral("sys/class/tty/ttyUSB0/device"))));
        m_adapterPath = root.filePath(QStringLiteral("dev/ttyUSB0"));
    }

    QTemporaryDir m_tree;
    QString m_adapterPath;
    QString m_defaultPath;

private slots:
    void initTestCase()
    {
        installFontSubstitutes();
        QVERIFY(m_tree.isValid());
    }

    void init()
    {
        // COM1's and COM2's own devices are nowhere, so their tooltips are known.
        m_defaultPath = m_tree.filePath(QStringLiteral("dev/ttyS0"));
        qputenv("COMFRAME_COM1", m_defaultPath.toLocal8Bit());
        qputenv("COMFRAME_COM2", m_tree.filePath(QStringLiteral("dev/ttyS1")).toLocal8Bit());
        makeForm();
        const std::string root = m_tree.path().toStdString();
        m_form->setDeviceLister([root] { return devicelist::listSerialDevices(root); });
    }

    void cleanup()
    {
        m_form.reset();
        QFile::remove(m_tree.filePath(QStringLiteral("dev/ttyUSB0")));
        QDir(m_tree.filePath(QStringLiteral("sys"))).removeRecursively();
        qunsetenv("COMFRAME_COM1");
        qunsetenv("COMFRAME_COM2");
    }

    void theChosenDeviceIsWhatTheItemShowsAndOpensUntilTheDefaultIsChosen()
    {
        DeviceTerminal device;
        QVERIFY(device.isValid());
        layOutTree(device);
        QCOMPARE(toolTipOf("rdCOM1"), m_defaultPath + QStringLiteral("\n9600 8N1\n设备不存在"));

        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QAction *adapter = actionFor(*menu, m_adapterPath);
        QVERIFY(adapter);
        // The maker's '&' is shown, not taken for a shortcut mark, and the product's tab does
        // not start a shortcut column.
        QCOMPARE(adapter->text(), m_adapterPath + QStringLiteral("  Maker && Co <b>Board</b> 2"));
        QAction *byDefault = defaultAction(*menu);
        QVERIFY(byDefault);
        QCOMPARE(byDefault->text(), QStringLiteral("默认 (") + m_defaultPath + QStringLiteral(")"));
        QVERIFY(byDefault->isChecked());
        QVERIFY(!adapter->isChecked());

        adapter->trigger();
        QCOMPARE(toolTipOf("rdCOM1"), m_adapterPath + QStringLiteral("\n9600 8N1\n设备存在"));
        QCOMPARE(toolTipOf("rdCOM2"),
                 m_tree.filePath(QStringLiteral("dev/ttyS1"))
                     + QStringLiteral("\n9600 8N1\n设备不存在"));

        // The next open takes the chosen device: a frame sent reaches the terminal.
        control<QRadioButton>("rdCOM1")->setChecked(true);
        m_form->btnOpenPortClick();
        QCOMPARE(toolTipOf("rdCOM1"),
                 m_adapterPath + QStringLiteral("\n9600 8N1\n设备存在\n已打开")
                     + DeviceTerminal::noModemLinesLine());
        control<QLineEdit>("Edit2")->setText(QStringLiteral("choice"));
        m_form->btnSendClick();
        const QByteArray frame = composedFrame("choice");
        QCOMPARE(device.received(static_cast<int>(frame.size())), frame);
        m_form->Button1Click();

        // The menu shows the choice, and its default entry undoes it.
        menu = m_form->makePortMenu(0);
        QVERIFY(actionFor(*menu, m_adapterPath) && actionFor(*menu, m_adapterPath)->isChecked());
        QVERIFY(defaultAction(*menu) && !defaultAction(*menu)->isChecked());
        defaultAction(*menu)->trigger();
        QCOMPARE(toolTipOf("rdCOM1"), m_defaultPath + QStringLiteral("\n9600 8N1\n设备不存在"));
    }

    // The box says what it always says; the item and standard error say which device and why.
    void aFailedOpenTellsTheDeviceAndTheReason()
    {
        DeviceTerminal device;
        QVERIFY(device.isValid());
        layOutTree(device);
        const QString byId
            = m_tree.filePath(QStringLiteral("dev/serial/by-id/usb-<i>Odd<i>&amp;-if00"));
        QVERIFY(QDir(m_tree.path()).mkpath(QStringLiteral("dev/serial/by-id")));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), byId));
        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QAction *adapter = actionFor(*menu, byId);
        QVERIFY(adapter);
        QCOMPARE(adapter->text(),
                 QString(byId).replace(u'&', QStringLiteral("&&"))
                     + QStringLiteral("  Maker && Co <b>Board</b> 2"));
        adapter->trigger();
        QCOMPARE(shownToolTip(toolTipOf("rdCOM1")), byId + QStringLiteral("\n9600 8N1\n设备存在"));

        // The adapter is pulled before the port is opened.
        QVERIFY(QFile::remove(m_tree.filePath(QStringLiteral("dev/ttyUSB0"))));
        CaughtStandardError standardError;
        BoxWatcher watcher(m_form.get());
        control<QRadioButton>("rdCOM1")->setChecked(true);
        m_form->btnOpenPortClick();
        const QString reported = QString::fromLocal8Bit(standardError.text());
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().text, QStringLiteral("打开通信端口错误!!"));

        const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
        QCOMPARE(shownToolTip(toolTipOf("rdCOM1")),
                 byId
                     + QStringLiteral("\n9600 8N1\n设备不存在\n打开失败: 不存在 (%1)").arg(reason));
        QCOMPARE(reported,
                 QStringLiteral("comframe: COM1 (%1) could not be opened: %2\n").arg(byId, reason));
        QFile::remove(byId);
    }

    // A name that would show reversed ("usb-exe.txt-live") or over two rows, and a product name
    // that would retitle and clear a terminal, show those characters by their code.
    void namesFromOutsideShowTheirControlsByTheirCode()
    {
        DeviceTerminal device;
        QVERIFY(device.isValid());
        layOutTree(device);
        QVERIFY(writeFile(m_tree.filePath(QStringLiteral("sys/devices/usb1/1-1/product")),
                          "Board\x1b]0;x\x07 \u2066v2\u2069\n"));
        QVERIFY(QDir(m_tree.path()).mkpath(QStringLiteral("dev/serial/by-id")));
        const QString byId
            = m_tree.filePath(QStringLiteral("dev/serial/by-id/usb-\u202Eevil-txt.exe\u2028if00"));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), byId));
        const QString shownById = m_tree.filePath(
            QStringLiteral("dev/serial/by-id/usb-<U+202E>evil-txt.exe<U+2028>if00"));

        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QAction *adapter = actionFor(*menu, byId);
        QVERIFY(adapter);
        QCOMPARE(
            adapter->text(),
            shownById
                + QStringLiteral("  Maker && Co Board<U+001B>]0;x<U+0007> <U+2066>v2<U+2069>"));
        adapter->trigger();
        QCOMPARE(toolTipOf("rdCOM1"), shownById + QStringLiteral("\n9600 8N1\n设备存在"));
        QFile::remove(byId);
    }

    // Where the system names its devices itself (Windows: "USB Serial Port (COM4)"), the entry is
    // that name alone, shown as plain text, and it still chooses the device's path.
    void aDeviceTheSystemNamesShowsThatNameAlone()
    {
        DeviceTerminal device;
        QVERIFY(device.isValid());
        layOutTree(device);
        const std::string path = m_adapterPath.toStdString();
        m_form->setDeviceLister([path] {
            return std::vector<devicelist::SerialDevice> {
                {path, "\\Device\\Serial0", "USB Serial Port (COM4)"},
                {path + "-unnamed", "\\Device\\Serial1", ""},
                {path + "-odd", "", "Maker & <b>Co</b>\tport\u202E (COM5)"}};
        });

        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QAction *named = actionFor(*menu, m_adapterPath);
        QVERIFY(named);
        QCOMPARE(named->text(), QStringLiteral("USB Serial Port (COM4)"));
        QAction *unnamed = actionFor(*menu, m_adapterPath + QStringLiteral("-unnamed"));
        QVERIFY(unnamed);
        QCOMPARE(unnamed->text(), m_adapterPath + QStringLiteral("-unnamed  \\Device\\Serial1"));
        QAction *odd = actionFor(*menu, m_adapterPath + QStringLiteral("-odd"));
        QVERIFY(odd);
        QCOMPARE(odd->text(), QStringLiteral("Maker && <b>Co</b> port<U+202E> (COM5)"));

        named->trigger();
        QCOMPARE(toolTipOf("rdCOM1"), m_adapterPath + QStringLiteral("\n9600 8N1\n设备存在"));
    }

    // Keyboard and screen-reader users never rest the pointer on an item: its description tells
    // which device it means, kept current with no tooltip ever made.
    void theDescriptionFollowsTheChoiceTheOpenPortAndAFailureWithoutAToolTip()
    {
        DeviceTerminal device;
        QVERIFY(device.isValid());
        layOutTree(device);
        auto *item = control<QRadioButton>("rdCOM1");
        const auto described = [item] {
            // What a screen reader is given is what the item holds.
            const QString description = item->accessibleDescription();
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
            return accessible && accessible->text(QAccessible::Description) == description
                ? description
                : QStringLiteral("(not what a screen reader reads)");
        };
        QCOMPARE(described(), m_defaultPath + QStringLiteral("\n9600 8N1\n设备不存在"));

        std::unique_ptr<QMenu> menu = m_form->makePortMenu(0);
        QAction *adapter = actionFor(*menu, m_adapterPath);
        QVERIFY(adapter);
        adapter->trigger();
        QCOMPARE(described(), m_adapterPath + QStringLiteral("\n9600 8N1\n设备存在"));

        item->setChecked(true);
        m_form->btnOpenPortClick();
        QCOMPARE(described(), m_adapterPath + QStringLiteral("\n9600 8N1\n设备存在\n已打开"));
        m_form->Button1Click();
        QCOMPARE(described(), m_adapterPath + QStringLiteral("\n9600 8N1\n设备存在"));

        // The adapter is pulled; the next open fails.
        QVERIFY(QFile::remove(m_adapterPath));
        CaughtStandardError standardError;
        BoxWatcher watcher(m_form.get());
        m_form->btnOpenPortClick();
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(described(),
                 m_adapterPath
                     + QStringLiteral("\n9600 8N1\n设备不存在\n打开失败: 不存在 (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(ENOENT))));
        QVERIFY2(item->toolTip().isEmpty(), "no tooltip was asked for");
    }

    // A right click on the group chooses for the item that is checked.
    void theGroupsMenuChoosesForTheCheckedItem()
    {
        DeviceTerminal device;
        QVERIFY(device.isValid());
        layOutTree(device);
        control<QRadioButton>("rdCOM2")->setChecked(true);

        bool chosen = false;
        QTimer pick;
        connect(&pick, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            if (QAction *adapter = actionFor(*menu, m_adapterPath)) {
                adapter->trigger();
                chosen = true;
            }
            menu->close();
        });
        pick.start(10);
        auto *group = control<QGroupBox>("rdCOM");
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(4, 4),
                                  group->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(group, &request);
        pick.stop();

        QVERIFY(chosen);
        QCOMPARE(toolTipOf("rdCOM2"), m_adapterPath + QStringLiteral("\n9600 8N1\n设备存在"));
        QCOMPARE(toolTipOf("rdCOM1"), m_defaultPath + QStringLiteral("\n9600 8N1\n设备不存在"));
    }
};

} // namespace comframe

QTEST_MAIN(comframe::DeviceChoiceTest)
#include "tst_devicechoice.moc"
