// SPDX-License-Identifier: MIT
#pragma once

#include "serial/deviceaccess.h"
#include "serial/linesettings.h"
#include "serial/modemlines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace comframe {

/// The step of an open that failed.
enum class OpenStep {
    Open, ///< The device did not open.
    Settings, ///< The device opened and refused the line settings.
};

/// Why a port could not be opened or set up, as the system told it.
struct OpenFailure
{
    /// The device the port was to open.
    std::string path;
    /// The step that failed.
    OpenStep step = OpenStep::Open;
    std::error_code error;
    /// The system's words for error.
    std::string reason;
    /// For a device that refused this process its permission: who may open it.
    std::optional<deviceaccess::GroupAccess> access;
};

/// The line on standard error for a failed open, without the program's prefix; e.g.
/// "COM1 (/dev/ttyUSB0) could not be opened: Permission denied; ...". Shown as terminalText()
/// shows it: the path's control characters and stray bytes as "\x1b".
std::string failureReport(std::string_view portName, const OpenFailure &failure);

/// The line on standard error when a port's device has gone and the port waits for it, without
/// the program's prefix; e.g. "COM1 (/dev/ttyUSB0) has gone: Input/output error; waiting for it
/// to come back". Shown as terminalText() shows it.
std::string lossReport(std::string_view portName, std::string_view path, std::string_view reason);

/// The line on standard error when a waiting port has opened its device again; e.g.
/// "COM1 (/dev/ttyUSB0) is back and open again at 115200 8E1", with the flow control when it is
/// not kept ("... at 9600 8N1 RTS/CTS"). Shown as terminalText() shows it.
std::string reconnectReport(std::string_view portName, std::string_view path,
                            const LineSettings &line);

/// What a COM item's tooltip shows of it.
struct PortView
{
    /// The device the item opens.
    std::string path;
    /// The line settings the item opens with; none leaves them out.
    std::optional<LineSettings> line;
    bool present = false;
    /// The device the open port was opened on, when it is this item's port.
    std::optional<std::string> openPath;
    /// Whether the open port waits for its device to come back.
    bool waiting = false;
    /// The open port's modem lines, when they could be read.
    std::optional<ModemStatus> modem;
    /// Why they could not be read, when that was tried and failed.
    std::optional<std::string> modemFailure;
    std::size_t queuedBytes = 0;
    std::uint64_t refusedFrames = 0;
    /// The last open of this item that failed, while nothing newer has been tried.
    std::optional<OpenFailure> failure;
};

/// The tooltip text of a COM item, in lines; plain text, whatever the paths hold, their controls
/// and bidi characters shown as visibleText() shows them. A failure's reason is named as
/// shownReason() names it.
std::string portToolTip(const PortView &view);

} // namespace comframe
