// SPDX-License-Identifier: MIT
#pragma once

#include <QList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>

class QAbstractButton;

namespace comframe {

class SerialPort;

/// What the port items tell of their ports. Each COM item's tooltip names the device it opens
/// and, for the open port, how many bytes wait to go out and how many frames were refused. A
/// device that stops taking frames is reported on standard error once when frames start to be
/// refused and once when it takes data again: a box every two seconds under auto-send would
/// bury the user.
class PortStatus
{
public:
    /// items[i] is the item of radio index i.
    explicit PortStatus(QList<QAbstractButton *> items);

    /// Brings the tooltips and the report up to date with the port.
    void update(const SerialPort &port);

private:
    void reportStall(const SerialPort &port);

    QList<QAbstractButton *> m_items;
    // What the tooltips were last made from: the open port, bytes waiting, frames refused.
    std::optional<std::tuple<std::optional<int>, std::size_t, std::uint64_t>> m_shown;
    bool m_stalled = false;
    int m_stalledIndex = 0;
    std::uint64_t m_refusedBeforeStall = 0;
};

} // namespace comframe
