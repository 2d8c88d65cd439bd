// SPDX-License-Identifier: MIT
#pragma once

#include "codec/textencoding.h"
#include "monitor/receiveview.h"
#include "settings/settingsfile.h"

#include <QRect>
#include <QString>

#include <optional>

namespace comframe {

class SerialPort;

/// The window's choices kept across runs in the settings file: each COM item's device, line,
/// DTR and RTS, and reconnecting, the text encoding and the decimal box's form. Read when the
/// window is made, written when a choice changes; every problem with the file is one line on
/// standard error, and the run goes on with the defaults for what could not be read.
class KeptChoices
{
public:
    /// The choices in the file at path, read now.
    explicit KeptChoices(const QString &path = SettingsFile::defaultPath());

    /// Gives port the kept choices of every COM item. An item whose device COMFRAME_COMn names
    /// keeps that device for the run.
    void restore(SerialPort &port) const;

    /// The kept text encoding; none when the file names none, or one not known here.
    std::optional<TextEncoding> encoding() const;

    /// Keeps what port has for the COM item of radioIndex now. The device kept for an item that
    /// COMFRAME_COMn points elsewhere stays, unless the user chose another in this run.
    void keep(int radioIndex, const SerialPort &port);

    /// Keeps encoding.
    void keepEncoding(TextEncoding encoding);

    /// The kept form of the decimal box (decimalView=decimal or hex); decimal when the file
    /// names none, or one not known here.
    DecimalForm decimalForm() const;

    /// Keeps form.
    void keepDecimalForm(DecimalForm form);

    /// Where the frame monitor's window was last (monitorPlace=x y width height); none when
    /// the file keeps none, or one that is not four whole numbers with a size.
    std::optional<QRect> monitorPlace() const;

    /// Keeps where the frame monitor's window is.
    void keepMonitorPlace(const QRect &place);

private:
    void save();

    SettingsFile m_file;
};

} // namespace comframe
