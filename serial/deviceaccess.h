// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace comframe::deviceaccess {

/// Who may open a device, by group, and where the user stands.
struct GroupAccess
{
    /// The group that owns the device, e.g. "dialout".
    std::string group;
    /// The user this process runs as.
    std::string user;
    /// Whether the system's group list counts the user in the group.
    bool listedMember = false;
    /// Whether this process has the group; it has the groups the user had when the session
    /// began.
    bool processMember = false;

    friend bool operator==(const GroupAccess &, const GroupAccess &) = default;
};

/// The system's own words for an error, as UTF-8 on one line.
std::string systemReason(std::error_code error);

/// The owning group of the device at path and the user's membership in it; none where the
/// system does not grant devices by group, or the path cannot be looked at.
std::optional<GroupAccess> groupAccess(const std::string &path);

} // namespace comframe::deviceaccess
