// SPDX-License-Identifier: MIT
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Tests that a user's port and general choices survive the trip to an INI file and back, and that
// a file which is damaged, locked or edited by hand is treated with care. Qt Test runs the private
// slots in the order they are declared, and a slot ending in _data supplies the rows for the one
// it is named after. Each test makes its own temporary folder, writes a file there or leaves it
// out, and judges SettingsFile by the lines that load and save return, the values it answers with
// and the bytes on disk. The declaration here lets PortChoices be a column in those rows.
Q_DECLARE_METATYPE(comframe::PortChoices)

namespace comframe {

namespace {

using Parity = LineSettings::Parity;
using StopBits = LineSettings::StopBits;
using FlowControl = LineSettings::FlowControl;

// False if the file cannot be opened or not all bytes are taken. The file is flushed and closed
// when the function returns, so the next reader sees the whole text.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// A failed read gives a visible text, not empty bytes, so it cannot be mistaken for an empty file
// in a comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

/// The choices given, with no device for a null one.
PortChoices choices(const char *device, std::uint32_t baud, int dataBits, Parity parity,
                    StopBits stopBits, FlowControl flowControl, std::optional<bool> dtr,
                    std::optional<bool> rts, bool reconnect)
{
    PortChoices made;
    // A null pointer must not be assigned, so the device keeps its default value.
    if (device)
        made.device = device;
    // The values go in by position, so their order must match the fields of LineSettings.
    made.line = {baud, dataBits, parity, stopBits, flowControl};
    made.dtr = dtr;
    made.rts = rts;
    made.reconnect = reconnect;
    return made;
}

/// Defaults but for the baud rate.
PortChoices atRate(std::uint32_t baud)
{
    PortChoices made;
    made.line.baudRate = baud;
    return made;
}

/// An environment variable set (or unset) for one test, put back at the end.
class EnvironmentValue
{
public:
    // The old value is read in the initialisers, before the body changes the variable. An unset
    // variable is kept apart from an empty one, as qgetenv alone gives the same result for both.
    EnvironmentValue(const char *name, std::optional<QByteArray> value)
        : m_name(name)
        , m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    // This runs even when a failed QCOMPARE leaves the test early, so later tests do not inherit
    // the changed environment.
    ~EnvironmentValue() { set(m_old); }

private:
    // No value means that the variable is removed, not set to nothing.
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }

    // Just the pointer is kept, so the name must outlive the object. The string literals passed
    // here do.
    const char *m_name;
    std::optional<QByteArray> m_old;
};

// The start shared by the messages that name the file, so the rows can hold just what follows the
// path.
QString problemLine(const QString &path, const QString &rest)
{
    return QStringLiteral("settings file ") + path + rest;
}

} // namespace

