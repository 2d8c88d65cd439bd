// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/textfilewriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <sys/sysmacros.h>
#    include <unistd.h>
#endif

namespace comframe {

namespace {

const QString kText = QStringLiteral("ab\n\U0001F600\u00E9\n\n\u4E2D\uFFFDz");

QByteArray expectedBytes()
{
    QString text = kText;
    return text.replace(u'\n', QStringLiteral("\r\n")).toUtf8();
}

/// Writes kText to the path cut into pieces before each of the positions.
bool writeInPieces(const QString &path, const QList<int> &cuts, QString *error = nullptr)
{
    TextFileWriter writer(path);
    bool opened = writer.open();
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        writer.write(QStringView(kText).sliced(from, cut - from));
        from = cut;
    }
    writer.write(QStringView(kText).sliced(from));
    const bool done = opened && writer.commit();
    if (error)
        *error = writer.errorString();
    return done;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TextFileWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void piecesAreWrittenAsOneText_data()
    {
        QTest::addColumn<QList<int>>("cuts");
        QTest::newRow("one piece") << QList<int> {};
        QTest::newRow("a surrogate pair split between pieces") << QList<int> {4};
        QTest::newRow("a line break ending a piece") << QList<int> {3};
        QTest::newRow("a line break starting a piece") << QList<int> {2, 7};
        QTest::newRow("every unit a piece") << QList<int> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    }

    // The file holds the text as if it were written at once: UTF-8, every line break CR LF.
    void piecesAreWrittenAsOneText()
    {
        QFETCH(QList<int>, cuts);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("box.txt"));
        QVERIFY(writeInPieces(path, cuts));
        QCOMPARE(contents(path), expectedBytes());
    }

    void aFailedOpenSaysWhy()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QString error;
        QVERIFY(!writeInPieces(folder.filePath(QStringLiteral("missing/box.txt")), {}, &error));
        QVERIFY(!error.isEmpty());
        // A folder is not a file, and stays a folder.
        QVERIFY(!writeInPieces(folder.path(), {}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(folder.path()).isDir());
    }

#ifdef Q_OS_UNIX
    void targetsKeepTheirKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a regular file is replaced whole") << "file";
        QTest::newRow("a symbolic link stays a link to the file it names") << "link";
        QTest::newRow("a FIFO is written into, and stays a FIFO") << "fifo";
        QTest::newRow("a character device is written into, and stays one") << "device";
        QTest::newRow("a FIFO no one reads is refused at once, and stays a FIFO") << "idle fifo";
    }

    // Saving never puts a regular file in place of what stands at the path: a device node or a
    // FIFO replaced by a file would be lost to every other program on the system.
    void targetsKeepTheirKind()
    {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("box.txt"));
        QString path = file;
        QByteArray read;
        int reader = -1;
        mode_t type = S_IFREG;

        if (kind == u"file" || kind == u"link") {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older and longer text than the one saved over it\n");
            old.close();
            if (kind == u"link") {
                path = folder.filePath(QStringLiteral("link.txt"));
                QVERIFY(QFile::link(file, path));
            }
        } else if (kind.endsWith(u"fifo")) {
            path = folder.filePath(QStringLiteral("fifo"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            type = S_IFIFO;
        }
        if (kind == u"fifo") {
            // A reader, whose end holds what is written: the text is far less than a pipe holds.
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader >= 0);
        } else if (kind == u"device") {
            // A null device of the test's own, so that a regression cannot replace the
            // system's /dev/null when the tests run as root. Without the right to make one,
            // /dev/null is as safe: its folder cannot be written either.
            path = folder.filePath(QStringLiteral("null"));
            if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                QVERIFY2(::geteuid() != 0, "root could not make a device node");
                path = QStringLiteral("/dev/null");
            }
            type = S_IFCHR;
        }

        QString error;
        const bool written = writeInPieces(path, {4, 7}, &error);
        if (reader >= 0) {
            char buffer[256];
            for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
                read.append(buffer, got);
            ::close(reader);
        }
        QCOMPARE(written, kind != u"idle fifo");
        if (!written)
            QVERIFY(!error.isEmpty());

        struct stat status = {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        if (kind == u"link") {
            QVERIFY(S_ISLNK(status.st_mode));
            QCOMPARE(QFileInfo(path).symLinkTarget(), QFileInfo(file).absoluteFilePath());
            QCOMPARE(contents(file), expectedBytes());
        } else {
            QCOMPARE(status.st_mode & S_IFMT, type);
        }
        if (kind == u"file")
            QCOMPARE(contents(file), expectedBytes());
        if (kind == u"fifo")
            QCOMPARE(read, expectedBytes());
    }
#endif
};

} // namespace comframe

QTEST_GUILESS_MAIN(comframe::TextFileWriterTest)
#include "tst_textfilewriter.moc"
