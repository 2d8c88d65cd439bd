// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/textfilewriter.h"

#include "serial/reasontext.h"
#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <windows.h>

namespace comframe {
namespace {

const QByteArray kOldText = "the file as it was before the save\r\n";

// What stands in the way of a save on Windows. (A read-only file is refused too, but not under
// Wine run as root, which writes over it.)
enum class Blocker { MissingFolder, FileHeldOpen, Folder };

struct SaveRow
{
    std::string name;
    Blocker blocker;
    DWORD code; // GetLastError() of the refusal
    std::string cause; // the window's words for it
};

class SaveRefused : public ::testing::TestWithParam<SaveRow>
{ };

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Each refusal carries the system's code, so that the window names the cause in Chinese with the
// system's words after it; the file that was there is kept whole and nothing is left beside it.
TEST_P(SaveRefused, GivesTheSystemsCodeAndKeepsTheOldFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString path = folder.filePath(QStringLiteral("收到的.txt"));
    HANDLE holder = INVALID_HANDLE_VALUE;
    switch (GetParam().blocker) {
    case Blocker::MissingFolder:
        path = folder.filePath(QStringLiteral("gone/收到的.txt"));
        break;
    case Blocker::Folder:
        path = folder.path();
        break;
    case Blocker::FileHeldOpen: {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(kOldText);
        old.close();
        // Another program has it open and shares it with no one.
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        holder = CreateFileW(native.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        break;
    }
    }

    TextFileWriter writer(path);
    const bool opened = writer.open();
    writer.write(u"新的文字\n");
    EXPECT_FALSE(opened && writer.commit());
    if (holder != INVALID_HANDLE_VALUE)
        CloseHandle(holder);

    EXPECT_EQ(writer.systemError(),
              std::error_code(static_cast<int>(GetParam().code), std::system_category()));
    const QString words = writer.errorString();
    EXPECT_FALSE(words.isEmpty());
    EXPECT_EQ(shownReason(writer.systemError(), words.toStdString()),
              GetParam().cause + " (" + words.toStdString() + ")");

    const QStringList left
        = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (GetParam().blocker == Blocker::FileHeldOpen) {
        EXPECT_EQ(left, QStringList {QStringLiteral("收到的.txt")});
        EXPECT_EQ(contents(path), kOldText);
    } else {
        EXPECT_EQ(left, QStringList {});
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveRefused,
                         ::testing::Values(SaveRow {"missing_folder", Blocker::MissingFolder,
                                                    ERROR_PATH_NOT_FOUND, "不存在"},
                                           SaveRow {"file_held_open", Blocker::FileHeldOpen,
                                                    ERROR_SHARING_VIOLATION, "设备忙"},
                                           SaveRow {"folder", Blocker::Folder, ERROR_ACCESS_DENIED,
                                                    "权限不足"}),
                         test::RowName());

// A save that goes through replaces the old file whole, leaving nothing beside it.
TEST(SaveOnWindows, ReplacesTheOldFileWhole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("收到的.txt"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(kOldText + kOldText);
    old.close();

    TextFileWriter writer(path);
    ASSERT_TRUE(writer.open()) << writer.errorString().toStdString();
    writer.write(u"新的");
    writer.write(u"文字\n");
    ASSERT_TRUE(writer.commit()) << writer.errorString().toStdString();
    EXPECT_EQ(contents(path), QStringLiteral("新的文字\r\n").toUtf8());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {QStringLiteral("收到的.txt")});
}

} // namespace
} // namespace comframe
