// SPDX-License-Identifier: MIT
#include "ui/keptchoices.h"

#include "ui/diagnostics.h"

#include "codec/showntext.h"
#include "serial/portio.h"
#include "serial/serialport.h"

#include <array>

namespace comframe {

namespace {

// Moves the window's choices between the settings file, held in memory as m_file, and the typed
// values the program works with. The constructor loads the file once; restore() and the readers
// then take what they need from m_file without reading the disk again. In the other direction each
// keep function puts its value into m_file and ends in save(), so a change is handed on at once.
// Problems with the file or its words are printed as diagnostics, not returned to the caller.
constexpr QStringView kEncodingKey = u"encoding";
// The locale's own encoding is kept by this word, not by its name now: the locale may change.
constexpr QStringView kLocaleEncoding = u"locale";
constexpr QStringView kDecimalFormKey = u"decimalView";
constexpr QStringView kDecimalWord = u"decimal";
constexpr QStringView kHexadecimalWord = u"hex";
constexpr QStringView kMonitorPlaceKey = u"monitorPlace";

void printProblems(const QStringList &problems)
{
    for (const QString &problem : problems)
        printDiagnostic(problem);
}

// Whether the environment points the COM item of radioIndex at a device for this run.
bool deviceOverridden(int radioIndex)
{
    return portio::deviceOverride(SerialPort::portName(radioIndex)).has_value();
}

} // namespace

KeptChoices::KeptChoices(const QString &path)
    : m_file(path)
{
    printProblems(m_file.load());
}

void KeptChoices::restore(SerialPort &port) const
{
    for (int index = 0; index < SettingsFile::kPortCount; ++index) {
        const PortChoices choices = m_file.port(index);
        // An overridden item gets no chooseDevice() call, so the kept path does not displace the
        // override and does not count as a choice when keep() later asks hasChosenDevice().
        if (choices.device && !deviceOverridden(index))
            port.chooseDevice(index, *choices.device);
        // Passed to each call and never read: a setting the port refuses does not stop the
        // remaining settings and items from being applied.
        std::error_code unused;
        port.setLineSettings(index, choices.line, unused);
        // An empty choice leaves the line as the port has it; a kept false is a choice too and is
        // passed on.
        if (choices.dtr)
            port.setModemLine(index, ModemLine::Dtr, *choices.dtr, unused);
        if (choices.rts)
            port.setModemLine(index, ModemLine::Rts, *choices.rts, unused);
        port.setReconnect(index, choices.reconnect);
    }
}

std::optional<TextEncoding> KeptChoices::encoding() const
{
    const std::optional<QString> name = m_file.general(kEncodingKey);
    if (!name)
        return std::nullopt;
    // Compared exactly, before the names: another spelling such as "LOCALE" goes on to
    // encodingNamed().
    if (*name == kLocaleEncoding)
        return TextEncoding::Locale;
    const std::string text = name->toStdString();
    const std::optional<TextEncoding> named = encodingNamed(text);
    // A missing key returned above in silence; only an unknown name is reported. Both texts go
    // into one arg() call, which fills the places in a single pass, so a "%2" within the path is
    // left alone.
    if (!named)
        printDiagnostic(QStringLiteral("%1: encoding=%2 names no encoding known here; the "
                                       "locale's is used")
                            .arg(QString::fromStdString(terminalText(m_file.path().toStdString())),
                                 QString::fromStdString(terminalText(text))));
    return named;
}

DecimalForm KeptChoices::decimalForm() const
{
    const std::optional<QString> word = m_file.general(kDecimalFormKey);
    if (!word || word->compare(kDecimalWord, Qt::CaseInsensitive) == 0)
        return DecimalForm::Decimal;
    if (word->compare(kHexadecimalWord, Qt::CaseInsensitive) == 0)
        return DecimalForm::Hexadecimal;
    printDiagnostic(QStringLiteral("%1: decimalView=%2 is neither decimal nor hex; decimal is used")
                        .arg(QString::fromStdString(terminalText(m_file.path().toStdString())),
                             QString::fromStdString(terminalText(word->toStdString()))));
    return DecimalForm::Decimal;
}

void KeptChoices::keepDecimalForm(DecimalForm form)
{
    m_file.setGeneral(
        kDecimalFormKey,
        (form == DecimalForm::Hexadecimal ? kHexadecimalWord : kDecimalWord).toString());
    save();
}

std::optional<QRect> KeptChoices::monitorPlace() const
{
    const std::optional<QString> text = m_file.general(kMonitorPlaceKey);
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::array<int, 4> numbers {};
    // The count is checked before the loop, so a fifth part can't be written past the array;
    // toInt() then clears the flag at the first part that is no whole number, which ends the loop.
    bool understood = parts.size() == 4;
    for (qsizetype index = 0; understood && index < parts.size(); ++index)
        numbers[static_cast<std::size_t>(index)] = parts[index].toInt(&understood);
    // Only the size must be positive, as a window may lie left of or above the origin: "-1200 40
    // 800 600" is accepted, "10 20 0 600" is not.
    if (understood && numbers[2] > 0 && numbers[3] > 0)
        return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    printDiagnostic(
        QStringLiteral("%1: monitorPlace=%2 is not \"x y width height\"; the default is used")
            .arg(QString::fromStdString(terminalText(m_file.path().toStdString())),
                 QString::fromStdString(terminalText(text->toStdString()))));
    return std::nullopt;
}

void KeptChoices::keepMonitorPlace(const QRect &place)
{
    m_file.setGeneral(kMonitorPlaceKey,
                      QStringLiteral("%1 %2 %3 %4")
                          .arg(place.x())
                          .arg(place.y())
                          .arg(place.width())
                          .arg(place.height()));
    save();
}

void KeptChoices::keep(int radioIndex, const SerialPort &port)
{
    // Starts from the kept entry, not an empty one, so that a device left untouched below is
    // written back as it was.
    PortChoices choices = m_file.port(radioIndex);
    // With neither a choice nor an override the kept device is erased, and the next restore()
    // chooses none.
    if (port.hasChosenDevice(radioIndex))
        choices.device = port.devicePath(radioIndex);
    else if (!deviceOverridden(radioIndex))
        choices.device.reset();
    choices.line = port.lineSettings(radioIndex);
    choices.dtr = port.modemLineChoice(radioIndex, ModemLine::Dtr);
    choices.rts = port.modemLineChoice(radioIndex, ModemLine::Rts);
    choices.reconnect = port.reconnects(radioIndex);
    m_file.setPort(radioIndex, choices);
    save();
}

void KeptChoices::keepEncoding(TextEncoding encoding)
{
    m_file.setGeneral(kEncodingKey,
                      encoding == TextEncoding::Locale
                          ? kLocaleEncoding.toString()
                          : QString::fromStdString(encodingName(encoding)));
    save();
}

void KeptChoices::save()
{
    // A failed write is only printed; the keep functions return as if it had succeeded.
    printProblems(m_file.save());
}

} // namespace comframe
