// SPDX-License-Identifier: MIT
#pragma once

#include "spill/spillfile.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace comframe {

/// The ascending positions where a text's segments start, kept in pages so that an edit moves
/// one page's worth, not all of them, and so that, given a spill file, pages beyond a budget of
/// bytes in memory (those changed least recently, never the last) move into the file. Always
/// holds at least the first start.
class SegmentStarts
{
public:
    /// Starts a page holds as it is filled; an edit may leave one with up to twice as many.
    static constexpr qsizetype kPageStarts = 4096;
    /// Bytes of pages kept in memory, given a spill file: 128 full pages.
    static constexpr qsizetype kDefaultResidentBudget = 4 * 1024 * 1024;

    /// The single start 0.
    SegmentStarts();
    ~SegmentStarts();
    SegmentStarts(const SegmentStarts &) = delete;
    SegmentStarts &operator=(const SegmentStarts &) = delete;

    /// As PackedText::setSpillFile: the file must outlive the starts.
    void setSpillFile(SpillFile *file, qsizetype residentBudget = kDefaultResidentBudget);

    qsizetype size() const { return m_count; }
    qsizetype at(qsizetype index) const;
    qsizetype back() const { return at(m_count - 1); }
    /// The index of the first start after the position (size() if none).
    qsizetype upperBound(qsizetype position) const;

    /// Adds a start after the last.
    void push_back(qsizetype start);
    /// Keeps the first count starts (at least one).
    void truncate(qsizetype count);
    /// Replaces the starts [from, to) (from at least 1) with fresh, in order between their
    /// neighbours once the starts from `to` on have been moved by shift.
    void replace(qsizetype from, qsizetype to, std::span<const qsizetype> fresh, qsizetype shift);
    /// Back to the single start 0.
    void reset();

    /// Heap bytes held, pages read back included.
    qsizetype storedBytes() const;
    qsizetype pageCount() const { return qsizetype(m_pages.size()); }
    qsizetype spilledPageCount() const;

private:
    struct Page
    {
        // The page's first start, and how many starts come before the page.
        qsizetype first = 0;
        qsizetype before = 0;
        // Each start less `first`; empty while spilled.
        std::vector<qsizetype> offsets;
        SpillBlock spilled;
        std::uint64_t changed = 0;
        std::uint32_t count = 0;

        bool isSpilled() const { return spilled.size != 0; }
    };
    struct CachedPage
    {
        qsizetype index = -1;
        std::vector<qsizetype> offsets;
        std::uint64_t used = 0;
    };
    static constexpr std::size_t kCachedPages = 4;

    /// The page that holds the index (the last for size()).
    qsizetype pageOf(qsizetype index) const;
    /// The page's offsets, read back through the cache if spilled.
    const std::vector<qsizetype> &offsetsOf(qsizetype page) const;
    /// The page's starts as positions, read back if spilled.
    std::vector<qsizetype> startsOf(qsizetype page) const;
    /// Brings the page back into memory for a change.
    void makeResident(qsizetype page);
    static Page pageOfStarts(std::span<const qsizetype> starts, qsizetype before);
    qsizetype residentBytes(const Page &page) const;
    void spillOverBudget();
    void recount();

    std::vector<Page> m_pages;
    qsizetype m_count = 0;

    SpillFile *m_spill = nullptr;
    qsizetype m_residentBudget = kDefaultResidentBudget;
    // Bytes of the pages in memory, the last aside.
    qsizetype m_residentBytes = 0;
    std::uint64_t m_changeClock = 0;
    mutable std::array<CachedPage, kCachedPages> m_cache;
    mutable std::uint64_t m_cacheClock = 0;
};

} // namespace comframe
