// SPDX-License-Identifier: MIT
// The decimal box shown in decimal or hexadecimal (its context menu's 显示): switching with text
// there, the question when the user has edited the box, and the choice kept for the next run.
#include "ui/decimalformmenu.h"

#include "caughtstandarderror.h"
#include "deviceterminal.h"
#include "mainwindowfixture.h"
#include "monitor/receiveview.h"
#include "ui/receivebox.h"
#include "ui/receiveboxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <memory>
#include <random>
#include <vector>

using comframe::test::CaughtStandardError;
using comframe::test::DeviceTerminal;

namespace comframe {

namespace {

// A reply frame, a CR LF pair and a zero byte (which adds nothing to the raw box's length) among
// ordinary bytes: three lines in either form.
const QByteArray kReceived = QByteArray("\x02\x41\x58\xE5\x03OK\r\n", 9) + QByteArray(1, '\0')
    + QByteArray("0123456789abcdefghijklmnopqrstuvwxyz");

// Counts runs of characters between white space, which works in both forms: "    97    98" and "61
// 62" are two cells each.
qsizetype cellCount(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts).size();
}

// Answers every question box that comes up with the button of this text, or with Esc when the
// text is empty, noting what it asked.
class QuestionAnswerer
{
public:
    explicit QuestionAnswerer(QString answer)
        : m_answer(std::move(answer))
    {
        // The timer fires inside the question box's own event loop, where an answer can be given
        // while the code that asked still waits.
        m_timer.setInterval(10);
        // The timer is also the connection's context, so the lambda cannot run after the answerer
        // and its timer are gone.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { answerBoxes(); });
        m_timer.start();
    }

    const QStringList &questions() const { return m_questions; }

private:
    void answerBoxes()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            // Noted at each tick that finds a box up, so a question counts once because the answer
            // closes its box in the same tick.
            m_questions << box->text();
            if (m_answer.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == m_answer) {
                    button->click();
                    return;
                }
            }
            // No button has the wanted text. Closing the box lets the test go on to its checks
            // rather than wait for ever.
            box->reject();
        }
    }

    QString m_answer;
    QTimer m_timer;
    QStringList m_questions;
};

} // namespace

// Each test makes its own window, and most feed it through a simulated line and read the decimal
// box's text. The form is read and chosen through a context menu made afresh each time, so the
// check marks are the current ones.
class DecimalFormTest : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    ReceiveBox *decimalBox() const { return control<ReceiveBox>("Memo1"); }

    // The 显示 entries of the decimal box's context menu; the menu lives as long as `menu`.
    QList<QAction *> formEntries(std::unique_ptr<QMenu> &menu) const
    {
        menu.reset(decimalBox()->createContextMenu());
        for (QAction *action : menu->actions()) {
            if (action->menu() && action->text() == QStringLiteral("显示"))
                return action->menu()->actions();
        }
        // Without the submenu the list is empty: checkedForm() then gives an empty text and
        // chooseForm() fails the test.
        return {};
    }

    QString checkedForm() const
    {
        std::unique_ptr<QMenu> menu;
        for (QAction *entry : formEntries(menu)) {
            if (entry->isChecked())
                return entry->text();
        }
        return {};
    }

    void chooseForm(const QString &text)
    {
        std::unique_ptr<QMenu> menu;
        for (QAction *entry : formEntries(menu)) {
            if (entry->text() == text) {
                entry->trigger();
                return;
            }
        }
        // Marks the test as failed but returns just from chooseForm(), so the caller's next lines
        // still run.
        QFAIL(qPrintable(QStringLiteral("no entry %1").arg(text)));
    }

    // Waits until the box has one more cell for each byte sent. Cells are counted, not characters,
    // because a cell's width depends on the form and, in decimal, on the value.
    void receive(DeviceTerminal &device, const QByteArray &bytes)
    {
        const qsizetype before = cellCount(decimalBox()->text());
        QVERIFY(device.send(bytes));
        QTRY_COMPARE(cellCount(decimalBox()->text()), before + bytes.size());
    }

