// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace comframe {

/// Where a block of bytes lies in a spill file.
struct SpillBlock
{
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

/// One private file that stores move what they hold, but rarely read, into, so that the tool's
/// memory does not grow with what it has received. Nobody else can open it, and nothing of it
/// is left once the tool ends, even when killed: on POSIX it is unlinked at once and held
/// through its descriptor, on Windows the system deletes it on close.
///
/// Blocks are appended, or put into a released block's place of the same size class. A failed
/// write returns nothing, and the file takes no more blocks after one: the caller keeps its data
/// in memory, and failure() says why, for the program to say once. Not thread-safe; one file is
/// shared by every store of the process, all on one thread.
class SpillFile
{
public:
    /// The name every spill file has: kNamePrefix, the process id, '-', a random part, kNameSuffix.
    static constexpr const char *kNamePrefix = "comframe-spill-";
    static constexpr const char *kNameSuffix = ".tmp";

    /// A new spill file in the folder (which must exist), or null with the reason in error.
    static std::unique_ptr<SpillFile> create(const std::filesystem::path &folder,
                                             std::error_code &error);
    /// Deletes the spill files in the folder that no living process holds, left by a tool that
    /// was killed before it could remove its own; returns how many went.
    static int removeLeftovers(const std::filesystem::path &folder);

    ~SpillFile();
    SpillFile(const SpillFile &) = delete;
    SpillFile &operator=(const SpillFile &) = delete;

    /// Stores the bytes (1 to 4 GiB - 1 of them); nothing once a write has failed.
    std::optional<SpillBlock> write(std::span<const std::byte> bytes);
    /// Reads a written block back into out, which holds block.size bytes; false if the system
    /// failed to (failure() then says why).
    bool read(SpillBlock block, std::span<std::byte> out) const;
    /// Gives the block's place back for later writes.
    void release(SpillBlock block);

    /// Why the last write or read failed; empty while none has.
    std::error_code failure() const { return m_failure; }
    /// Bytes in blocks written and not released.
    std::uint64_t heldBytes() const { return m_heldBytes; }
    /// How far the file reaches: held blocks, released places and the rounding of both.
    std::uint64_t fileBytes() const { return m_end; }

private:
#ifdef _WIN32
    using NativeHandle = void *;
#else
    using NativeHandle = int;
#endif

    explicit SpillFile(NativeHandle handle);

    /// The bytes a block of this size takes in the file: its size class.
    static std::uint64_t placeFor(std::uint32_t size);

    // One each per OS (spillfile_posix.cpp, spillfile_win32.cpp).
    static NativeHandle openPrivate(const std::filesystem::path &folder, std::error_code &error);
    static void closeHandle(NativeHandle handle);
    /// Writes or reads all the bytes at the offset; the system's reason on failure.
    static std::error_code writeAt(NativeHandle handle, std::uint64_t offset,
                                   std::span<const std::byte> bytes);
    static std::error_code readAt(NativeHandle handle, std::uint64_t offset,
                                  std::span<std::byte> out);

    NativeHandle m_handle;
    std::uint64_t m_end = 0;
    std::uint64_t m_heldBytes = 0;
    mutable std::error_code m_failure;
    // Released places by size class: their offsets.
    std::map<std::uint64_t, std::vector<std::uint64_t>> m_freePlaces;
};

} // namespace comframe
