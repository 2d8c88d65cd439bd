// SPDX-License-Identifier: MIT
// The text encoding chosen for a run (in the raw box's menu, or preset in the environment), and
// saving what the receive boxes hold: the real window against a pseudo-terminal device.
#include "ui/unit1.h"

#include "boxwatcher.h"
#include "caughtstandarderror.h"
#include "composedframe.h"
#include "deviceterminal.h"
#include "mainwindowfixture.h"
#include "protocol/commandframe.h"
#include "ui/appfonts.h"
#include "ui/receivebox.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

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

// Runs the real window through its menus, edits and buttons, then checks bytes and text at the far
// side: what the terminal receives, what a box shows, what a saved file holds. Each test builds
// its own form, and those that need traffic then open it on a terminal; an encoding preset must be
// in the environment before the form is built. The encoding is read and chosen through the raw
// box's context menu, built anew each time. After each test the form and the environment settings
// are dropped, so no choice reaches the next one.
class EncodingAndSaveTest : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    // The encoding entries of the raw box's context menu, as the user sees them.
    QList<QAction *> encodingEntries(std::unique_ptr<QMenu> &menu)
    {
        // The caller keeps the menu, because the returned entries belong to its submenu and would
        // dangle once it is destroyed. A second call with the same pointer destroys the first menu
        // and its entries.
        menu.reset(control<ReceiveBox>("mReceive")->createContextMenu());
        for (QAction *action : menu->actions()) {
            if (action->menu() && action->text() == QStringLiteral("编码"))
                return action->menu()->actions();
        }
        // With no encoding submenu the list is empty, so checkedEncoding() gives an empty string
        // and chooseEncoding() fails the test.
        return {};
    }

    // Gives the text of the first checked entry in a fresh menu, so it reflects the box's present
    // state and not the state when some earlier menu was made.
    QString checkedEncoding()
    {
        std::unique_ptr<QMenu> menu;
        for (QAction *entry : encodingEntries(menu)) {
            if (entry->isChecked())
                return entry->text();
        }
        return {};
    }

    void chooseEncoding(const QString &entryText)
    {
        std::unique_ptr<QMenu> menu;
        for (QAction *entry : encodingEntries(menu)) {
            if (entry->text() == entryText) {
                entry->trigger();
                // Leaving here keeps a found entry from reaching the failure below. That failure
                // only returns from this helper: the calling test is marked failed but runs on.
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no entry %1").arg(entryText)));
    }

private slots:
    void initTestCase() { installFontSubstitutes(); }

    // Runs after every test and every data row, failed ones included. Without it the preset of one
    // row would still be set when the next form is built.
    void cleanup()
    {
        m_form.reset();
        qunsetenv("COMFRAME_COM1");
        qunsetenv("COMFRAME_ENCODING");
    }

    void menuOffersTheEncodingsWithTheLocalesFirst()
    {
        makeForm();
        std::unique_ptr<QMenu> menu;
        QStringList texts;
        for (QAction *entry : encodingEntries(menu)) {
            QVERIFY(entry->isCheckable());
            QVERIFY(entry->isEnabled());
            texts << entry->text();
        }
        // The parentheses around the list keep the macro from splitting it at its commas.
        QCOMPARE(texts,
                 (QStringList {QStringLiteral("本地 (UTF-8)"), "GB18030", "GBK", "UTF-8",
                               "Latin-1 (ISO-8859-1)"}));
        // The locale's entry and the plain UTF-8 entry mean the same encoding here, yet the
        // checked one is the locale's, as nothing was chosen.
        QCOMPARE(checkedEncoding(), QStringLiteral("本地 (UTF-8)"));
        // The decimal box has no encoding to choose; both can save.
        for (const char *box : {"mReceive", "Memo1"}) {
            menu.reset(control<ReceiveBox>(box)->createContextMenu());
            QStringList actions;
            for (QAction *action : menu->actions())
                actions << action->text();
            QVERIFY2(actions.contains(QStringLiteral("另存为…")), box);
            // Checks both directions: the entry must be there for mReceive and must be absent for
            // Memo1.
            QCOMPARE(actions.contains(QStringLiteral("编码")), QByteArray(box) == "mReceive");
        }
    }

    void gb18030ChosenInTheMenuServesReceivingAndSending()
    {
        makeForm();
        DeviceTerminal device;
        openOnDevice(device);
        auto *raw = control<ReceiveBox>("mReceive");
        // In UTF-8, D6 D0 is a broken character and the start of another.
        QVERIFY(device.send("=\xD6\xD0"));
        // D6 opens a two-byte UTF-8 character, but D0 is no continuation byte, so D6 becomes one
        // U+FFFD. D0 opens another character and is held back, which is why only one mark shows
        // yet.
        QTRY_COMPARE(raw->text(), QStringLiteral("=\uFFFD"));

        // What was shown stays, and the D0 begun in UTF-8 shows as broken at the switch; a
        // character split over two polls comes out whole.
        chooseEncoding(QStringLiteral("GB18030"));
        QCOMPARE(checkedEncoding(), QStringLiteral("GB18030"));
        QCOMPARE(raw->text(), QStringLiteral("=\uFFFD\uFFFD"));
        QVERIFY(device.send("\xD6"));
        // A fixed wait is needed: the text should not change, so a retrying comparison would pass
        // at once, before the lone D6 had been read.
        QTest::qWait(250);
        QCOMPARE(raw->text(), QStringLiteral("=\uFFFD\uFFFD"));
        // D0 completes the held D6 to 中, and CE C4 is 文. Had the first half been decoded alone, a
        // third U+FFFD would show.
        QVERIFY(device.send("\xD0\xCE\xC4"));
        QTRY_COMPARE(raw->text(), QStringLiteral("=\uFFFD\uFFFD中文"));

        control<QLineEdit>("Edit2")->setText(QStringLiteral("中文"));
        m_form->btnSendClick();
        const QByteArray expected = composedFrame("\xD6\xD0\xCE\xC4");
        QCOMPARE(device.received(static_cast<int>(expected.size())), expected);
    }

    // Presets are written in varying case, such as gbk and LATIN1, and must still find their
    // entry. Latin-1 has no 中, so that goes out as '?' while é is E9; an unknown name falls back
    // to the locale's UTF-8, giving E4 B8 AD C3 A9.
    void environmentPresetsTheEncoding_data()
    {
        QTest::addColumn<QByteArray>("preset");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QByteArray>("sent"); // the lead text 中é as it goes out
        QTest::addColumn<QString>("complaint"); // on standard error, empty for none

        QTest::newRow("gbk") << QByteArray("gbk") << "GBK" << QByteArray("\xD6\xD0\xA8\xA6")
                             << QString();
        QTest::newRow("latin1") << QByteArray("LATIN1") << "Latin-1 (ISO-8859-1)"
                                << QByteArray("?\xE9") << QString();
        QTest::newRow("gb18030") << QByteArray("GB18030") << "GB18030"
                                 << QByteArray("\xD6\xD0\xA8\xA6") << QString();
        QTest::newRow("unknown") << QByteArray("KOI8-<b>R</b>") << "本地 (UTF-8)"
                                 << QByteArray("\xE4\xB8\xAD\xC3\xA9")
                                 << "comframe: COMFRAME_ENCODING=KOI8-<b>R</b> names no encoding "
                                    "known here (GB18030, GBK, UTF-8, ISO-8859-1); the locale's "
                                    "encoding (UTF-8) is used\n";
    }

    void environmentPresetsTheEncoding()
    {
        QFETCH(QByteArray, preset);
        QFETCH(QString, checked);
        QFETCH(QByteArray, sent);
        QFETCH(QString, complaint);
        qputenv("COMFRAME_ENCODING", preset);
        // Catching starts before the form is built, since the complaint about an unknown preset is
        // already expected right after makeForm().
        CaughtStandardError errors;
        makeForm();
        QCOMPARE(QString::fromUtf8(errors.text()), complaint);
        QCOMPARE(checkedEncoding(), checked);

        DeviceTerminal device;
        openOnDevice(device);
        control<QLineEdit>("Edit2")->setText(QStringLiteral("中é"));
        m_form->btnSendClick();
        const QByteArray expected = composedFrame(sent.toStdString());
        QCOMPARE(device.received(static_cast<int>(expected.size())), expected);
    }

    void charactersTheEncodingLacksAreReportedOncePerSend()
    {
        makeForm();
        chooseEncoding(QStringLiteral("Latin-1 (ISO-8859-1)"));
        control<QLineEdit>("Edit2")->setText(QStringLiteral("中文?"));
        // The emoji takes two UTF-16 units in the string but is one character: it must give a
        // single '?' and a count of 1.
        control<QLineEdit>("Edit5")->setText(QStringLiteral("é\U0001F600"));
        const QByteArray frame = composedFrame("???", "\xE9?");

        // Nothing goes out with no port open, so nothing is reported.
        CaughtStandardError withoutPort;
        m_form->btnSendClick();
        QCOMPARE(withoutPort.text(), QByteArray());

        DeviceTerminal device;
        openOnDevice(device);
        CaughtStandardError errors;
        m_form->btnSendClick();
        m_form->btnSendClick();
        QCOMPARE(device.received(static_cast<int>(2 * frame.size())), frame + frame);
        // One line covers both texts of a send, with a count for each; two clicks therefore give
        // the same line twice.
        const QByteArray line = "comframe: 2 characters of the lead text and 1 character of the "
                                "tail text went out as '?': ISO-8859-1 has no such characters\n";
        QCOMPARE(errors.text(), line + line);

        // Text the encoding holds goes out without a word.
        CaughtStandardError quiet;
        control<QLineEdit>("Edit2")->setText(QStringLiteral("ok"));
        control<QLineEdit>("Edit5")->setText(QString());
        m_form->btnSendClick();
        const QByteArray plain = composedFrame("ok");
        // The terminal's bytes add up over the test, so the two earlier frames are expected again
        // ahead of the new one.
        QCOMPARE(device.received(static_cast<int>(2 * frame.size() + plain.size())),
                 frame + frame + plain);
        QCOMPARE(quiet.text(), QByteArray());
    }

    void saveAsWritesTheBoxesTextInUtf8_data()
    {
        QTest::addColumn<QByteArray>("box");
        // In the raw row the literal is broken before C and D because both are hex digits and
        // would otherwise be read as part of the escape in front of them.
        QTest::addColumn<QByteArray>("file");
        // Received: A CR LF, B CR C LF D, 中文 in UTF-8, CR LF; then the user types 好 into the
        // raw box. Line breaks become CR LF; lone CRs and LFs show as control pictures.
        QTest::newRow("raw") << QByteArray("mReceive")
                             << QByteArray("A\r\nB\xE2\x90\x8D"
                                           "C\xE2\x90\x8A"
                                           "D\xE4\xB8\xAD\xE6\x96\x87\r\n\xE5\xA5\xBD");
        // Lists the 16 received bytes, CR and LF as 13 and 10 like the others. The 好 typed into
        // the raw box was never received and must not appear.
        QTest::newRow("decimal")
            << QByteArray("Memo1")
            << QByteArray(
                   "    65    13    10    66    13    67    10    68  228  184  173  230  150  135"
                   "    13    10");
    }

    void saveAsWritesTheBoxesTextInUtf8()
    {
        QFETCH(QByteArray, box);
        QFETCH(QByteArray, file);
        makeForm();
        DeviceTerminal device;
        openOnDevice(device);
        QVERIFY(device.send("A\r\nB\rC\nD\xE4\xB8\xAD\xE6\x96\x87\r\n"));
        auto *raw = control<ReceiveBox>("mReceive");
        // The closing CR LF is the last thing sent, and it shows as a plain '\n'. Typing waits for
        // it so that 好 lands behind the received text.
        QTRY_VERIFY(raw->text().endsWith(u'\n'));
        raw->setCursorPosition(raw->length());
        raw->insertText(QStringLiteral("好"));

        auto *saved = control<ReceiveBox>(box.constData());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The spaces, Chinese characters and markup in the name must reach the file system
        // unchanged; the folder listing below checks that.
        const QString path = folder.filePath(QStringLiteral("收到的 <b>数据.txt"));
        BoxWatcher watcher(m_form.get());
        QVERIFY(saved->saveToFile(path));
        QCOMPARE(watcher.seen().size(), 0);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), file);
        // Hidden files are listed too, so a temporary file left beside the saved one would fail
        // the test.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QStringLiteral("收到的 <b>数据.txt")});
    }

    // The system's words are taken from strerror() and not written out, as they vary with platform
    // and locale.
    void aSaveThatFailsSaysSoAndLeavesNoFile_data()
    {
        QTest::addColumn<QString>("place"); // inside a fresh folder
        QTest::addColumn<QString>("reason"); // the cause in Chinese, the system's words after it
        QTest::newRow("missing folder")
            << QStringLiteral("no such folder/<i>x</i>.txt")
            << QStringLiteral("不存在 (%1)").arg(QString::fromLocal8Bit(std::strerror(ENOENT)));
        QTest::newRow("a folder")
            << QStringLiteral("folder")
            << QStringLiteral("是文件夹 (%1)").arg(QString::fromLocal8Bit(std::strerror(EISDIR)));
    }

    void aSaveThatFailsSaysSoAndLeavesNoFile()
    {
        QFETCH(QString, place);
        QFETCH(QString, reason);
        makeForm();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Made for both rows: it is the target that cannot be written in the second, and in the
        // first it keeps the expected listing the same.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder")));
        const QString path = folder.filePath(place);
        auto *raw = control<ReceiveBox>("mReceive");
        raw->insertText(QStringLiteral("kept"));

        BoxWatcher watcher(m_form.get());
        QVERIFY(!raw->saveToFile(path));
        QCOMPARE(watcher.seen().size(), 1);
        const test::SeenBox &box = watcher.seen().first();
        QCOMPARE(box.text, QStringLiteral("无法保存到文件 ") + path + u'：' + reason);
        // The first row's path holds <i>x</i>; as rich text the box would swallow the tags and
        // show a path that differs from the real one.
        QCOMPARE(box.textFormat, Qt::PlainText);
        QCOMPARE(box.shownText, box.text);
        // Neither a partial file nor the missing parent folder may have been created by the failed
        // save.
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList {QStringLiteral("folder")});
        // The target folder itself must also stay empty, which the listing of its parent cannot
        // show.
        QVERIFY(QDir(folder.filePath(QStringLiteral("folder"))).isEmpty());
        QCOMPARE(raw->text(), QStringLiteral("kept"));
    }
};

} // namespace comframe

// The test class is declared in this source file, so its meta-object code has to be included here;
// without it the class would not link.
QTEST_MAIN(comframe::EncodingAndSaveTest)
#include "tst_encodingandsave.moc"
