// SPDX-License-Identifier: MIT
// Qt's own parts of the windows in the windows' language, whatever the locale: the save dialog,
// a frame field's context menu and the message box buttons come from Qt's Chinese catalogue;
// the save dialog's folder and suffix; the project's icon on both windows.
#include "ui/qttranslation.h"

#include "mainwindowfixture.h"
#include "ui/appicon.h"
#include "ui/receivebox.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace comframe {

namespace {

// The menu's entries as the user reads them, without the shortcut shown beside each.
QStringList entryTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions()) {
        if (!action->isSeparator())
            texts << action->text().section(u'\t', 0, 0);
    }
    return texts;
}

// Runs look on the dialog the next modal event loop shows, as a user in front of it.
void whenModal(std::function<void(QWidget *)> look)
{
    QTimer::singleShot(0, qApp, [look = std::move(look)] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        look(modal);
    });
}

} // namespace

class QtLanguageTest : public QObject, protected test::MainWindowFixture
{
    Q_OBJECT

private:
    // The documents folder the system names, inside a folder of the test's own.
    QString m_documents;
    QTemporaryDir m_home;

    // The raw box's 另存为…, answered by answer in the dialog; the path it chose, as saved.
    void saveRawBox(const std::function<void(QFileDialog *)> &answer)
    {
        auto *raw = control<ReceiveBox>("mReceive");
        raw->insertText(QStringLiteral("saved"));
        whenModal([answer](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY2(dialog, modal->metaObject()->className());
            answer(dialog);
        });
        raw->saveAs();
    }

    // Types name into the dialog's file name field and presses its accept button.
    static void typeAndSave(QFileDialog *dialog, const QString &name)
    {
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        const QString found = installQtTranslation(*qApp);
        QVERIFY2(found.endsWith(QStringLiteral("qtbase_zh_CN.qm")), qPrintable(found));
        QApplication::setWindowIcon(applicationIcon());
    }

    void init()
    {
        makeForm();
        // The system's documents folder comes from the user's folder settings, read from the
        // configuration folder the window has been given.
        m_documents = m_home.filePath(QStringLiteral("文档"));
        QVERIFY(QDir().mkpath(m_documents));
        QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + m_documents.toUtf8() + "\"\n");
        dirs.close();
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), m_documents);
    }

    void cleanup() { m_form.reset(); }

    // First, while no save has gone anywhere in this run.
    void saveDialogIsChineseAndStartsInTheDocumentsThenWhereTheLastSaveWent()
    {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QString firstFolder;
        QStringList texts;
        saveRawBox([&](QFileDialog *dialog) {
            firstFolder = dialog->directory().absolutePath();
            texts << dialog->windowTitle()
                  << dialog->findChild<QLabel *>(QStringLiteral("lookInLabel"))->text()
                  << dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text()
                  << dialog->findChild<QLabel *>(QStringLiteral("fileTypeLabel"))->text();
            const auto *buttons = dialog->findChild<QDialogButtonBox *>();
            texts << buttons->button(QDialogButtonBox::Save)->text()
                  << buttons->button(QDialogButtonBox::Cancel)->text();
            typeAndSave(dialog, elsewhere.filePath(QStringLiteral("first")));
        });
        QCOMPARE(firstFolder, m_documents);
        QCOMPARE(texts,
                 (QStringList {QStringLiteral("另存为"), QStringLiteral("查找范围："),
                               QStringLiteral("文件名称(&N)："), QStringLiteral("文件类型："),
                               QStringLiteral("保存(&S)"), QStringLiteral("取消")}));
        QVERIFY(QFile::exists(elsewhere.filePath(QStringLiteral("first.txt"))));

        // The next save starts where that one went; cancelled, it writes nothing.
        QString secondFolder;
        saveRawBox([&](QFileDialog *dialog) {
            secondFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        QCOMPARE(secondFolder, QDir(elsewhere.path()).absolutePath());
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList {"first.txt"});
    }

    void saveDialogAddsTheFiltersSuffix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("allFiles"); // 所有文件 chosen instead of 文本文件
        QTest::addColumn<QString>("written");
        QTest::newRow("no suffix") << "name" << false << "name.txt";
        QTest::newRow("a suffix of its own") << "name.log" << false << "name.log";
        QTest::newRow("txt typed") << "name.txt" << false << "name.txt";
        QTest::newRow("all files, no suffix") << "name" << true << "name";
    }

    void saveDialogAddsTheFiltersSuffix()
    {
        QFETCH(QString, typed);
        QFETCH(bool, allFiles);
        QFETCH(QString, written);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        saveRawBox([&](QFileDialog *dialog) {
            if (allFiles) {
                auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
                QCOMPARE(types->itemText(1), QStringLiteral("所有文件 (*)"));
                // As a user picks it, from the keyboard.
                QTest::keyClick(types, Qt::Key_Down);
                QCOMPARE(types->currentIndex(), 1);
            }
            typeAndSave(dialog, folder.filePath(typed));
        });
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList {written});
        QFile file(folder.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("saved"));
    }

    void frameFieldMenuIsChinese()
    {
        const std::unique_ptr<QMenu> menu(control<QLineEdit>("Edit1")->createStandardContextMenu());
        QCOMPARE(entryTexts(*menu),
                 (QStringList {QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"),
                               QStringLiteral("剪切(&T)"), QStringLiteral("复制(&C)"),
                               QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                               QStringLiteral("全选")}));
    }

    void messageBoxButtonsAreChinese()
    {
        // A save that fails says so in a message box; its button is Qt's.
        QStringList buttons;
        whenModal([&buttons](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY2(box, modal->metaObject()->className());
            for (const QAbstractButton *button : box->buttons())
                buttons << button->text();
            box->accept();
        });
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(!control<ReceiveBox>("mReceive")->saveToFile(folder.path()));
        QCOMPARE(buttons, QStringList {QStringLiteral("确定")});
    }

    void bothWindowsShowTheProjectsIcon()
    {
        const QList<QSize> sizes {{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
        QCOMPARE(m_form->windowIcon().availableSizes(), sizes);
        QVERIFY(!m_form->windowIcon().pixmap(32).isNull());
        m_form->Button6Click();
        TForm2 *about = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *shown = qobject_cast<TForm2 *>(window); shown && shown->isVisible())
                about = shown;
        }
        QVERIFY(about);
        QCOMPARE(about->windowIcon().availableSizes(), sizes);
    }
};

} // namespace comframe

QTEST_MAIN(comframe::QtLanguageTest)
#include "tst_qtlanguage.moc"
