// SPDX-License-Identifier: MIT
// Finding in the receive boxes (查找…, Ctrl+F, F3) and pausing what they show (暂停显示): the
// real window against a pseudo-terminal device.
#include "ui/unit1.h"

#include "deviceterminal.h"
#include "mainwindowfixture.h"
#include "monitor/receivetexts.h"
#include "monitor/receiveview.h"
#include "showntooltip.h"
#include "ui/appfonts.h"
#include "ui/findwindow.h"
#include "ui/receivebox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

using comframe::test::DeviceTerminal;
using comframe::test::shownToolTip;

namespace comframe {

namespace {

/// Both boxes' texts as the receive view makes them of bytes never paused: what the window must
/// show in the end.
class ExpectedTexts : public ReceiveTexts
{
public:
    std::size_t rawLength() const override { return std::size_t(raw.size() + raw.count(u'\n')); }
    void appendRaw(std::u16string_view text) override
    {
        raw += QStringView(text.data(), qsizetype(text.size()));
    }
    void appendDecimal(std::string_view text) override
    {
        decimal += QString::fromLatin1(text.data(), qsizetype(text.size()));
    }
    void clearRaw() override { raw.clear(); }
    void clearDecimal() override { decimal.clear(); }

    QString raw;
    QString decimal;
};

ExpectedTexts shownOf(const QByteArray &bytes)
{
    ExpectedTexts texts;
    ReceiveView view(texts);
    for (const char byte : bytes)
        view.AppendReceivedByte(static_cast<std::uint8_t>(byte));
    return texts;
}

using Matches = QList<QPair<qsizetype, qsizetype>>;

Matches matchesIn(const QString &text, const QString &needle, Qt::CaseSensitivity cs)
{
    Matches found;
    for (qsizetype at = 0; (at = text.indexOf(needle, at, cs)) >= 0; at += needle.size())
        found.append({at, at + needle.size()});
    return found;
}

QPair<qsizetype, qsizetype> selectionOf(const ReceiveBox *box)
{
    return {box->anchorPosition(), box->cursorPosition()};
}

} // namespace

class FindAndPauseTest : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    /// The box's find window, once open.
    FindWindow *findWindowOf(const ReceiveBox *box)
    {
        for (FindWindow *window : m_form->findChildren<FindWindow *>()) {
            if (window->isVisible() && window->box() == box)
                return window;
        }
        return nullptr;
    }

    /// The context menu entry of the box that reads `text` in full or begins with it.
    QAction *menuEntry(ReceiveBox *box, const QString &text)
    {
        m_menu.reset(box->createContextMenu());
        for (QAction *action : m_menu->actions()) {
            if (action->text().startsWith(text))
                return action;
        }
        return nullptr;
    }

    std::unique_ptr<QMenu> m_menu;

private slots:
    void initTestCase() { installFontSubstitutes(); }

    void cleanup()
    {
        m_menu.reset();
        m_form.reset();
        qunsetenv("COMFRAME_COM1");
    }

