// SPDX-License-Identifier: MIT
#include "ui/receivespill.h"

#include "caughtstandarderror.h"
#include "showntooltip.h"
#include "ui/receivebox.h"
#include "ui/unit1.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace comframe {

class ReceiveSpillTest : public QObject
{
    Q_OBJECT

private slots:
    // The cache folder is made if missing, the files of killed runs in it go, and the boxes'
    // file is made there, unseen.
    void theFileIsMadeInTheCacheFolder()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path()));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QVERIFY(folder.startsWith(home.path()));
        QVERIFY(QDir().mkpath(folder));
        const QString leftover = folder + QStringLiteral("/comframe-spill-1-2.tmp");
        QFile(leftover).open(QIODevice::WriteOnly);
        QVERIFY(QFile::exists(leftover));

        test::CaughtStandardError standardError;
        ReceiveSpill spill(folder);
        QVERIFY(spill.file());
        QVERIFY(!QFile::exists(leftover));
        QVERIFY(QDir(folder).isEmpty());
        QVERIFY(spill.toolTipLine().isEmpty());
        QVERIFY(!spill.reportFailure());
        QCOMPARE(standardError.text(), QByteArray());
    }

    // XDG_CACHE_HOME below a regular file: the folder cannot be made. Everything stays in
    // memory, which standard error says once and the raw box's tooltip says while it lasts.
    void anUnwritableCacheFolderKeepsEverythingInMemoryAndSaysSo()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString plainFile = home.filePath(QStringLiteral("a file"));
        QFile(plainFile).open(QIODevice::WriteOnly);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(plainFile + QStringLiteral("/cache")));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);

        test::CaughtStandardError standardError;
        ReceiveSpill spill(folder);
        QVERIFY(!spill.file());
        TForm1 form(QStringLiteral("comframe"));
        form.setReceiveSpill(&spill);
        QVERIFY(!spill.reportFailure());
        const QByteArray said = standardError.text();
        QCOMPARE(said.count("cannot be written"), 1);
        QVERIFY2(said.contains(QFile::encodeName(folder)), said.constData());
        QVERIFY2(said.contains("Not a directory"), said.constData());

        auto *raw = form.findChild<ReceiveBox *>(QStringLiteral("mReceive"));
        QVERIFY(raw);
        const QString tip = test::shownToolTip(raw);
        QVERIFY2(tip.contains(QStringLiteral("缓存文件夹不可写：全部接收内容保留在内存中")),
                 qPrintable(tip));
        QVERIFY2(tip.contains(QDir::toNativeSeparators(folder)), qPrintable(tip));

        // The boxes still take and keep what arrives.
        raw->appendAtEnd(QStringLiteral("kept\n"));
        QCOMPARE(raw->text(), QStringLiteral("kept\n"));
    }

    // The disk fills up later (a file size limit stands for it): from then on the boxes keep
    // what arrives in memory, and that is said once, with the reason.
    void aFileThatFailsLaterIsSaidOnce()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ReceiveSpill spill(folder.path());
        QVERIFY(spill.file());
        ReceiveBox box;
        box.setSpillFile(spill.file(), 0, 0);

        rlimit before {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const rlimit small {128 * 1024, before.rlim_max};
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString sent;
        for (int i = 0; i < 400; ++i) {
            const QString line = QStringLiteral("line %1 \u00E9\u4E2D\n").arg(i).repeated(50);
            box.appendAtEnd(line);
            sent += line;
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(box.text(), sent);
        QVERIFY(box.packedText().spilledChunkCount() > 0);
        const QString line = spill.toolTipLine();
        QVERIFY2(line.contains(QStringLiteral("缓存文件写入失败")), qPrintable(line));
        test::CaughtStandardError standardError;
        QVERIFY(spill.reportFailure());
        QVERIFY(!spill.reportFailure());
        const QByteArray said = standardError.text();
        QCOMPARE(said.count("comframe: writing to the cache folder"), 1);
        QVERIFY2(said.contains("File too large"), said.constData());
    }
};

} // namespace comframe

QTEST_MAIN(comframe::ReceiveSpillTest)
#include "tst_receivespill.moc"
