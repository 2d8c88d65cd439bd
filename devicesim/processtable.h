// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace comframe {

/// A file as the system knows it, whatever name it was opened by.
struct FileId
{
    unsigned long long device = 0;
    unsigned long long inode = 0;

    friend bool operator==(const FileId &, const FileId &) = default;
};

/// What could be learnt of the files one process has open.
struct ProcessFiles
{
    /// 0 when all of them were read; ENOENT or ESRCH when the process ended meanwhile; any other
    /// errno when they could not be read, as a process of another user's is not ours to read.
    int error = 0;
    std::vector<FileId> files;
};

/// Where the peer watch learns who holds a file: /proc on Linux, a table in tests.
class ProcessTable
{
public:
    virtual ~ProcessTable() = default;

    /// The processes other than this one; none when they cannot be listed.
    virtual std::optional<std::vector<std::string>> others() = 0;

    /// The files process has open.
    virtual ProcessFiles filesOf(const std::string &process) = 0;
};

/// Whether a process other than this one has file open or may have it: one whose files cannot
/// be read counts as holding it, since lifting another user's claim on a line is worse than
/// leaving a dead one's in place.
bool othersMayHold(ProcessTable &table, const FileId &file);

} // namespace comframe