    void findsTextWithTheKeys()
    {
        makeForm();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        DeviceTerminal device;
        openOnDevice(device);
        auto *raw = control<ReceiveBox>("mReceive");
        QVERIFY(device.send("OK len=9\r\nBAD ok\r\nxoKx\r\n"));
        QTRY_VERIFY(raw->text().contains(QStringLiteral("xoKx")));
        const QString text = raw->text();
        const Matches any = matchesIn(text, QStringLiteral("ok"), Qt::CaseInsensitive);
        QCOMPARE(any.size(), 3);

        raw->setFocus();
        QTest::keyClick(raw, Qt::Key_F, Qt::ControlModifier);
        FindWindow *find = nullptr;
        QTRY_VERIFY((find = findWindowOf(raw)) != nullptr);
        auto *query = find->findChild<QLineEdit *>(QStringLiteral("findQuery"));
        QTRY_VERIFY(query->hasFocus());
        QTest::keyClicks(query, QStringLiteral("ok"));
        QTRY_COMPARE(find->note(), QStringLiteral("共 3 处"));

        // F3 in the box steps through the matches from the caret, and round the end.
        raw->setFocus();
        raw->setCursorPosition(0);
        for (const auto &match : any) {
            QTest::keyClick(raw, Qt::Key_F3);
            QCOMPARE(selectionOf(raw), match);
        }
        QTest::keyClick(raw, Qt::Key_F3);
        QCOMPARE(selectionOf(raw), any[0]);
        QCOMPARE(find->note(), QStringLiteral("已从头开始  共 3 处"));
        QTest::keyClick(raw, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(selectionOf(raw), any[2]);
        QCOMPARE(find->note(), QStringLiteral("已从尾开始  共 3 处"));
        QCOMPARE(raw->selectedText(), QStringLiteral("oK"));

        // In this case only: the window's own button, and its own F3.
        find->findChild<QCheckBox *>(QStringLiteral("findCaseSensitive"))->setChecked(true);
        QTRY_COMPARE(find->note(), QStringLiteral("共 1 处"));
        raw->setCursorPosition(0);
        find->findChild<QPushButton *>(QStringLiteral("findNext"))->click();
        const auto onlyMatch
            = matchesIn(text, QStringLiteral("ok"), Qt::CaseSensitive).constFirst();
        QCOMPARE(selectionOf(raw), onlyMatch);
        find->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(find));
        QTest::keyClick(query, Qt::Key_F3);
        QCOMPARE(selectionOf(raw), onlyMatch);
        QCOMPARE(find->note(), QStringLiteral("已从头开始  共 1 处"));

        // Text that comes in is counted as it comes.
        QVERIFY(device.send("ok\r\n"));
        QTRY_COMPARE(find->note(), QStringLiteral("已从头开始  共 2 处"));
        // After a clear, the count starts again.
        control<QPushButton>("Button4")->click();
        QTRY_COMPARE(find->note(), QStringLiteral("已从头开始  共 0 处"));
        find->findNext();
        QCOMPARE(find->note(), QStringLiteral("未找到  共 0 处"));
    }

    void findsByteValuesAcrossLineBreaks()
    {
        makeForm();
        DeviceTerminal device;
        openOnDevice(device);
        auto *decimal = control<ReceiveBox>("Memo1");
        // Fifteen bytes, then CR: the line breaks after it, so CR LF lies across a line break.
        const QByteArray bytes = QByteArray(15, 'A') + "\r\n13 10\r\n";
        QVERIFY(device.send(bytes));
        const QString shown = shownOf(bytes).decimal;
        QTRY_COMPARE(decimal->text(), shown);

        QAction *entry = menuEntry(decimal, QStringLiteral("查找…"));
        QVERIFY(entry);
        entry->trigger();
        FindWindow *find = nullptr;
        QTRY_VERIFY((find = findWindowOf(decimal)) != nullptr);
        QVERIFY(!find->findChild<QCheckBox *>(QStringLiteral("findCaseSensitive"))->isVisible());
        auto *query = find->findChild<QLineEdit *>(QStringLiteral("findQuery"));
        QTest::keyClicks(query, QStringLiteral("13 10"));
        QTRY_COMPARE(find->note(), QStringLiteral("共 2 处"));

        decimal->setCursorPosition(0);
        find->findNext();
        QCOMPARE(decimal->selectedText(), QStringLiteral("13\n    10"));
        find->findNext();
        QCOMPARE(decimal->selectedText(), QStringLiteral("13    10"));
        // The typed "13 10" are bytes 49 51 32 49 48, not 13 10.
        QCOMPARE(decimal->anchorPosition(), shown.lastIndexOf(QStringLiteral("13")));

        query->setText(QStringLiteral("13 256"));
        find->findNext();
        QCOMPARE(find->note(), QStringLiteral("请输入 0 到 255 的字节值"));
    }

