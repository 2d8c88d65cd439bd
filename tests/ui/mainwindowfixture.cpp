// SPDX-License-Identifier: MIT
#include "mainwindowfixture.h"

#include "boxwatcher.h"
#include "deviceterminal.h"

#include <QRadioButton>
#include <QTest>

namespace comframe::test {

void openOnDevice(TForm1 &form, const QString &devicePath)
{
    qputenv("COMFRAME_COM1", devicePath.toLocal8Bit());
    findControl<QRadioButton>(&form, "rdCOM1")->setChecked(true);
    // The watcher presses OK on any box at once, so an unexpected message fails the check below
    // instead of holding the test in the box's event loop.
    BoxWatcher watcher(&form);
    form.btnOpenPortClick();
    // A failure returns from this function but not from the test that called it.
    QVERIFY2(watcher.seen().isEmpty(), "opening the device showed a message");
}

void MainWindowFixture::makeForm()
{
    m_form.reset();
    m_configHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_configHome->isValid());
    qputenv("XDG_CONFIG_HOME", m_configHome->path().toLocal8Bit());
    remakeForm();
}

QString MainWindowFixture::settingsPath() const
{
    return m_configHome->filePath(QStringLiteral("comframe/comframe.ini"));
}

void MainWindowFixture::remakeForm()
{
    // Without this the new window would be built while the old one still lives, as make_unique
    // runs before the assignment drops it.
    m_form.reset();
    m_form = std::make_unique<TForm1>(QStringLiteral("comframe"));
    m_form->show();
}

void MainWindowFixture::openOnDevice(DeviceTerminal &device)
{
    QVERIFY(device.isValid());
    test::openOnDevice(*m_form, device.slavePath());
}

} // namespace comframe::test
