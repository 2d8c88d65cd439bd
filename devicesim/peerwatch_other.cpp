// SPDX-License-Identifier: MIT
#include "devicesim/peerwatch.h"

namespace comframe {

// Without inotify there is nothing to wait on: the flag stays as the tool leaves it.
PeerWatch::PeerWatch(const std::string &, int holder)
    : m_holder(holder)
{ }

PeerWatch::~PeerWatch() = default;

void PeerWatch::handleEvents() { }

} // namespace comframe
