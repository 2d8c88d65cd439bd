// SPDX-License-Identifier: MIT
#pragma once

#include "spill/spillfile.h"

#include <QString>

#include <memory>
#include <system_error>

namespace comframe {

/// The spill file the receive boxes move their older text into, in the user's cache folder:
/// made at start, after the files of killed runs are removed. When the folder cannot be made or
/// written, or the file fails later, everything received stays in memory, and that is said once
/// on standard error (English, with the folder and the reason) and in the raw box's tooltip.
class ReceiveSpill
{
public:
    /// Makes the folder if missing and the file in it.
    explicit ReceiveSpill(const QString &folder);
    ~ReceiveSpill();
    ReceiveSpill(const ReceiveSpill &) = delete;
    ReceiveSpill &operator=(const ReceiveSpill &) = delete;

    /// The file, or null when it could not be made.
    SpillFile *file() const { return m_file.get(); }
    const QString &folder() const { return m_folder; }

    /// The tooltip's line: empty while the file takes what it is given.
    QString toolTipLine() const;
    /// Says on standard error, the first time only, that the file could not be made or failed;
    /// true when it said so now.
    bool reportFailure();

private:
    /// Why the file could not be made, or why it failed since; none while all is well.
    std::error_code failure() const;

    QString m_folder;
    std::unique_ptr<SpillFile> m_file;
    std::error_code m_openError;
    bool m_reported = false;
};

} // namespace comframe
