// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace comframe::test {

/// What this process holds, read from /proc/self.
struct ProcessProbe
{
    /// The open descriptors, each as "fd -> target".
    static QStringList openFiles();
    static int threadCount();
    /// Resident memory in bytes.
    static std::int64_t residentBytes();
};

} // namespace comframe::test
