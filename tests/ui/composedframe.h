// SPDX-License-Identifier: MIT
#pragma once

#include "protocol/commandframe.h"

#include <QByteArray>

#include <string>

namespace comframe::test {

/// The bytes the window sends for a frame with these texts and every other field at its
/// default: what a device must receive.
inline QByteArray composedFrame(const std::string &lead, const std::string &tail = {})
{
    const ComposedFrame composed = ComposeFrame(FieldText {.lead = lead, .tail = tail});
    return QByteArray(reinterpret_cast<const char *>(composed.frame.data()),
                      static_cast<qsizetype>(composed.frame.size()));
}

} // namespace comframe::test
