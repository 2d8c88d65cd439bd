// SPDX-License-Identifier: MIT
#pragma once

#include "capture/capturesink.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace comframe {

/// What the user chose to write into when starting a capture.
enum class CaptureTarget {
    /// A regular file, new or to be replaced (the file dialog asked).
    RegularFile,
    /// An existing node that is not a regular file (a FIFO, a device), written into as it is.
    ExistingNode,
};

/// What the path names now, for a choice just made: an existing node that is not a regular
/// file, or a regular file (existing or not).
CaptureTarget captureTargetOf(const std::filesystem::path &path);

/// Why a capture file could not be opened.
struct CaptureOpenError
{
    enum class Kind {
        System, ///< The system refused; systemError is its code.
        NoReader, ///< A FIFO that no program reads.
        NotRegularFile, ///< A file was chosen, but a device or a FIFO is there.
        NotTheNodeChosen, ///< A device or a FIFO was chosen, but a regular file is there.
    };
    Kind kind = Kind::System;
    /// The system's code (errno on POSIX systems, GetLastError() on Windows) for Kind::System.
    std::error_code systemError;
};

/// Opens path for a capture as target says: a regular file is created or emptied, an existing
/// node is opened without waiting for a reader. Should the path name something else by now (a
/// device where a file was chosen, or the reverse), nothing is opened or changed. On failure
/// returns null with the reason in error. One file per OS.
std::unique_ptr<CaptureSink> openCaptureFile(const std::filesystem::path &path,
                                             CaptureTarget target, CaptureOpenError &error);

} // namespace comframe
