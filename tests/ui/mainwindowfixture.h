// SPDX-License-Identifier: MIT
#pragma once

#include "findcontrol.h"
#include "ui/unit1.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace comframe::test {

class DeviceTerminal;

/// Points COM1 at devicePath and opens it through the window's open button, as a user would;
/// a message box on the way fails the test.
void openOnDevice(TForm1 &form, const QString &devicePath);

/// The main window a window test drives, and its controls by the names the window definition
/// gives them. The test makes the window (m_form) in its init() and drops it in its cleanup().
class MainWindowFixture
{
protected:
    /// Makes m_form with the settings of a fresh configuration folder, so that no choice of an
    /// earlier test, or of the user running the tests, reaches it.
    void makeForm();

    /// The settings file the window reads and writes.
    QString settingsPath() const;

    /// Makes the window again with the settings file of the last makeForm(), as the next run
    /// of the tool would.
    void remakeForm();

    /// The window's control called name; a name the window lacks ends the test run.
    template<typename Control>
    Control *control(const char *name) const
    {
        return findControl<Control>(m_form.get(), name);
    }

    /// Opens COM1 of the window on a fresh simulated line.
    void openOnDevice(DeviceTerminal &device);

    std::unique_ptr<TForm1> m_form;

private:
    std::unique_ptr<QTemporaryDir> m_configHome;
};

} // namespace comframe::test