class SettingsFileTest : public QObject
{
    Q_OBJECT

private slots:
    // First, before anything asks QSettings for a user's path: it keeps its first answer.
    void theDefaultPathIsWhereQSettingsKeepsAUsersIniFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Declared after the folder, so the variable is put back before the folder it points to is
        // removed.
        EnvironmentValue xdg("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
        const QString expected = folder.filePath(QStringLiteral("comframe/comframe.ini"));
        QCOMPARE(SettingsFile::defaultPath(), expected);
        // A plain QSettings with the same names is asked as well, so that the path is checked
        // against Qt's own answer and not just against the text above.
        QCOMPARE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("comframe"),
                           QStringLiteral("comframe"))
                     .fileName(),
                 expected);
    }

    void theDefaultPathFollowsTheEnvironmentAtEachCall_data()
    {
        // The rows are made before the test has its temporary folder, so %1 marks where its path
        // will go.
        QTest::addColumn<std::optional<QByteArray>>("xdgConfigHome");
        QTest::addColumn<QString>("expectedUnderTemporary");
        QTest::newRow("XDG_CONFIG_HOME set")
            << std::optional<QByteArray>("%1/xdg") << QStringLiteral("xdg/comframe/comframe.ini");
        QTest::newRow("XDG_CONFIG_HOME unset")
            << std::optional<QByteArray>() << QStringLiteral("home/.config/comframe/comframe.ini");
        QTest::newRow("XDG_CONFIG_HOME empty")
            << std::optional<QByteArray>("")
            << QStringLiteral("home/.config/comframe/comframe.ini");
        // A relative value gives the same path as an unset one, under HOME.
        QTest::newRow("XDG_CONFIG_HOME relative, ignored")
            << std::optional<QByteArray>("xdg")
            << QStringLiteral("home/.config/comframe/comframe.ini");
    }

    // Each row sets the environment anew in the same process, and a save makes the folder.
    void theDefaultPathFollowsTheEnvironmentAtEachCall()
    {
        QFETCH(std::optional<QByteArray>, xdgConfigHome);
        QFETCH(QString, expectedUnderTemporary);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The relative and the empty value hold no %1 and pass through unchanged.
        if (xdgConfigHome)
            xdgConfigHome->replace("%1", folder.path().toLocal8Bit());
        EnvironmentValue xdg("XDG_CONFIG_HOME", xdgConfigHome);
        // HOME is replaced in each row, also where XDG_CONFIG_HOME decides, so the test never
        // writes in the real home folder.
        EnvironmentValue home("HOME", folder.filePath(QStringLiteral("home")).toLocal8Bit());
        const QString expected = folder.filePath(expectedUnderTemporary);
        QCOMPARE(SettingsFile::defaultPath(), expected);

        // None of the folders below the temporary one exist yet: load must take that as no file
        // without complaint, and save has to make the whole path.
        SettingsFile settings(SettingsFile::defaultPath());
        QCOMPARE(settings.load(), QStringList());
        settings.setGeneral(u"encoding", QStringLiteral("GBK"));
        QCOMPARE(settings.save(), QStringList());
        // The exact text shows that one changed choice writes one key and that no port group comes
        // with it.
        QCOMPARE(contents(expected), QByteArray("[General]\nencoding=GBK\n"));
    }

    void everyFieldRoundTrips_data()
    {
        QTest::addColumn<int>("radioIndex");
        QTest::addColumn<PortChoices>("port");
        // Together the first rows go through each parity, stop bit and flow control value, and
        // through the lines being on, off and left to the system.
        QTest::newRow("custom rate, 1.5 stop bits, mark parity, hardware flow control")
            << 1
            << choices("/dev/ttyUSB0", 250000, 7, Parity::Mark, StopBits::OneAndHalf,
                       FlowControl::RtsCts, true, false, false);
        QTest::newRow("the smallest rate and character, space parity, software flow control")
            << 0
            << choices(nullptr, 1, 5, Parity::Space, StopBits::Two, FlowControl::XonXoff, false,
                       true, true);
        // 4294967295 is the largest value of 32 bits, so a signed or narrower conversion on the
        // way would show here.
        QTest::newRow("the largest rate, odd parity, no flow control")
            << 2
            << choices("/dev/ttyS2", 4294967295u, 6, Parity::Odd, StopBits::One, FlowControl::None,
                       std::nullopt, true, false);
        QTest::newRow("even parity, flow control kept, lines as the system sets them")
            << 0
            << choices("/dev/ttyACM0", 9600, 8, Parity::Even, StopBits::One, FlowControl::Keep,
                       std::nullopt, std::nullopt, true);
        const PortChoices defaults;
        const auto withDevice = [&](const char *device) {
            PortChoices port = defaults;
            port.device = device;
            return port;
        };
        QTest::newRow("a path with spaces") << 0 << withDevice("/tmp/my device/port 1");
        // The bytes are UTF-8 written as escapes, so the row does not depend on the encoding of
        // the source.
        QTest::newRow("a path with characters beyond ASCII")
            << 0 << withDevice("/dev/serial/by-id/usb-\xe4\xb8\xb2\xe5\x8f\xa3_caf\xc3\xa9");
        // The backslash is the escape character of the INI format, so it has to be doubled in the
        // file and come back single.
        QTest::newRow("a Windows device path") << 1 << withDevice("\\\\.\\COM10");
        // Each of these has a meaning to QSettings: a leading @ marks a typed value, a comma
        // splits a list, a semicolon starts a comment, and bare spaces at the ends are trimmed.
        QTest::newRow("quotes, a comma, a semicolon, a tab, '@' first, spaces at the ends")
            << 2 << withDevice(" @a\"b\",c;d\te ");
        QTest::newRow("an '=' and a '#'") << 2 << withDevice("/tmp/a=b#c");
    }

    // What is saved is read back the same, the other items untouched.
    void everyFieldRoundTrips()
    {
        QFETCH(int, radioIndex);
        QFETCH(PortChoices, port);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("comframe.ini"));
        // A general value gets the same hard characters as a device: a backslash, a letter beyond
        // ASCII, a comma, quotes and a space.
        const QString encoding = QStringLiteral("GB18030 \\ \u4E2D, \"x\"");
        {
            // The writing object is gone before the next one is made, so what is compared below
            // can only have come from the file.
            SettingsFile settings(path);
            settings.setPort(radioIndex, port);
            settings.setGeneral(u"encoding", encoding);
            QCOMPARE(settings.save(), QStringList());
        }
        SettingsFile settings(path);
        QCOMPARE(settings.load(), QStringList());
        // The items other than the one set must still equal a default PortChoices, which shows
        // that no value lands in a neighbour's group.
        for (int i = 0; i < SettingsFile::kPortCount; ++i)
            QCOMPARE(settings.port(i), i == radioIndex ? port : PortChoices());
        QCOMPARE(settings.general(u"encoding"), encoding);
        // A key that is not in the file gives no value at all, which is not the same as an empty
        // text.
        QCOMPARE(settings.general(u"other"), std::nullopt);
    }

    // Values are written as a user would type them.
    void theFileReadsAsTyped()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("comframe.ini"));
        SettingsFile settings(path);
        // Index 1 is written as [COM2]. The rts choice is left to the system here, so the expected
        // text has a dtr line but none for rts.
        settings.setPort(1,
                         choices("/dev/ttyUSB0", 250000, 7, Parity::Mark, StopBits::OneAndHalf,
                                 FlowControl::RtsCts, true, std::nullopt, false));
        settings.setGeneral(u"encoding", QStringLiteral("UTF-8"));
        QCOMPARE(settings.save(), QStringList());
        // The comparison is of every byte, so the order of the keys, the lower-case words and the
        // missing quotes are all part of what is promised.
        QCOMPARE(contents(path),
                 QByteArray("[General]\nencoding=UTF-8\n\n"
                            "[COM2]\nbaud=250000\ndataBits=7\ndevice=/dev/ttyUSB0\ndtr=true\n"
                            "flowControl=rtscts\nparity=mark\nreconnect=false\nstopBits=1.5\n"));
    }

    void aMissingFileGivesTheDefaultsAndIsNotMadeUntilAChange()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The file sits one folder down, so the test can also see whether that folder was made.
        const QString path = folder.filePath(QStringLiteral("comframe/comframe.ini"));
        SettingsFile settings(path);
        QCOMPARE(settings.load(), QStringList());
        for (int i = 0; i < SettingsFile::kPortCount; ++i) {
            QCOMPARE(settings.port(i), PortChoices());
            // Setting the defaults over the defaults is no change, so the save below has nothing
            // to write.
            settings.setPort(i, PortChoices());
        }
        QCOMPARE(settings.general(u"encoding"), std::nullopt);
        QCOMPARE(settings.save(), QStringList());
        // Not even the folder may appear: a save without changes must stop before it prepares the
        // path.
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("comframe"))));
    }

    // Each row is the body of a [COM2] group, the choices it must give and the complaints it must
    // cause. A bad value falls back alone, so the good parity beside the bad rate is kept.
    void handWrittenValues_data()
    {
        QTest::addColumn<QByteArray>("group");
        QTest::addColumn<PortChoices>("expected");
        // Each problem line after "settings file <path>".
        QTest::addColumn<QStringList>("problems");

        QTest::newRow("good values, words in any case")
            << QByteArray("device = /dev/ttyACM0\nbaud=115200\ndataBits=7\nparity=Even\n"
                          "stopBits=2\nflowControl=XONXOFF\ndtr=TRUE\nrts=false\n"
                          "reconnect=False\n")
            << choices("/dev/ttyACM0", 115200, 7, Parity::Even, StopBits::Two, FlowControl::XonXoff,
                       true, false, false)
            << QStringList();
        // An empty value gives the default without a complaint, unlike a wrong one.
        QTest::newRow("empty values are as if absent")
            << QByteArray("device=\nbaud=\ndtr=\nparity=\"\"\n") << PortChoices() << QStringList();
        QTest::newRow("a rate that is a word, beside a good parity")
            << QByteArray("baud=fast\nparity=odd\n")
            << choices(nullptr, 9600, 8, Parity::Odd, StopBits::One, FlowControl::Keep,
                       std::nullopt, std::nullopt, true)
            << QStringList {": [COM2] baud \"fast\" is not a whole number above 0; 9600 is used"};
        QTest::newRow("a rate of 0")
            << QByteArray("baud=0\n") << PortChoices()
            << QStringList {": [COM2] baud \"0\" is not a whole number above 0; 9600 is used"};
        QTest::newRow("a negative rate")
            << QByteArray("baud=-9600\n") << PortChoices()
            << QStringList {": [COM2] baud \"-9600\" is not a whole number above 0; 9600 is used"};
        // The number would be 19200 if the sign were accepted: digits alone are allowed.
        QTest::newRow("a rate with a sign")
            << QByteArray("baud=+19200\n") << PortChoices()
            << QStringList {": [COM2] baud \"+19200\" is not a whole number above 0; 9600 is used"};
        // 4294967296 is one more than 32 bits can hold. Cut to 32 bits it would become 0, so the
        // range has to be checked before narrowing.
        QTest::newRow("a rate beyond 32 bits")
            << QByteArray("baud=4294967296\n") << PortChoices()
            << QStringList {
                   ": [COM2] baud \"4294967296\" is not a whole number above 0; 9600 is used"};
        // This overflows a 64-bit conversion as well, and must end in the same complaint and not
        // in a wrapped number.
        QTest::newRow("a rate beyond 64 bits")
            << QByteArray("baud=99999999999999999999999\n") << PortChoices()
            << QStringList {": [COM2] baud \"99999999999999999999999\" is not a whole number "
                            "above 0; 9600 is used"};
        // Leading zeros do not make the number octal: 0031250 is 31250.
        QTest::newRow("a custom rate with leading zeros")
            << QByteArray("baud=0031250\n") << atRate(31250) << QStringList();
        // The whole list is compared, so the order of the complaints counts as well: data bits,
        // parity, stop bits, then flow control.
        QTest::newRow("9 and 4 data bits, 3 stop bits, weird parity and flow control")
            << QByteArray("dataBits=9\nparity=weird\nstopBits=3\nflowControl=hardware\n")
            << PortChoices()
            << QStringList {
                   ": [COM2] dataBits \"9\" is not 5, 6, 7 or 8; 8 is used",
                   ": [COM2] parity \"weird\" is not none, odd, even, mark or space; none is used",
                   ": [COM2] stopBits \"3\" is not 1, 1.5 or 2; 1 is used",
                   ": [COM2] flowControl \"hardware\" is not keep, none, rtscts or xonxoff; keep "
                   "is used",
               };
        // Words such as yes and 1 are refused, not guessed at. The fallback differs: dtr and rts
        // go back to no choice, reconnect to true.
        QTest::newRow("lines and reconnect that are not true or false")
            << QByteArray("dtr=yes\nrts=1\nreconnect=maybe\n") << PortChoices()
            << QStringList {
                   ": [COM2] dtr \"yes\" is not true or false; what the system sets is used",
                   ": [COM2] rts \"1\" is not true or false; what the system sets is used",
                   ": [COM2] reconnect \"maybe\" is not true or false; true is used",
               };
        // QSettings reads an unquoted comma as a list separator, so the value arrives in pieces.
        // It is reported as a whole, not cut to its first piece.
        QTest::newRow("a comma outside quotes, in a device and in 1,5 stop bits")
            << QByteArray("device=/dev/a,b\nstopBits=1,5\n") << PortChoices()
            << QStringList {
                   ": [COM2] device \"/dev/a,b\" holds a comma outside quotes; its own device is "
                   "used",
                   ": [COM2] stopBits \"1,5\" holds a comma outside quotes; 1 is used",
               };
        // The byte ff cannot occur in UTF-8, so the message shows the replacement character U+FFFD
        // in its place. The rate in the same group is still used.
        QTest::newRow("a device path that is not UTF-8")
            << QByteArray("device=/dev/tty\xff\nbaud=1200\n") << atRate(1200)
            << QStringList {QStringLiteral(": [COM2] device \"/dev/tty\uFFFD\" is not UTF-8 "
                                           "text; its own device is used")};
        // The literal is split before dd because those letters would otherwise be read as more hex
        // digits of the last escape. The message spells out the escape and the direction mark, so
        // they cannot act on the terminal that shows it.
        QTest::newRow("controls and bidi marks in a value are shown by their code")
            << QByteArray("parity=\x1b[2J\xe2\x80\xae"
                          "dd\n")
            << PortChoices()
            << QStringList {": [COM2] parity \"\\x1b[2J<U+202E>dd\" is not none, odd, even, mark "
                            "or space; none is used"};
    }

    // A hand-written [COM2]: good values are kept, bad ones reported, each alone defaulted.
    void handWrittenValues()
    {
        QFETCH(QByteArray, group);
        QFETCH(PortChoices, expected);
        QFETCH(QStringList, problems);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("comframe.ini"));
        // COM1 and COM3 hold good values on either side, so the checks below show that trouble in
        // COM2 does not spread to its neighbours.
        QVERIFY(writeFile(path, "[COM1]\nbaud=300\n\n[COM2]\n" + group + "\n[COM3]\ndataBits=5\n"));
        // The path is known only now, so each complaint gets its beginning here.
        for (QString &line : problems)
            line = problemLine(path, line);

        SettingsFile settings(path);
        QCOMPARE(settings.load(), problems);
        QCOMPARE(settings.port(1), expected);
        QCOMPARE(settings.port(0), atRate(300));
        // The group sets nothing but the data bits, so the remaining fields must be defaults.
        PortChoices fiveBits;
        fiveBits.line.dataBits = 5;
        QCOMPARE(settings.port(2), fiveBits);
    }

    // Both texts hold a well-formed baud=1200 beside the broken line. It must not be used, as the
    // file is taken whole or not at all.
    void aMalformedFileGivesTheDefaultsAndIsLeftAsItIs_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a group not closed")
            << QByteArray("[General]\nencoding=GBK\n[COM1\nbaud=1200\n");
        QTest::newRow("a line without '='")
            << QByteArray("; mine\n[COM1]\nbaud=1200\nthis is not a setting\n");
    }

    void aMalformedFileGivesTheDefaultsAndIsLeftAsItIs()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("comframe.ini"));
        QVERIFY(writeFile(path, text));
        // Load and save begin their complaints with the same text and differ in what follows.
        const QString notIni = problemLine(path,
                                           QStringLiteral(" is not a well-formed INI file (a line "
                                                          "that is not [group], key=value or a ; "
                                                          "comment)"));

        SettingsFile settings(path);
        QCOMPARE(settings.load(),
                 QStringList {notIni
                              + "; every choice is at its default, and the file is left as it "
                                "is"});
        QCOMPARE(settings.port(0), PortChoices());
        QCOMPARE(settings.general(u"encoding"), std::nullopt);

        // A real change is needed, since save has nothing to say or write without one.
        settings.setPort(0, atRate(2400));
        // The save is refused because rewriting would lose the lines that could not be understood.
        QCOMPARE(settings.save(),
                 QStringList {notIni
                              + "; the choices are not saved, to leave it as it is: mend or "
                                "remove it"});
        QCOMPARE(contents(path), text);
        // Told once, not at every change.
        settings.setGeneral(u"encoding", QStringLiteral("GBK"));
        QCOMPARE(settings.save(), QStringList());
        QCOMPARE(contents(path), text);
    }

    // A well-formed file read, then mangled by hand before the save: it is still not written over.
    void aFileMangledSinceItWasReadIsNotWrittenOver()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("comframe.ini"));
        QVERIFY(writeFile(path, "[COM1]\nbaud=1200\n"));
        SettingsFile settings(path);
        QCOMPARE(settings.load(), QStringList());
        // The first two lines are still good. The damage comes after them, so the save has to
        // examine the file again and cannot rely on what load found.
        const QByteArray mangled = "[COM1]\nbaud=1200\nhalf a line\n[COM2\n";
        QVERIFY(writeFile(path, mangled));
        settings.setPort(0, atRate(2400));
        // One complaint is expected, and the comparison after it shows that the change to 2400 did
        // not reach the file.
        QCOMPARE(settings.save().size(), 1);
        QCOMPARE(contents(path), mangled);
    }

    // The first column picks the obstacle that the test builds, so its words must match the
    // comparisons there. The second is the reason expected inside the message.
    void anUnwritableLocationIsToldOnceAtSave_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder in the file's place")
            << QStringLiteral("folder at file") << QStringLiteral("a folder is in its place");
        QTest::newRow("a file in the folder's place")
            << QStringLiteral("file at folder") << QStringLiteral("its folder could not be made");
        QTest::newRow("a read-only folder")
            << QStringLiteral("read-only folder") << QStringLiteral("its folder is read-only");
        QTest::newRow("a read-only file")
            << QStringLiteral("read-only file") << QStringLiteral("the file is read-only");
    }

    // One line at the first failed save, none at the next; the choices stay for the run.
    void anUnwritableLocationIsToldOnceAtSave()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, reason);
        // The two obstacles made of the wrong kind of entry stop root as well. The rest depend on
        // permissions, which root passes over.
        const bool permissionsOnly = blocker != QStringLiteral("folder at file")
            && blocker != QStringLiteral("file at folder");
        if (permissionsOnly && geteuid() == 0)
            QSKIP("root writes where permissions forbid it");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // A folder inside the temporary one is used, so it can be locked or replaced without
        // touching the one that is removed at the end.
        const QString configFolder = folder.filePath(QStringLiteral("comframe"));
        const QString path = configFolder + QStringLiteral("/comframe.ini");
        const QByteArray text = "[COM1]\nbaud=1200\n";
        // Stays empty unless permissions are taken away. It names what must get them back before
        // the text can be compared and the temporary folder removed.
        QString locked;
        if (blocker == QStringLiteral("folder at file")) {
            // This makes a folder with the name of the settings file.
            QVERIFY(QDir().mkpath(path));
        } else if (blocker == QStringLiteral("file at folder")) {
            // A plain file takes the name of the folder, so the folder cannot be made.
            QVERIFY(writeFile(configFolder, text));
        } else {
            QVERIFY(QDir().mkpath(configFolder));
            QVERIFY(writeFile(path, text));
            // Only one of the two is locked. With the file locked its folder could still take a
            // replacement, yet the save must respect the file's own permission and refuse.
            locked = blocker == QStringLiteral("read-only folder") ? configFolder : path;
            // The execute permission stays because a folder without it could not be entered, and
            // the file in it could not be read.
            QVERIFY(QFile::setPermissions(locked,
                                          blocker == QStringLiteral("unreadable file")
                                              ? QFile::Permissions()
                                              : QFile::ReadOwner | QFile::ExeOwner));
        }

        SettingsFile settings(path);
        // What load returns is not compared, as it depends on the obstacle: a folder in the file's
        // place is a complaint already, a read-only file is not.
        settings.load();
        settings.setPort(2, atRate(57600));
        QCOMPARE(settings.save(),
                 QStringList {QStringLiteral("the choices could not be saved in %1 (%2); they "
                                             "hold for this run")
                                  .arg(path, reason)});
        // The failed save must not throw the choice away in memory.
        QCOMPARE(settings.port(2), atRate(57600));
        // Another change makes the next save try again, and that second failure must be silent.
        settings.setGeneral(u"encoding", QStringLiteral("GBK"));
        QCOMPARE(settings.save(), QStringList());
        // What stood in the way is as it was.
        if (!locked.isEmpty())
            QVERIFY(QFile::setPermissions(locked,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Each obstacle is looked for where it was put: still a folder at the path, or a file with
        // its text unchanged.
        if (blocker == QStringLiteral("folder at file"))
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(contents(permissionsOnly ? path : configFolder), text);
    }

    // Once the way is clear, the next save writes everything the failed ones could not.
    void aFailedSaveIsTriedAgain()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString configFolder = folder.filePath(QStringLiteral("comframe"));
        const QString path = configFolder + QStringLiteral("/comframe.ini");
        // A file stands where the folder should be, so the first save cannot make its path.
        QVERIFY(writeFile(configFolder, "in the way\n"));
        SettingsFile settings(path);
        // With that obstacle the settings file simply counts as missing, so load has no complaint.
        QCOMPARE(settings.load(), QStringList());
        settings.setPort(0, atRate(600));
        QCOMPARE(settings.save().size(), 1);

        QVERIFY(QFile::remove(configFolder));
        // No choice is set between the two saves: the change to 600 must still be pending after
        // the failure.
        QCOMPARE(settings.save(), QStringList());
        // A new object reads the file, so the value cannot come from the memory of the first one.
        SettingsFile reread(path);
        QCOMPARE(reread.load(), QStringList());
        QCOMPARE(reread.port(0), atRate(600));
    }

    void anUnreadableFileGivesTheDefaults_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder in the file's place")
            << true << QStringLiteral("a folder is in its place");
        // The reason is the system's own text for the error, put into the message as it is.
        QTest::newRow("a file no one may read") << false << QStringLiteral("Permission denied");
    }

    void anUnreadableFileGivesTheDefaults()
    {
        QFETCH(bool, folder);
        QFETCH(QString, reason);
        // Root could read the file in spite of its permissions, and no failure would occur.
        if (!folder && geteuid() == 0)
            QSKIP("root reads where permissions forbid it");
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QString path = temporary.filePath(QStringLiteral("comframe.ini"));
        if (folder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(writeFile(path, "[COM1]\nbaud=1200\n"));
            // The empty set takes away every permission. The temporary folder can still be
            // removed, since deleting a file needs rights on its folder and not on the file.
            QVERIFY(QFile::setPermissions(path, {}));
        }
        SettingsFile settings(path);
        QCOMPARE(settings.load(),
                 QStringList {problemLine(path,
                                          QStringLiteral(" could not be read (%1); every choice "
                                                         "is at its default")
                                              .arg(reason))});
        QCOMPARE(settings.port(0), PortChoices());
    }

    // Choices set as they already are write nothing: the hand-written file stays byte for byte.
    void onlyChangesAreWritten()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("comframe.ini"));
        // The leading comment, the spaces around the equals signs, the comment after the rate and
        // the capital in Even would not all survive a rewrite, so any write shows up.
        const QByteArray text = "; my settings\n[General]\nencoding = GBK\n\n[COM1]\n"
                                "baud = 1200 ; slow\nparity = Even\n";
        QVERIFY(writeFile(path, text));
        SettingsFile settings(path);
        QCOMPARE(settings.load(), QStringList());
        // Each choice is set to what load made of it. The comparison is by value, so Even in the
        // file and the parity read from it count as the same.
        for (int i = 0; i < SettingsFile::kPortCount; ++i)
            settings.setPort(i, settings.port(i));
        settings.setGeneral(u"encoding", QStringLiteral("GBK"));
        QCOMPARE(settings.save(), QStringList());
        QCOMPARE(contents(path), text);
    }

    // Keys and groups the tool does not know, and values changed by hand since the file was read,
    // outlive a save of other choices.
    void othersKeysAndGroupsAreKept()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("comframe.ini"));
        // The keys theme and colour and the groups COM4 and Window are not among the tool's
        // choices. They stand beside ones it does use, in a group it is about to change and in
        // groups it is not.
        QVERIFY(writeFile(path,
                          "[General]\nencoding=GBK\ntheme=dark\n\n[COM1]\nbaud=1200\n"
                          "colour=blue\n\n[COM4]\nbaud=5\n\n[Window]\nwidth=640\n"));
        SettingsFile settings(path);
        QCOMPARE(settings.load(), QStringList());
        // Any key of the General group can be asked for, not just those the tool sets.
        QCOMPARE(settings.general(u"theme"), QStringLiteral("dark"));
        {
            // The inner scope matters: QSettings writes its changes out at the latest when
            // destroyed, so the edit is on disk before the save below.
            QSettings byHand(path, QSettings::IniFormat);
            // The settings object loaded before this edit and still has the default rate for COM3.
            // Writing out everything it holds would undo the 4800.
            byHand.setValue(QStringLiteral("COM3/baud"), QStringLiteral("4800"));
        }

        settings.setPort(0, atRate(2400));
        settings.setGeneral(u"encoding", QStringLiteral("UTF-8"));
        QCOMPARE(settings.save(), QStringList());

        // Keys in the General group are read without a group name, which is why encoding and theme
        // stand alone here.
        const QSettings written(path, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("encoding")), QStringLiteral("UTF-8"));
        QCOMPARE(written.value(QStringLiteral("theme")), QStringLiteral("dark"));
        QCOMPARE(written.value(QStringLiteral("COM1/baud")), QStringLiteral("2400"));
        QCOMPARE(written.value(QStringLiteral("COM1/colour")), QStringLiteral("blue"));
        QCOMPARE(written.value(QStringLiteral("COM3/baud")), QStringLiteral("4800"));
        QCOMPARE(written.value(QStringLiteral("COM4/baud")), QStringLiteral("5"));
        QCOMPARE(written.value(QStringLiteral("Window/width")), QStringLiteral("640"));
        // Items not changed get no group written for them.
        QVERIFY(!written.childGroups().contains(QStringLiteral("COM2")));
    }

    // A file kept elsewhere and linked in (as dotfile managers do) is written where the link leads.
    void aLinkedFileStaysALink()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(QStringLiteral("dotfiles/comframe.ini"));
        const QString path = folder.filePath(QStringLiteral("comframe.ini"));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("dotfiles"))));
        QVERIFY(writeFile(target, "[COM1]\nbaud=1200\n"));
        // The target is relative, so it is resolved from the folder the link lies in and not from
        // the working folder.
        QVERIFY(QFile::link(QStringLiteral("dotfiles/comframe.ini"), path));
        SettingsFile settings(path);
        QCOMPARE(settings.load(), QStringList());
        QCOMPARE(settings.port(0), atRate(1200));
        settings.setPort(0, atRate(2400));
        QCOMPARE(settings.save(), QStringList());
        // Putting a new file in place under the link's own name would replace the link, so the
        // save has to follow it first.
        QVERIFY(QFileInfo(path).isSymLink());
        QVERIFY(contents(target).contains("baud=2400"));
    }

    // A device path that is not UTF-8 would come back changed: it is refused, the rest is kept.
    void aDevicePathThatIsNotUtf8IsRefused()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("comframe.ini"));
        SettingsFile settings(path);
        PortChoices port;
        // A good device is saved first, so that there is an earlier one for the file to keep.
        port.device = "/dev/ttyUSB0";
        settings.setPort(0, port);
        QCOMPARE(settings.save(), QStringList());

        // The byte ff makes the path invalid as UTF-8, and the control byte after it checks that
        // the message shows such bytes as escapes.
        port.device = "/dev/tty\xff\x1b";
        // The rate changes in the same call, to show that the refusal covers the device alone.
        port.line.baudRate = 19200;
        settings.setPort(0, port);
        QCOMPARE(settings.save(),
                 QStringList {problemLine(path,
                                          QStringLiteral(": the device /dev/tty\\xff\\x1b of COM1 "
                                                         "is not UTF-8 text and is not kept; the "
                                                         "file keeps the device it had"))});
        // After the save the object in memory answers with the old device and the new rate, the
        // same as the file, so the two do not drift apart.
        PortChoices kept = port;
        kept.device = "/dev/ttyUSB0";
        QCOMPARE(settings.port(0), kept);
        SettingsFile reread(path);
        QCOMPARE(reread.load(), QStringList());
        QCOMPARE(reread.port(0), kept);
    }
};

} // namespace comframe

// Starts the slots with a core application and no display. The include after it brings in what moc
// generates for Q_OBJECT, which must follow the class because the class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(comframe::SettingsFileTest)
#include "tst_settingsfile.moc"
