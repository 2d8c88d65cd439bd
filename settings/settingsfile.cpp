// SPDX-License-Identifier: MIT
#include "settings/settingsfile.h"

#include "codec/showntext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <limits>
#include <utility>

namespace comframe {

namespace {

/// An enumerator and the word that names it in the file.
template<typename Enum>
struct NamedValue
{
    const char *name;
    Enum value;
};

// The same table serves reading, writing and the list of choices in a problem line. Renaming a
// word makes files that hold the old one fall back to the default. nameOf takes the first match,
// so a second word for a value would have to stand after the one to be written.
constexpr std::array<NamedValue<LineSettings::Parity>, 5> kParityNames {{
    {"none", LineSettings::Parity::None},
    {"odd", LineSettings::Parity::Odd},
    {"even", LineSettings::Parity::Even},
    {"mark", LineSettings::Parity::Mark},
    {"space", LineSettings::Parity::Space},
}};

constexpr std::array<NamedValue<LineSettings::StopBits>, 3> kStopBitsNames {{
    {"1", LineSettings::StopBits::One},
    {"1.5", LineSettings::StopBits::OneAndHalf},
    {"2", LineSettings::StopBits::Two},
}};

constexpr std::array<NamedValue<LineSettings::FlowControl>, 4> kFlowControlNames {{
    {"keep", LineSettings::FlowControl::Keep},
    {"none", LineSettings::FlowControl::None},
    {"rtscts", LineSettings::FlowControl::RtsCts},
    {"xonxoff", LineSettings::FlowControl::XonXoff},
}};

// Only these two words are understood for reconnect, dtr and rts; "1" or "yes" is reported as a
// problem.
constexpr std::array<NamedValue<bool>, 2> kBoolNames {{
    {"true", true},
    {"false", false},
}};

template<typename Enum, std::size_t N>
QString nameOf(const std::array<NamedValue<Enum>, N> &names, Enum value)
{
    for (const auto &named : names) {
        if (named.value == value)
            return QString::fromLatin1(named.name);
    }
    // A value without an entry gives a null string.
    return {};
}

// Words are taken in any case, as a user may type them.
template<typename Enum, std::size_t N>
std::optional<Enum> valueNamed(const std::array<NamedValue<Enum>, N> &names, const QString &text)
{
    for (const auto &named : names) {
        if (text.compare(QLatin1StringView(named.name), Qt::CaseInsensitive) == 0)
            return named.value;
    }
    return std::nullopt;
}

/// "none, odd, even, mark or space".
template<typename Enum, std::size_t N>
QString choiceList(const std::array<NamedValue<Enum>, N> &names)
{
    QString list;
    for (std::size_t i = 0; i < N; ++i) {
        // The separator goes before each word but the first, and the last word gets " or ": the
        // stop bits give "1, 1.5 or 2".
        if (i > 0)
            list += i + 1 == N ? QStringLiteral(" or ") : QStringLiteral(", ");
        list += QLatin1StringView(names[i].name);
    }
    return list;
}

std::optional<std::uint32_t> parseBaud(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Digits only: toULongLong alone would also take a sign or surrounding spaces, as in "+9600".
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong rate = text.toULongLong(&ok, 10);
    // Parsed in 64 bits, so that 4294967296 is seen as too large instead of wrapping to 0 in 32
    // bits.
    if (!ok || rate == 0 || rate > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(rate);
}

std::optional<int> parseDataBits(const QString &text)
{
    // Exactly one character, so "08" is refused although its number would be in range.
    if (text.size() != 1 || text[0] < u'5' || text[0] > u'8')
        return std::nullopt;
    return text[0].unicode() - u'0';
}

// Radio indexes count from 0 and group names from 1: index 0 is [COM1].
QString groupOf(int radioIndex)
{
    return QStringLiteral("COM%1").arg(radioIndex + 1);
}

/// Outside text as a line on standard error shows it.
QString shown(const QString &text)
{
    return QString::fromStdString(terminalText(text.toStdString()));
}

QString shownPath(const QString &path)
{
    return shown(QDir::toNativeSeparators(path));
}

/// Reads the values of one group, each checked, telling what is not understood.
class ValueReader
{
public:
    // Keeps references to the file, the path and the problem list, so all three must outlive the
    // reader. The group name serves only the messages: keys are looked up in whatever group the
    // file has open, so the caller opens the matching one first.
    ValueReader(QSettings &file, const QString &path, QString group, QStringList &problems)
        : m_file(file)
        , m_path(path)
        , m_group(std::move(group))
        , m_problems(problems)
    { }

    /// The text of key; none when it is absent or empty, or not text (told).
    std::optional<QString> text(const QString &key, const QString &defaultText)
    {
        const QVariant value = m_file.value(key);
        if (!value.isValid())
            return std::nullopt;
        // An unquoted comma makes QSettings read a list.
        if (value.typeId() == QMetaType::QStringList) {
            // The list is joined again so that the message can show the value in one piece.
            report(key, value.toStringList().join(u','),
                   QStringLiteral("holds a comma outside quotes"), defaultText);
            return std::nullopt;
        }
        QString text = value.toString();
        // QSettings reads the file as UTF-8 and puts U+FFFD for bytes that are not.
        if (text.contains(QChar::ReplacementCharacter)) {
            report(key, text, QStringLiteral("is not UTF-8 text"), defaultText);
            return std::nullopt;
        }
        // An empty value such as "baud=" counts as absent and is not reported.
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }

    /// Sets field to what parse makes of key's text; leaves it and tells when parse makes none.
    template<typename T, typename Parse>
    void read(const QString &key, T &field, Parse parse, const QString &expected,
              const QString &defaultText)
    {
        // When there is no text, any problem with it has already been reported by text(), so
        // nothing is added here.
        const std::optional<QString> value = text(key, defaultText);
        if (!value)
            return;
        // The field is assigned only after a successful parse; until then it holds its default,
        // which is why a bad value costs that value alone.
        if (const auto parsed = parse(*value))
            field = *parsed;
        else
            report(key, *value, QStringLiteral("is not ") + expected, defaultText);
    }

    template<typename T, std::size_t N>
    void readNamed(const QString &key, T &field, const std::array<NamedValue<T>, N> &names,
                   const QString &defaultText)
    {
        // The expected words come from the table that does the matching, so the message cannot
        // name a word that is refused.
        read(
            key, field, [&](const QString &value) { return valueNamed(names, value); },
            choiceList(names), defaultText);
    }

    // Builds one line such as: [COM1] dataBits "9" is not 5, 6, 7 or 8. The strings go to a single
    // arg() call, which fills all places in one pass; with chained calls a "%1" inside a value
    // from the file would be taken for a place to fill.
    void report(const QString &key, const QString &value, const QString &fault,
                const QString &defaultText)
    {
        m_problems << QStringLiteral("settings file %1: [%2] %3 \"%4\" %5; %6 is used")
                          .arg(shownPath(m_path), shown(m_group), shown(key), shown(value), fault,
                               defaultText);
    }

private:
    QSettings &m_file;
    const QString &m_path;
    QString m_group;
    QStringList &m_problems;
};

// Starts from default choices and overwrites those the file holds in a usable form. Each default
// text is made from the field itself, before read() can change it, so the messages name the value
// that really stays in use.
PortChoices readPort(QSettings &file, const QString &path, const QString &group,
                     QStringList &problems)
{
    PortChoices choices;
    // Must come before the reader is used, as it looks keys up in the open group.
    file.beginGroup(group);
    ValueReader reader(file, path, group, problems);
    if (const auto device = reader.text(QStringLiteral("device"), QStringLiteral("its own device")))
        choices.device = device->toStdString();
    LineSettings &line = choices.line;
    reader.read(QStringLiteral("baud"), line.baudRate, parseBaud,
                QStringLiteral("a whole number above 0"), QString::number(line.baudRate));
    reader.read(QStringLiteral("dataBits"), line.dataBits, parseDataBits,
                QStringLiteral("5, 6, 7 or 8"), QString::number(line.dataBits));
    reader.readNamed(QStringLiteral("parity"), line.parity, kParityNames,
                     nameOf(kParityNames, line.parity));
    reader.readNamed(QStringLiteral("stopBits"), line.stopBits, kStopBitsNames,
                     nameOf(kStopBitsNames, line.stopBits));
    reader.readNamed(QStringLiteral("flowControl"), line.flowControl, kFlowControlNames,
                     nameOf(kFlowControlNames, line.flowControl));
    // dtr and rts are either set or left as the system sets them.
    const auto setOrSystem = [](const QString &value) -> std::optional<std::optional<bool>> {
        if (const auto named = valueNamed(kBoolNames, value))
            return std::optional<bool>(*named);
        return std::nullopt;
    };
    const QString systemDefault = QStringLiteral("what the system sets");
    reader.read(QStringLiteral("dtr"), choices.dtr, setOrSystem, choiceList(kBoolNames),
                systemDefault);
    reader.read(QStringLiteral("rts"), choices.rts, setOrSystem, choiceList(kBoolNames),
                systemDefault);
    reader.readNamed(QStringLiteral("reconnect"), choices.reconnect, kBoolNames,
                     nameOf(kBoolNames, choices.reconnect));
    // Groups nest in QSettings: left open, the next port would be looked up as COM1/COM2.
    file.endGroup();
    return choices;
}

// Writes every key of the port, also those still at their default, once anything in it has
// changed. The values go out as the words and digits readPort understands, so the two have to
// change together.
void writePort(QSettings &file, const QString &group, const PortChoices &choices)
{
    file.beginGroup(group);
    // A choice that is none is stored as a missing key. Removing it matters when the file holds an
    // earlier choice, which would otherwise come back at the next load.
    const auto setOrRemove = [&](const QString &key, const std::optional<QString> &value) {
        if (value)
            file.setValue(key, *value);
        else
            file.remove(key);
    };
    // The conversion loses nothing, because setPort() lets no device through that is not UTF-8.
    setOrRemove(QStringLiteral("device"),
                choices.device ? std::optional(QString::fromStdString(*choices.device))
                               : std::nullopt);
    const LineSettings &line = choices.line;
    file.setValue(QStringLiteral("baud"), QString::number(line.baudRate));
    file.setValue(QStringLiteral("dataBits"), QString::number(line.dataBits));
    file.setValue(QStringLiteral("parity"), nameOf(kParityNames, line.parity));
    file.setValue(QStringLiteral("stopBits"), nameOf(kStopBitsNames, line.stopBits));
    file.setValue(QStringLiteral("flowControl"), nameOf(kFlowControlNames, line.flowControl));
    const auto boolText = [](std::optional<bool> value) -> std::optional<QString> {
        if (!value)
            return std::nullopt;
        return nameOf(kBoolNames, *value);
    };
    setOrRemove(QStringLiteral("dtr"), boolText(choices.dtr));
    setOrRemove(QStringLiteral("rts"), boolText(choices.rts));
    file.setValue(QStringLiteral("reconnect"), nameOf(kBoolNames, choices.reconnect));
    file.endGroup();
}

bool isUtf8(const std::string &bytes)
{
    // Decoding puts U+FFFD for bytes that are not UTF-8, so the way back gives other bytes. A lone
    // byte FF, for instance, returns as the three bytes EF BF BD.
    return QString::fromStdString(bytes).toStdString() == bytes;
}

/// Why the file could not be opened for reading, as the system says.
QString readFailure(const QString &path)
{
    if (QFileInfo(path).isDir())
        return QStringLiteral("a folder is in its place");
    QFile file(path);
    // QSettings gives a status but no cause, so the file is opened once more to get the system's
    // own words. If that works now, the cause is no longer to be had and a general text stands in.
    if (file.open(QIODevice::ReadOnly))
        return QStringLiteral("it could not be read");
    return file.errorString();
}

/// Why QSettings could not write the file: it gives no detail, so look at what stands there.
QString writeFailure(const QString &path)
{
    // Tests go from the file itself to its folder, and the first that fits is told. This looks at
    // the state after the failed write, so a cause that has passed since ends at the general text
    // below.
    const QFileInfo file(path);
    if (file.isDir())
        return QStringLiteral("a folder is in its place");
    if (file.exists() && !file.isReadable())
        return QStringLiteral("the file cannot be read, and is not written over unread");
    if (file.exists() && !file.isWritable())
        return QStringLiteral("the file is read-only");
    // Reached when the file is missing or looks readable and writable, so the folder is the next
    // thing that could stop the write.
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("its folder could not be made");
    if (!folder.isWritable())
        return QStringLiteral("its folder is read-only");
    return QStringLiteral("the system refused the write");
}

/// The file's status once every line is read: QSettings reads a group's lines only when asked.
QSettings::Status statusOfWhole(QSettings &file)
{
    file.allKeys();
    return file.status();
}

QString notWellFormed(const QString &path)
{
    return QStringLiteral("settings file %1 is not a well-formed INI file (a line that is not "
                          "[group], key=value or a ; comment)")
        .arg(shownPath(path));
}

} // namespace

SettingsFile::SettingsFile(QString path)
    : m_path(std::move(path))
{ }

// Assigning a fresh object drops the choices, the change marks, the refusals, the malformed flag
// and the last problem told in one step. The path is copied into the new object first and so
// survives. The early returns below can therefore leave everything at its default.
QStringList SettingsFile::load()
{
    *this = SettingsFile(m_path);
    QStringList problems;
    // A dangling link counts as missing, as QSettings treats it.
    if (!QFileInfo::exists(m_path))
        return problems;
    QSettings file(m_path, QSettings::IniFormat);
    // The status is settled before any value is taken, so a file with a broken line near its end
    // does not give half of its choices.
    switch (statusOfWhole(file)) {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        problems << QStringLiteral("settings file %1 could not be read (%2); every choice is at "
                                   "its default")
                        .arg(shownPath(m_path), shown(readFailure(m_path)));
        return problems;
    case QSettings::FormatError:
        // Remembered for save(), which then refuses to write.
        m_malformed = true;
        problems << notWellFormed(m_path)
                + QStringLiteral("; every choice is at its default, and the file is left "
                                 "as it is");
        return problems;
    }
    for (int i = 0; i < kPortCount; ++i)
        m_ports[i] = readPort(file, m_path, groupOf(i), problems);
    // No group is open here: QSettings presents the keys of [General] as top-level ones, so the
    // name is given for the messages only.
    ValueReader reader(file, m_path, QStringLiteral("General"), problems);
    // Every key found is kept, known or not. One that is empty or not understood is left out, so
    // general() answers none for it, while its line in the file stays as it is.
    for (const QString &key : file.childKeys()) {
        if (const auto value = reader.text(key, QStringLiteral("the default")))
            m_general.insert(key, *value);
    }
    return problems;
}

PortChoices SettingsFile::port(int radioIndex) const
{
    // An index outside the kept ports gives default choices, and setPort() ignores it.
    if (radioIndex < 0 || radioIndex >= kPortCount)
        return {};
    return m_ports[radioIndex];
}

void SettingsFile::setPort(int radioIndex, const PortChoices &choices)
{
    if (radioIndex < 0 || radioIndex >= kPortCount)
        return;
    PortChoices taken = choices;
    // An empty path means the same as none. Making them one lets the comparison below see no
    // change between them, and matches load(), which reads an empty device as none.
    if (!choices.device || choices.device->empty()) {
        taken.device = std::nullopt;
    } else if (!isUtf8(*choices.device)) {
        // Kept for the next save(), as this method returns nothing. The raw bytes go to
        // terminalText() directly, since a QString would already have lost those that are not
        // UTF-8.
        m_refusals << QStringLiteral("settings file %1: the device %2 of %3 is not UTF-8 text and "
                                     "is not kept; the file keeps the device it had")
                          .arg(shownPath(m_path),
                               QString::fromStdString(terminalText(*choices.device)),
                               groupOf(radioIndex));
        // Only the device falls back to the earlier one; the line settings and other choices of
        // this call are still taken.
        taken.device = m_ports[radioIndex].device;
    }
    // Equal choices set no mark, so a save() after them has nothing to write for this port.
    if (taken == m_ports[radioIndex])
        return;
    m_ports[radioIndex] = std::move(taken);
    m_portChanged[radioIndex] = true;
}

std::optional<QString> SettingsFile::general(QStringView key) const
{
    const auto found = m_general.constFind(key.toString());
    if (found == m_general.cend())
        return std::nullopt;
    return *found;
}

void SettingsFile::setGeneral(QStringView key, const QString &value)
{
    const QString name = key.toString();
    const auto found = m_general.constFind(name);
    // A key not yet present counts as a change, whatever its value.
    if (found != m_general.cend() && *found == value)
        return;
    m_general.insert(name, value);
    m_generalChanged.insert(name);
}

QStringList SettingsFile::save()
{
    // Taken out of the member at once, so each refusal is told by one save only. This comes before
    // the test for changes because a refused device may be all there is to tell.
    QStringList problems = std::exchange(m_refusals, {});
    if (!hasChanges())
        return problems;
    if (m_malformed) {
        reportSaveProblem(problems,
                          notWellFormed(m_path)
                              + QStringLiteral("; the choices are not saved, to leave it as "
                                               "it is: mend or remove it"));
        return problems;
    }

    // The file is read afresh at each save, and the changes are set on top of what it holds now.
    // An edit the user made since load() thus survives, unless it is in a port or key that changed
    // here.
    QSettings file(m_path, QSettings::IniFormat);
    // QSettings would write over lines it could not read, or over a file it could not read at all.
    const QSettings::Status read = statusOfWhole(file);
    // The file was well formed at load(), or missing, but has been damaged since. Setting the flag
    // makes later saves stop before opening it.
    if (read == QSettings::FormatError) {
        m_malformed = true;
        reportSaveProblem(problems,
                          notWellFormed(m_path)
                              + QStringLiteral("; the choices are not saved, to leave it as "
                                               "it is: mend or remove it"));
        return problems;
    }
    // After an access error nothing is set, and the status test below reports it together with
    // failed writes.
    if (read == QSettings::NoError) {
        for (int i = 0; i < kPortCount; ++i) {
            if (m_portChanged[i])
                writePort(file, groupOf(i), m_ports[i]);
        }
        for (const QString &key : std::as_const(m_generalChanged))
            file.setValue(key, m_general.value(key));
        // Writes now instead of when the object goes away, so that the status below covers the
        // write.
        file.sync();
    }
    // The change marks stay set on this way out, so the next save() tries the same changes again.
    if (file.status() != QSettings::NoError) {
        reportSaveProblem(problems,
                          QStringLiteral("the choices could not be saved in %1 (%2); they hold "
                                         "for this run")
                              .arg(shownPath(m_path), shown(writeFailure(m_path))));
        return problems;
    }
    // Reached only after a successful write. Clearing the last problem as well makes the same
    // failure count as new if it returns later.
    m_portChanged.fill(false);
    m_generalChanged.clear();
    m_lastSaveProblem.clear();
    return problems;
}

// Refused devices do not count, as they leave nothing to write.
bool SettingsFile::hasChanges() const
{
    return !m_generalChanged.isEmpty()
        || std::find(m_portChanged.begin(), m_portChanged.end(), true) != m_portChanged.end();
}

void SettingsFile::reportSaveProblem(QStringList &problems, const QString &line)
{
    // The text holds the path and the cause, so comparing lines is enough: read-only twice in a
    // row is told once, read-only and then a missing folder twice.
    if (line == m_lastSaveProblem)
        return;
    m_lastSaveProblem = line;
    problems << line;
}

} // namespace comframe
