// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace comframe {
class ReceiveBox;
}

namespace comframe::test {

/// Reads the decimal receive box back into the bytes it shows, a little at a time as the box
/// grows, so that a long run never has to copy the whole box into one string. Each cell must be
/// exactly as the box writes it: 2 x (4 - digits) spaces, then 0 to 255 without leading zeros.
/// Line breaks only separate cells.
class DecimalBoxReader
{
public:
    explicit DecimalBoxReader(const ReceiveBox *box);

    /// Hands every byte appended since the last call, in order, to take; false, with error()
    /// telling where, on a cell the box should never hold.
    bool readNew(const std::function<void(std::uint8_t)> &take);

    QString error() const { return m_error; }

private:
    const ReceiveBox *m_box;
    qsizetype m_offset = 0; // the first character not read yet
    qsizetype m_line = 1; // the line it is on
    QString m_error;
};

} // namespace comframe::test
