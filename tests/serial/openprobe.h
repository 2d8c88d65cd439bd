// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace comframe::test {

/// Whether the port code can open path now, as the next program to try the device would find;
/// the device is released again at once.
bool opensNow(const std::string &path);

} // namespace comframe::test
