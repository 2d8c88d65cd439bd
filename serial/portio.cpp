// SPDX-License-Identifier: MIT
#include "serial/portio.h"

#include <utility>

// What an open port does alike on every OS; the calls into the system are in the OS files.
namespace comframe::portio {

PortHandle::PortHandle(NativeHandle native)
    : m_native(native)
{ }

PortHandle::PortHandle(PortHandle &&other) noexcept
    : m_native(std::exchange(other.m_native, std::nullopt))
    , m_found(std::move(other.m_found))
{ }

PortHandle &PortHandle::operator=(PortHandle &&other) noexcept
{
    if (this != &other) {
        close();
        m_native = std::exchange(other.m_native, std::nullopt);
        m_found = std::move(other.m_found);
    }
    return *this;
}

PortHandle::~PortHandle()
{
    close();
}

bool PortHandle::configure(std::error_code &error)
{
    return configure(LineSettings {}, error);
}

std::optional<std::size_t> PortHandle::bytesWaiting() const
{
    std::error_code ignored;
    return bytesWaiting(ignored);
}

} // namespace comframe::portio