private slots:
    void cleanup()
    {
        // Runs after a failed test too, so neither a window nor the path of a device that is gone
        // reaches the next one.
        m_form.reset();
        qunsetenv("COMFRAME_COM1");
    }

    void menuOffersBothFormsDecimalFirst()
    {
        makeForm();
        std::unique_ptr<QMenu> menu;
        QStringList texts;
        for (QAction *entry : formEntries(menu)) {
            QVERIFY(entry->isCheckable());
            texts << entry->text();
        }
        QCOMPARE(texts, (QStringList {QStringLiteral("十进制"), QStringLiteral("十六进制")}));
        QCOMPARE(checkedForm(), QStringLiteral("十进制"));
        // The raw box is shown as it is.
        menu.reset(control<ReceiveBox>("mReceive")->createContextMenu());
        for (QAction *action : menu->actions())
            QVERIFY(action->text() != QStringLiteral("显示"));
    }

    void switchingShowsWhatARunInThatFormShows()
    {
        makeForm();
        // No question is due here. Should one come, it is answered so that the test does not hang,
        // and the check on questions() reports it.
        QuestionAnswerer answerer(QStringLiteral("否"));
        auto device = std::make_unique<DeviceTerminal>();
        openOnDevice(*device);
        receive(*device, kReceived);
        const QString decimal = decimalBox()->text();
        // A decimal cell is two spaces, two more for each digit short of three, and the number:
        // six spaces before 2, four before 65, two before 229.
        QVERIFY(decimal.startsWith(QStringLiteral("      2    65    88  229      3")));

        chooseForm(QStringLiteral("十六进制"));
        const QString hex = decimalBox()->text();
        // The first line ends after 17 bytes, 02 to 36, with the zero byte among them, and the 46
        // bytes must come out as 46 cells.
        QVERIFY2(hex.startsWith(
                     QStringLiteral("02 41 58 E5 03 4F 4B 0D 0A 00 30 31 32 33 34 35 36\n37")),
                 qPrintable(hex));
        QCOMPARE(hex.count(u'\n'), decimal.count(u'\n'));
        QCOMPARE(cellCount(hex), kReceived.size());

        // Going back must give the very same text as before, and so must the second switch to
        // hexadecimal.
        chooseForm(QStringLiteral("十进制"));
        QCOMPARE(decimalBox()->text(), decimal);
        chooseForm(QStringLiteral("十六进制"));
        QCOMPARE(decimalBox()->text(), hex);
        QVERIFY(answerer.questions().isEmpty());
        // Read while the window is still open: the choice must reach the file when it is made, not
        // when the tool ends.
        QCOMPARE(QSettings(settingsPath(), QSettings::IniFormat).value("decimalView").toString(),
                 QStringLiteral("hex"));

        // The next run starts in hexadecimal, and shows the same bytes as the switch did.
        device.reset();
        // Keeps the configuration folder, unlike makeForm(), so the window finds the choice just
        // saved.
        remakeForm();
        QCOMPARE(checkedForm(), QStringLiteral("十六进制"));
        // The new terminal may have another path; openOnDevice() points COM1 at it.
        device = std::make_unique<DeviceTerminal>();
        openOnDevice(*device);
        receive(*device, kReceived);
        QCOMPARE(decimalBox()->text(), hex);
    }

    void clearForgetsWhatWasReceived()
    {
        makeForm();
        DeviceTerminal device;
        openOnDevice(device);
        receive(device, "abc");
        // The clear must drop the received bytes as well as the text. If they were kept, the
        // switch below would bring 61 62 63 back in front of 01 FF.
        m_form->Button4Click();
        receive(device, QByteArray("\x01\xFF", 2));
        chooseForm(QStringLiteral("十六进制"));
        QCOMPARE(decimalBox()->text(), QStringLiteral("01 FF"));
    }

    void editedBoxAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("afterSwitch");
        QTest::addColumn<QString>("afterMore"); // once the device sent 'c' too

        // 是 shows every received byte again, the edit gone.
        QTest::newRow("yes") << QStringLiteral("是") << QStringLiteral("61 62")
                             << QStringLiteral("61 62 63");
        // 否 keeps the box as it is; only new bytes come in the new form.
        QTest::newRow("no") << QStringLiteral("否") << QStringLiteral("    97    98typed")
                            << QStringLiteral("    97    98typed 63");
        // Esc, or closing the box, is 否.
        QTest::newRow("escape") << QString() << QStringLiteral("    97    98typed")
                                << QStringLiteral("    97    98typed 63");
    }

    // The box holds "    97    98typed" when the form changes, that is 'a', 'b' and the edit. The
    // 'c' sent afterwards is 99, or 63 in hexadecimal, and must come in the new form whatever the
    // answer was.
    void editedBoxAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(QString, afterSwitch);
        QFETCH(QString, afterMore);
        makeForm();
        DeviceTerminal device;
        openOnDevice(device);
        receive(device, "ab");
        ReceiveBox *box = decimalBox();
        box->setCursorPosition(box->length());
        box->insertText(QStringLiteral("typed"));

        // Must be running before chooseForm(), which does not come back while the question waits
        // for its answer.
        QuestionAnswerer answerer(answer);
        chooseForm(QStringLiteral("十六进制"));
        QCOMPARE(answerer.questions().size(), 1);
        // The question must speak of the user's edit, not just ask for some confirmation.
        QVERIFY(answerer.questions().first().contains(QStringLiteral("修改")));
        QCOMPARE(box->text(), afterSwitch);
        QVERIFY(device.send("c"));
        QTRY_COMPARE(box->text(), afterMore);
    }

    void editUndoneAsksNothing()
    {
        makeForm();
        DeviceTerminal device;
        openOnDevice(device);
        receive(device, "ab");
        ReceiveBox *box = decimalBox();
        // The edit goes in front of the received text this time. Undoing it leaves the text as
        // received, so the switch has nothing to lose.
        box->setCursorPosition(0);
        box->insertText(QStringLiteral("typed"));
        box->undo();

        // With this answer the box would stay in decimal, so the hexadecimal text below also shows
        // that nothing was asked.
        QuestionAnswerer answerer(QStringLiteral("否"));
        chooseForm(QStringLiteral("十六进制"));
        QVERIFY(answerer.questions().isEmpty());
        QCOMPARE(box->text(), QStringLiteral("61 62"));
    }

    void keptFormIsReadInAnyCase_data()
    {
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("complaint"); // on standard error after the path; empty for none

        QTest::newRow("hex") << "HEX" << QStringLiteral("十六进制") << QString();
        QTest::newRow("decimal") << "Decimal" << QStringLiteral("十进制") << QString();
        // An unknown value falls back to decimal, and the complaint quotes it as it stands in the
        // file.
        QTest::newRow("unknown") << "<octal>" << QStringLiteral("十进制")
                                 << "decimalView=<octal> is neither decimal nor hex; decimal is "
                                    "used\n";
    }

    void keptFormIsReadInAnyCase()
    {
        QFETCH(QString, kept);
        QFETCH(QString, checked);
        QFETCH(QString, complaint);
        // Makes the configuration folder whose file is edited next; its window is replaced by
        // remakeForm() below.
        makeForm();
        {
            // The block ends the QSettings object, whose destructor writes the value out, before
            // the new window reads the file.
            QSettings file(settingsPath(), QSettings::IniFormat);
            file.setValue("decimalView", kept);
        }
        // Starts before the window is made, as the kept form is read while it is set up.
        CaughtStandardError errors;
        remakeForm();
        // All of standard error is compared, so any other output fails too. text() gives the real
        // standard error back first, so a failure report is not caught in the file.
        QCOMPARE(QString::fromLocal8Bit(errors.text()),
                 complaint.isEmpty()
                     ? QString()
                     : QStringLiteral("comframe: %1: ").arg(settingsPath()) + complaint);
        QCOMPARE(checkedForm(), checked);
    }

    // Ten megabytes through the real boxes, then each switch timed and printed; what counts
    // here is that every line comes back, the time is for the notes.
    void switchingTenMegabytesKeepsEveryLine()
    {
        // The boxes and the view are put together without the main window or a device, so the time
        // is that of the boxes and the view alone.
        ReceiveBox raw;
        ReceiveBox decimal;
        raw.resize(300, 400);
        decimal.resize(500, 400);
        raw.show();
        decimal.show();
        ReceiveBoxes boxes(&raw, &decimal);
        ReceiveView view(boxes);

        // A fixed seed gives the same text on each run. The bytes are all printable ASCII, so no
        // received byte is itself a line break or a zero.
        std::mt19937 random(3);
        std::uniform_int_distribution<int> byte(0x20, 0x7E);
        std::vector<std::uint8_t> poll(2048);
        constexpr std::size_t kReceivedBytes = std::size_t(10) << 20;
        // 10,485,760 bytes in portions of 2048 make 5120 calls.
        for (std::size_t at = 0; at < kReceivedBytes; at += poll.size()) {
            for (auto &b : poll)
                b = static_cast<std::uint8_t>(byte(random));
            view.AppendReceivedBytes(poll);
        }
        // Text still held back and pending events are dealt with before anything is measured. Both
        // switches below end with the same two calls, so like is compared with like.
        boxes.showHeldText();
        QCoreApplication::processEvents();
        const qsizetype decimalLength = decimal.length();
        const qsizetype lines = decimal.lineBreakCount();
        // The tail, the length and the number of breaks stand in for a comparison of the whole
        // text, which would need a second copy of it.
        const QString decimalTail = decimal.textBetween(decimalLength - 2000, decimalLength);
        const qsizetype decimalBytes = decimal.textBytes();

        QElapsedTimer timer;
        timer.start();
        // The form is set first, because showReceivedAgain() writes the received bytes anew in the
        // form then in force.
        view.setDecimalForm(DecimalForm::Hexadecimal);
        view.showReceivedAgain();
        boxes.showHeldText();
        QCoreApplication::processEvents();
        const qint64 toHex = timer.elapsed();
        QCOMPARE(decimal.lineBreakCount(), lines);
        // Two digits a byte, and a space or a line break after each but the last.
        const bool endsWithBreak
            = decimal.textBetween(decimal.length() - 1, decimal.length()) == QStringLiteral("\n");
        // That is 3 * 10,485,760 = 31,457,280 characters when the text ends with a break, and one
        // less when it ends with a digit.
        QCOMPARE(decimal.length(), qsizetype(3 * kReceivedBytes) - (endsWithBreak ? 0 : 1));
        const qsizetype hexBytes = decimal.textBytes();

        timer.restart();
        view.setDecimalForm(DecimalForm::Decimal);
        view.showReceivedAgain();
        boxes.showHeldText();
        QCoreApplication::processEvents();
        const qint64 toDecimal = timer.elapsed();
        // Back in decimal, the text must match the one that grew portion by portion, although it
        // was now made in one go.
        QCOMPARE(decimal.length(), decimalLength);
        QCOMPARE(decimal.lineBreakCount(), lines);
        QCOMPARE(decimal.textBetween(decimalLength - 2000, decimalLength), decimalTail);

        const auto perByte = [](qsizetype bytes) {
            // For example, 31,457,280 bytes of text give "3.00".
            return QString::number(double(bytes) / double(kReceivedBytes), 'f', 2);
        };
        qInfo("10 MB received: to hexadecimal %lld ms, back to decimal %lld ms; per received "
              "byte: %s B kept bytes and breaks, %s B decimal text, %s B hexadecimal text, "
              "%s B raw text",
              static_cast<long long>(toHex), static_cast<long long>(toDecimal),
              qPrintable(perByte(static_cast<qsizetype>(view.received().heapBytes()))),
              qPrintable(perByte(decimalBytes)), qPrintable(perByte(hexBytes)),
              qPrintable(perByte(raw.textBytes())));
    }
};

} // namespace comframe

// Makes a main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(comframe::DecimalFormTest)
#include "tst_decimalform.moc"
