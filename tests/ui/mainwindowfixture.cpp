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
    BoxWatcher watcher(&form);
    form.btnOpenPortClick();
    QVERIFY2(watcher.seen().isEmpty(), "opening the device showed a message");
}

void MainWindowFixture::openOnDevice(DeviceTerminal &device)
{
    QVERIFY(device.isValid());
    test::openOnDevice(*m_form, device.slavePath());
}

} // namespace comframe::test
