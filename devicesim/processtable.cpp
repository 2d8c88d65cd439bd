// SPDX-License-Identifier: MIT
#include "devicesim/processtable.h"

#include <algorithm>
#include <cerrno>

namespace comframe {

bool othersMayHold(ProcessTable &table, const FileId &file)
{
    const std::optional<std::vector<std::string>> processes = table.others();
    if (!processes)
        return true;
    for (const std::string &process : *processes) {
        const ProcessFiles found = table.filesOf(process);
        if (std::ranges::find(found.files, file) != found.files.end())
            return true;
        // A process that has ended holds nothing; one that cannot be looked at may hold it.
        if (found.error != 0 && found.error != ENOENT && found.error != ESRCH)
            return true;
    }
    return false;
}

} // namespace comframe
