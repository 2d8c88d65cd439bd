// SPDX-License-Identifier: MIT
#include "spill/spillfile.h"

#include <bit>

namespace comframe {

// Takes over the handle: the destructor closes it.
SpillFile::SpillFile(NativeHandle handle)
    : m_handle(handle)
{ }

SpillFile::~SpillFile()
{
    closeHandle(m_handle);
}

std::unique_ptr<SpillFile> SpillFile::create(const std::filesystem::path &folder,
                                             std::error_code &error)
{
    error.clear();
    const NativeHandle handle = openPrivate(folder, error);
    if (error)
        return nullptr;
    return std::unique_ptr<SpillFile>(new SpillFile(handle));
}

std::uint64_t SpillFile::placeFor(std::uint32_t size)
{
    // Powers of two up to 4 KiB, whole 4 KiB pages above: a released place is taken again by a
    // block of the same class, and at most a page of each larger block is rounding.
    constexpr std::uint64_t kPage = 4096;
    // 1 byte takes 64, 100 take 128 and 5000 take 8192. The sums are made in 64 bits, so a size
    // near the 32-bit limit does not overflow.
    if (size <= kPage)
        return std::max<std::uint64_t>(64, std::bit_ceil(std::uint64_t(size)));
    return (std::uint64_t(size) + kPage - 1) / kPage * kPage;
}

std::optional<SpillBlock> SpillFile::write(std::span<const std::byte> bytes)
{
    // A failure is lasting: after one failed read or write, nothing more is written.
    if (m_failure || bytes.empty() || bytes.size() > UINT32_MAX)
        return std::nullopt;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const std::uint64_t place = placeFor(size);
    std::uint64_t offset = m_end;
    const auto freeOfClass = m_freePlaces.find(place);
    const bool reused = freeOfClass != m_freePlaces.end();
    // The place is only looked up here and taken after the write succeeds, so a failed write
    // leaves the free places and the end as they were.
    if (reused)
        offset = freeOfClass->second.back();
    if (const std::error_code failed = writeAt(m_handle, offset, bytes)) {
        m_failure = failed;
        return std::nullopt;
    }
    if (reused) {
        freeOfClass->second.pop_back();
        // Empty lists are removed because back() above needs at least one offset.
        if (freeOfClass->second.empty())
            m_freePlaces.erase(freeOfClass);
    } else {
        m_end += place;
    }
    m_heldBytes += size;
    return SpillBlock {offset, size};
}

bool SpillFile::read(SpillBlock block, std::span<std::byte> out) const
{
    if (out.size() < block.size)
        return false;
    if (const std::error_code failed = readAt(m_handle, block.offset, out.first(block.size))) {
        m_failure = failed;
        return false;
    }
    return true;
}

// The place is worked out again from the size, so the block must be just as write() gave it, and
// released once: a second release would give one offset to two later blocks.
void SpillFile::release(SpillBlock block)
{
    if (block.size == 0)
        return;
    m_heldBytes -= block.size;
    m_freePlaces[placeFor(block.size)].push_back(block.offset);
}

} // namespace comframe
