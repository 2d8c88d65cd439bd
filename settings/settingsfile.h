// SPDX-License-Identifier: MIT
#pragma once

#include "settings/portchoices.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace comframe {

/// The choices kept across runs, in an INI file the user may read and edit: a group per COM item
/// ([COM1] to [COM3]) with its device and line, and general values by key at the top ([General]).
///
/// Reading never fails: a file that is missing, unreadable or not INI gives the defaults for
/// everything, a value that is not understood gives the default for that value alone, and each
/// such problem is one line to show the user. Saving writes only what changed since the file was
/// read or last saved; other keys and groups, also unknown ones, stay as they are, but comments do
/// not (QSettings writes the file anew). A file that is not INI is never written over.
class SettingsFile
{
public:
    /// The COM items the file keeps, from radio index 0 (COM1).
    static constexpr int kPortCount = 3;

    /// Where QSettings keeps an INI file of the user's: $XDG_CONFIG_HOME/comframe/comframe.ini
    /// (~/.config/... when unset, empty or relative) on Linux, %APPDATA%\comframe\comframe.ini
    /// on Windows.
    static QString defaultPath();

    /// The file at path, not yet read: every choice at its default.
    explicit SettingsFile(QString path);

    const QString &path() const { return m_path; }

    /// Reads the file again, forgetting unsaved changes; returns the problems found, one line
    /// each, outside text shown as terminalText() shows it.
    QStringList load();

    /// The choices of the COM item of radioIndex (0 to kPortCount - 1).
    PortChoices port(int radioIndex) const;
    /// Takes new choices for the COM item of radioIndex, to be written at the next save(). A device
    /// path that is not UTF-8 text cannot be kept in the file: the item keeps the device it had,
    /// and the next save() says so.
    void setPort(int radioIndex, const PortChoices &choices);

    /// The general value of key (a plain name such as "encoding"), if the file has one.
    std::optional<QString> general(QStringView key) const;
    /// Takes a general value, to be written at the next save().
    void setGeneral(QStringView key, const QString &value);

    /// Writes what changed, if anything did; returns the problems, one line each. A failure is
    /// told once, until a save succeeds or fails differently; what failed is tried again at the
    /// next save.
    QStringList save();

private:
    bool hasChanges() const;
    void reportSaveProblem(QStringList &problems, const QString &line);

    QString m_path;
    std::array<PortChoices, kPortCount> m_ports;
    std::array<bool, kPortCount> m_portChanged {};
    QMap<QString, QString> m_general;
    QSet<QString> m_generalChanged;
    // The file was not INI when read: it is the user's to mend, and is not written over.
    bool m_malformed = false;
    // Device paths setPort() could not take, told at the next save().
    QStringList m_refusals;
    // The last save failure told, so that repeated saves do not repeat it.
    QString m_lastSaveProblem;
};

} // namespace comframe
