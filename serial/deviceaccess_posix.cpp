// SPDX-License-Identifier: MIT
#include "serial/deviceaccess.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comframe::deviceaccess {

// Finds the group that owns a device node and whether the user belongs to it, asking both the
// system's user and group database and the groups this process holds.
std::string systemReason(std::error_code error)
{
    return error.message();
}

std::optional<GroupAccess> groupAccess(const std::string &path)
{
    struct stat status
    { };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;

    GroupAccess access;
    const ::group *owner = ::getgrgid(status.st_gid);
    access.group = owner ? owner->gr_name : std::to_string(status.st_gid);
    std::vector<std::string> members;
    if (owner) {
        for (char **member = owner->gr_mem; *member; ++member)
            members.emplace_back(*member);
    }

    const uid_t uid = ::geteuid();
    const ::passwd *user = ::getpwuid(uid);
    access.user = user ? user->pw_name : std::to_string(uid);
    // A group's member list commonly leaves out users who have it as their primary group, so
    // pw_gid is compared as well.
    access.listedMember = (user && user->pw_gid == status.st_gid)
        || std::find(members.begin(), members.end(), access.user) != members.end();

    // With size 0 the first call only counts the groups; a failure, -1, becomes an empty list.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(
        std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    // POSIX leaves open whether getgroups() includes the effective group, so that one is compared
    // separately.
    access.processMember = ::getegid() == status.st_gid
        || std::find(groups.begin(), groups.end(), status.st_gid) != groups.end();
    return access;
}

} // namespace comframe::deviceaccess
