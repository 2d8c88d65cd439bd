// SPDX-License-Identifier: MIT
#include "capture/capturefile.h"

namespace comframe {

// Classifies by what the path names now, following symbolic links: a missing path counts as a
// regular file, a directory as an existing node.
CaptureTarget captureTargetOf(const std::filesystem::path &path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status))
        return CaptureTarget::RegularFile;
    return CaptureTarget::ExistingNode;
}

} // namespace comframe
