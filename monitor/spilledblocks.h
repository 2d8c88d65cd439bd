// SPDX-License-Identifier: MIT
#pragma once

#include "spill/spillfile.h"

#include <cstddef>
#include <vector>

namespace comframe {

/// Pushes the least recently used blocks in memory, but the last and `keep`, out to the file
/// until those left take at most `budget` bytes (memoryOf); a block the file holds already is
/// dropped without a write. Stops where the file takes nothing, leaving the block in memory.
///
/// A Block has `data` (a unique pointer, null once pushed out), `spilled` (an optional
/// SpillBlock, current whenever set) and `lastUse`; `resident` lists the blocks in memory.
template<typename Block, typename MemoryOf, typename Contents>
void pushOut(std::vector<Block> &blocks, std::vector<std::size_t> &resident, std::size_t budget,
             std::size_t keep, SpillFile &file, MemoryOf memoryOf, Contents contents)
{
    const std::size_t last = blocks.size() - 1;
    std::size_t inMemory = 0;
    for (const std::size_t index : resident)
        inMemory += memoryOf(blocks[index]);
    while (inMemory > budget) {
        auto oldest = resident.end();
        for (auto it = resident.begin(); it != resident.end(); ++it) {
            if (*it != last && *it != keep
                && (oldest == resident.end() || blocks[*it].lastUse < blocks[*oldest].lastUse))
                oldest = it;
        }
        if (oldest == resident.end())
            return;
        Block &block = blocks[*oldest];
        if (!block.spilled) {
            block.spilled = file.write(contents(block));
            if (!block.spilled)
                return;
        }
        inMemory -= memoryOf(block);
        block.data.reset();
        *oldest = resident.back();
        resident.pop_back();
    }
}

} // namespace comframe