    void findsHexadecimalValuesWhenTheBoxShowsThem()
    {
        makeForm();
        auto *decimal = control<ReceiveBox>("Memo1");
        std::unique_ptr<QMenu> menu(decimal->createContextMenu());
        QAction *hex = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->menu() && action->text() == QStringLiteral("显示")) {
                for (QAction *entry : action->menu()->actions()) {
                    if (entry->text() == QStringLiteral("十六进制"))
                        hex = entry;
                }
            }
        }
        QVERIFY(hex);
        hex->trigger();
        menu.reset();
        DeviceTerminal device;
        openOnDevice(device);
        QVERIFY(device.send("AB\r\n"));
        QTRY_COMPARE(decimal->text(), QStringLiteral("41 42 0D 0A"));

        menuEntry(decimal, QStringLiteral("查找…"))->trigger();
        FindWindow *find = nullptr;
        QTRY_VERIFY((find = findWindowOf(decimal)) != nullptr);
        QTest::keyClicks(find->findChild<QLineEdit *>(QStringLiteral("findQuery")),
                         QStringLiteral("0d 0A"));
        QTRY_COMPARE(find->note(), QStringLiteral("共 1 处"));
        decimal->setCursorPosition(0);
        find->findNext();
        QCOMPARE(decimal->selectedText(), QStringLiteral("0D 0A"));
    }

    void pauseHoldsTheBoxesThenShowsAllInOrder()
    {
        makeForm();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        DeviceTerminal device;
        openOnDevice(device);
        auto *raw = control<ReceiveBox>("mReceive");
        auto *decimal = control<ReceiveBox>("Memo1");
        const QByteArray before = "before\r\n";
        QVERIFY(device.send(before));
        QTRY_COMPARE(raw->text(), shownOf(before).raw);
        const QString rawBefore = raw->text();
        const QString decimalBefore = decimal->text();
        QCOMPARE(shownToolTip(raw), QString());

        raw->setFocus();
        QTest::keyClick(raw, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
        QAction *entry = menuEntry(raw, QStringLiteral("暂停显示"));
        QVERIFY(entry && entry->isChecked());

        // The device streams on; every byte is read, and none shown.
        QByteArray streamed;
        for (int part = 0; part < 20; ++part) {
            QByteArray bytes;
            for (int i = 0; i < 150; ++i)
                bytes += char((part * 150 + i) * 7 % 256);
            QVERIFY(device.send(bytes));
            streamed += bytes;
            QTest::qWait(30);
        }
        QTRY_COMPARE(shownToolTip(raw), QStringLiteral("已暂停, 3000 字节未显示"));
        QCOMPARE(menuEntry(decimal, QStringLiteral("暂停显示"))->text(),
                 QStringLiteral("暂停显示 (已暂停, 3000 字节未显示)"));
        QCOMPARE(raw->text(), rawBefore);
        QCOMPARE(decimal->text(), decimalBefore);
        // What is shown can still be selected and copied.
        raw->selectAll();
        QCOMPARE(raw->selectedText(), rawBefore);

        QTest::keyClick(raw, Qt::Key_Pause);
        QVERIFY(!menuEntry(raw, QStringLiteral("暂停显示"))->isChecked());
        const ExpectedTexts expected = shownOf(before + streamed);
        QCOMPARE(raw->text(), expected.raw);
        QCOMPARE(decimal->text(), expected.decimal);
        QCOMPARE(shownToolTip(raw), QString());
        QCOMPARE(menuEntry(raw, QStringLiteral("暂停显示"))->text(), QStringLiteral("暂停显示"));
    }

    void clearWhilePausedClearsWhatIsHeld()
    {
        makeForm();
        DeviceTerminal device;
        openOnDevice(device);
        auto *raw = control<ReceiveBox>("mReceive");
        auto *decimal = control<ReceiveBox>("Memo1");
        QVERIFY(device.send("shown "));
        QTRY_COMPARE(raw->text(), QStringLiteral("shown "));

        menuEntry(decimal, QStringLiteral("暂停显示"))->trigger();
        QVERIFY(device.send("held"));
        QTRY_COMPARE(shownToolTip(raw), QStringLiteral("已暂停, 4 字节未显示"));
        control<QPushButton>("Button4")->click();
        QCOMPARE(raw->text(), QString());
        QCOMPARE(shownToolTip(raw), QStringLiteral("已暂停, 0 字节未显示"));

        QVERIFY(device.send("after"));
        QTRY_COMPARE(shownToolTip(raw), QStringLiteral("已暂停, 5 字节未显示"));
        QCOMPARE(raw->text(), QString());
        menuEntry(raw, QStringLiteral("暂停显示"))->trigger();
        QCOMPARE(raw->text(), QStringLiteral("after"));
        QCOMPARE(decimal->text(), shownOf("after").decimal);
    }
};

} // namespace comframe

QTEST_MAIN(comframe::FindAndPauseTest)
#include "tst_findandpause.moc"
