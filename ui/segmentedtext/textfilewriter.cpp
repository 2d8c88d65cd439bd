// SPDX-License-Identifier: MIT
#include "ui/segmentedtext/textfilewriter.h"

#include "ui/segmentedtext/savetarget.h"

#include <QByteArray>

namespace comframe {

TextFileWriter::TextFileWriter(const QString &path)
    : m_path(path)
{ }

TextFileWriter::~TextFileWriter() = default;

bool TextFileWriter::open()
{
    SaveFailure failure;
    m_target = openSaveTarget(m_path, failure);
    if (!m_target)
        noteFailure(failure.words, failure.systemError);
    return m_target != nullptr;
}

void TextFileWriter::noteFailure(const QString &words, std::error_code error)
{
    // The first failure is the cause; what fails after it follows from it.
    if (m_errorString.isEmpty() && !m_systemError) {
        m_errorString = words;
        m_systemError = error;
    }
    m_failed = true;
}

void TextFileWriter::write(QStringView piece)
{
    if (m_failed || !m_target || piece.isEmpty())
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
    SaveFailure failure;
    if (!m_target->write(bytes, failure))
        noteFailure(failure.words, failure.systemError);
}

bool TextFileWriter::commit()
{
    if (!m_target || m_failed)
        return false;
    SaveFailure failure;
    if (m_target->commit(failure))
        return true;
    noteFailure(failure.words, failure.systemError);
    return false;
}

} // namespace comframe
