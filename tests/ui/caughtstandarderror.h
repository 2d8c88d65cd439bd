// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

namespace comframe::test {

/// Standard error of this process, caught in a file while it lives.
class CaughtStandardError
{
public:
    CaughtStandardError()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        if (m_file.open())
            ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~CaughtStandardError() { restore(); }

    CaughtStandardError(const CaughtStandardError &) = delete;
    CaughtStandardError &operator=(const CaughtStandardError &) = delete;

    /// Everything written so far, after which standard error is the process's own again.
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace comframe::test
