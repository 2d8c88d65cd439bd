// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/textfilewriter.h"

#include "ui/segmentedtext/openinplace.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace comframe {

TextFileWriter::TextFileWriter(const QString &path)
    : m_path(path)
{ }

TextFileWriter::~TextFileWriter() = default;

bool TextFileWriter::open()
{
    // QSaveFile renames a file of its own over the target: right for a regular file, but it
    // would put a regular file in place of a device node or a FIFO. Those are written into.
    const QFileInfo target(m_path);
    if (target.exists() && !target.isFile()) {
        auto file = std::make_unique<QFile>(m_path);
        errno = 0;
        const bool opened = openInPlace(*file, &m_openError);
        // A FIFO without a reader (ENXIO) has words of its own.
        if (!opened && errno != ENXIO)
            noteSystemError();
        m_file = std::move(file);
        return opened;
    }
    m_file = std::make_unique<QSaveFile>(m_path);
    errno = 0;
    const bool opened = m_file->open(QIODevice::WriteOnly);
    if (!opened)
        noteSystemError();
    return opened;
}

void TextFileWriter::noteSystemError()
{
    // Qt keeps the failing call's errno for its own text; set to 0 before the call, a value
    // left here is that call's.
    if (errno != 0 && !m_systemError)
        m_systemError = std::error_code(errno, std::generic_category());
}

void TextFileWriter::write(QStringView piece)
{
    if (m_failed || !m_file || !m_file->isOpen() || piece.isEmpty())
        return;
    // A line break's 3 bytes of room hold its CR LF; 4 more hold a carried surrogate's rest.
    QByteArray bytes(m_encoder.requiredSpace(piece.size()) + 4, Qt::Uninitialized);
    char *out = bytes.data();
    while (!piece.isEmpty()) {
        const qsizetype lineBreak = piece.indexOf(u'\n');
        out = m_encoder.appendToBuffer(out, lineBreak < 0 ? piece : piece.first(lineBreak));
        if (lineBreak < 0)
            break;
        *out++ = '\r';
        *out++ = '\n';
        piece = piece.sliced(lineBreak + 1);
    }
    bytes.truncate(out - bytes.data());
    errno = 0;
    if (m_file->write(bytes) != bytes.size()) {
        m_failed = true;
        noteSystemError();
    }
}

bool TextFileWriter::commit()
{
    if (!m_file || !m_file->isOpen())
        return false;
    if (auto *saveFile = qobject_cast<QSaveFile *>(m_file.get())) {
        if (m_failed)
            saveFile->cancelWriting();
        errno = 0;
        const bool committed = saveFile->commit();
        if (!committed)
            noteSystemError();
        return committed && !m_failed;
    }
    m_file->close();
    return !m_failed && m_file->error() == QFileDevice::NoError;
}

QString TextFileWriter::errorString() const
{
    if (!m_openError.isEmpty())
        return m_openError;
    return m_file ? m_file->errorString() : QString();
}

} // namespace comframe
