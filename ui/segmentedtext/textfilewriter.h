// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringEncoder>
#include <QStringView>

#include <memory>
#include <system_error>

namespace comframe {

class SaveTarget;

/// Writes a text to a file piece by piece, as UTF-8 with every u'\n' as CR LF: the bytes a device
/// sent, the same on every system.
///
/// A regular file (or a new one) is written aside and renamed into place when done, so a failed
/// write leaves the old file whole. Anything else that already stands at the path, a device
/// node or a FIFO, is written into as it is and never replaced; a FIFO no one reads is refused
/// rather than waited on.
class TextFileWriter
{
public:
    explicit TextFileWriter(const QString &path);
    ~TextFileWriter();

    /// Opens the file for writing; false on failure, with errorString() saying why.
    bool open();
    /// Writes the next piece of the text; a surrogate pair may straddle two pieces.
    void write(QStringView piece);
    /// Finishes the file: true if every piece was written and the file is in place.
    bool commit();
    /// The system's words for the first failure.
    QString errorString() const { return m_errorString; }
    /// The system's code behind the first failure, where the system told one (errno on POSIX
    /// systems, GetLastError() on Windows, in the system's category); empty otherwise.
    std::error_code systemError() const { return m_systemError; }

private:
    void noteFailure(const QString &words, std::error_code error);

    QString m_path;
    std::unique_ptr<SaveTarget> m_target;
    // Keeps the high half of a surrogate pair that ends a piece for the next one.
    QStringEncoder m_encoder {QStringConverter::Utf8};
    bool m_failed = false;
    QString m_errorString;
    std::error_code m_systemError;
};

} // namespace comframe
