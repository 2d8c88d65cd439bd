// SPDX-License-Identifier: MIT
#include "processprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace comframe::test {

QStringList ProcessProbe::openFiles()
{
    QStringList files;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Listing the folder opens one descriptor of its own; it is closed again when the listing
    // ends, so its number shows up here only as a link that no longer resolves.
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (!target.isEmpty())
            files.append(fd + QStringLiteral(" -> ") + target);
    }
    return files;
}

int ProcessProbe::threadCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

std::int64_t ProcessProbe::residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

} // namespace comframe::test
