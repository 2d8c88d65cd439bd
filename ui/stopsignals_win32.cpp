// SPDX-License-Identifier: MIT
#include "ui/stopsignals.h"

namespace comframe {

// Windows has no SIGPIPE: a write to a closed pipe fails and nothing more.
void ignoreBrokenPipes() { }

// A Windows program with a window and no console is asked to end through its window (closing
// it, or the session ending), which Qt delivers to the window itself; there is nothing to hear.
struct StopSignals::Private
{ };

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{ }

StopSignals::~StopSignals() = default;

} // namespace comframe
