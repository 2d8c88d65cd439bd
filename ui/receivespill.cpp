// SPDX-License-Identifier: MIT
#include "ui/receivespill.h"

#include "serial/reasontext.h"

#include <QDir>

#include <cstdio>
#include <filesystem>

namespace comframe {

// Prepares the cache folder and the spill file in it, and turns trouble with either into messages.
// An error has one of two sources: m_openError, set in the constructor alone, or the file's own
// state, asked anew each time. failure() joins the two, and both the tooltip and the report on
// standard error start from it. Without a file the object stays usable and file() gives null.
ReceiveSpill::ReceiveSpill(const QString &folder)
    : m_folder(QDir::toNativeSeparators(folder))
{
    // From UTF-16, so that Windows gets the wide name whatever its code page holds.
    const std::filesystem::path path(folder.toStdU16String());
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        m_openError = error;
        return;
    }
    SpillFile::removeLeftovers(path);
    m_file = SpillFile::create(path, m_openError);
}

ReceiveSpill::~ReceiveSpill() = default;

std::error_code ReceiveSpill::failure() const
{
    if (m_openError)
        return m_openError;
    return m_file ? m_file->failure() : std::error_code();
}

QString ReceiveSpill::toolTipLine() const
{
    const std::error_code error = failure();
    if (!error)
        return {};
    const QString reason = QString::fromStdString(shownReason(error, error.message()));
    if (m_openError)
        return QStringLiteral("缓存文件夹不可写：全部接收内容保留在内存中（%1：%2）")
            .arg(m_folder, reason);
    return QStringLiteral("缓存文件写入失败：此后接收的内容保留在内存中（%1：%2）")
        .arg(m_folder, reason);
}

bool ReceiveSpill::reportFailure()
{
    const std::error_code error = failure();
    // A call that finds no error leaves m_reported unset, so a failure that comes later is still
    // reported by a later call.
    if (m_reported || !error)
        return false;
    m_reported = true;
    const QByteArray folder = m_folder.toLocal8Bit();
    if (m_openError)
        std::fprintf(stderr,
                     "comframe: the cache folder %s cannot be written (%s);"
                     " everything received stays in memory\n",
                     folder.constData(), error.message().c_str());
    else
        std::fprintf(stderr,
                     "comframe: writing to the cache folder %s failed (%s);"
                     " what is received from now on stays in memory\n",
                     folder.constData(), error.message().c_str());
    return true;
}

} // namespace comframe
