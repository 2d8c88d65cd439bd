// SPDX-License-Identifier: MIT
#pragma once

#include "spill/spillfile.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace comframe {

/// UTF-16 text kept in chunks, each in the narrowest of three forms that holds it, so that a
/// long-running receive box costs far less than two bytes a character:
/// - 4 bits a unit for the decimal alphabet (digits, space, line break and a few signs),
/// - 1 byte a unit for ASCII plus up to 128 other units of the chunk's own choosing (all of
///   Latin-1 fits, and so do the control pictures and U+FFFD that received text is full of),
/// - 2 bytes a unit otherwise.
///
/// Positions are UTF-16 units, as in QString; a surrogate pair may straddle two chunks. Appending
/// goes into the last chunk, widening only that one when a unit does not fit; a replacement
/// elsewhere decodes and encodes again only the chunks it touches. Only the last chunk keeps room
/// to grow.
///
/// Given a spill file, the chunks beyond a budget of packed bytes in memory, those changed least
/// recently first and never the last, move to the file, and only a small record of each stays.
/// Reading one reads it back into a small cache without bringing it back for good; an edit that
/// touches it brings back the result. Should the file fail, everything stays in memory.
class PackedText
{
public:
    /// The most units a chunk holds: small enough that an edit re-encodes little, large enough
    /// that the allocator's gaps between chunks stay few (4096 left 0.3 B a received byte more).
    static constexpr qsizetype kChunkUnits = 16384;
    /// Packed bytes a text keeps in memory, given a spill file: some thousand chunks.
    static constexpr qsizetype kDefaultResidentBudget = 32 * 1024 * 1024;

    PackedText() = default;
    ~PackedText();
    PackedText(const PackedText &) = delete;
    PackedText &operator=(const PackedText &) = delete;
    /// The moved-from text is only destroyed: the spilled chunks are the new one's.
    PackedText(PackedText &&) noexcept = default;
    PackedText &operator=(PackedText &&) = delete;

    /// Moves the chunks beyond residentBudget bytes into the file (null: keeps them all in
    /// memory), now and as the text grows. The file must outlive the text.
    void setSpillFile(SpillFile *file, qsizetype residentBudget = kDefaultResidentBudget);

    qsizetype size() const { return m_size; }
    QChar at(qsizetype position) const;
    /// A copy of [from, from + length).
    QString mid(qsizetype from, qsizetype length) const;
    qsizetype count(QChar c, qsizetype from, qsizetype to) const;

    /// Replaces [from, to) with text.
    void replace(qsizetype from, qsizetype to, QStringView text);
    void append(QStringView text);
    void clear();

    /// Hands [from, to) to visit(QStringView piece, qsizetype pieceStart) in consecutive pieces,
    /// at most a chunk each; a piece is valid only during its call.
    template<typename Visit>
    void visit(qsizetype from, qsizetype to, Visit &&visit) const;

    /// Heap bytes held for the text and its chunks.
    qsizetype storedBytes() const;
    qsizetype chunkCount() const { return static_cast<qsizetype>(m_chunks.size()); }
    /// Chunks whose units are in the spill file.
    qsizetype spilledChunkCount() const;

private:
    enum class Form : std::uint8_t { Nibble, Byte, Wide };

    struct Chunk
    {
        // The packed units, read and written as bytes in the nibble and byte forms; empty while
        // spilled.
        std::vector<char16_t> storage;
        // Byte form: the units of codes 0x80 and on.
        std::vector<char16_t> palette;
        // Where storage and palette are while spilled; size 0 while in memory.
        SpillBlock spilled;
        std::uint16_t size = 0;
        Form form = Form::Nibble;
        // The palette's length while spilled.
        std::uint8_t paletteSize = 0;

        bool isSpilled() const { return spilled.size != 0; }
    };

    // A spilled chunk read back for reading, by its index in m_chunks.
    struct CachedChunk
    {
        qsizetype index = -1;
        std::shared_ptr<const Chunk> chunk;
        std::uint64_t used = 0;
    };
    static constexpr std::size_t kCachedChunks = 16;

    /// Storage elements (char16_t) that hold this many units in the form.
    static qsizetype storageFor(Form form, qsizetype units);
    /// Appends to the chunk, which keeps room for a whole chunk's units, widening it as needed.
    static void appendToChunk(Chunk &chunk, QStringView units);
    /// A chunk of exactly the units, in the narrowest form that holds them.
    static Chunk encode(QStringView units);
    static void decode(const Chunk &chunk, qsizetype from, qsizetype to, char16_t *out);
    static char16_t unitAt(const Chunk &chunk, qsizetype index);

    /// The chunk that holds the position; the last one for the end.
    qsizetype chunkAt(qsizetype position) const;
    /// The chunk's units for reading: itself in memory, or read back into the cache, which
    /// `hold` keeps alive while the caller reads.
    const Chunk &readable(qsizetype index, std::shared_ptr<const Chunk> &hold) const;
    const Chunk &loaded(qsizetype index, std::shared_ptr<const Chunk> &hold) const;
    static qsizetype residentBytes(const Chunk &chunk);
    /// Spills the oldest chunks, never the last, until those in memory fit the budget.
    void spillOverBudget();
    void recountResidentBytes();
    void forgetCache() const;

    std::vector<Chunk> m_chunks;
    // Where each chunk starts.
    std::vector<qsizetype> m_starts;
    qsizetype m_size = 0;

    SpillFile *m_spill = nullptr;
    qsizetype m_residentBudget = kDefaultResidentBudget;
    // Packed bytes of the chunks in memory, the last aside (it is never spilled).
    qsizetype m_residentBytes = 0;
    // The chunks in memory, the one made or changed longest ago first: the next to spill.
    std::deque<qsizetype> m_residentOrder;
    mutable std::array<CachedChunk, kCachedChunks> m_cache;
    mutable std::uint64_t m_cacheClock = 0;
};

inline const PackedText::Chunk &PackedText::readable(qsizetype index,
                                                     std::shared_ptr<const Chunk> &hold) const
{
    const Chunk &chunk = m_chunks[std::size_t(index)];
    return chunk.isSpilled() ? loaded(index, hold) : chunk;
}

template<typename Visit>
void PackedText::visit(qsizetype from, qsizetype to, Visit &&visit) const
{
    if (from >= to)
        return;
    char16_t buffer[kChunkUnits];
    std::shared_ptr<const Chunk> hold;
    for (qsizetype chunk = chunkAt(from); from < to; ++chunk) {
        const Chunk &here = readable(chunk, hold);
        const qsizetype start = m_starts[std::size_t(chunk)];
        const qsizetype end = std::min<qsizetype>(to, start + here.size);
        if (here.form == Form::Wide) {
            visit(QStringView(here.storage.data() + (from - start), end - from), from);
        } else {
            decode(here, from - start, end - start, buffer);
            visit(QStringView(buffer, end - from), from);
        }
        from = end;
    }
}

} // namespace comframe
