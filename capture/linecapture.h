// SPDX-License-Identifier: MIT
#pragma once

#include "capture/capturewriter.h"
#include "capture/logline.h"

namespace comframe {

/// How a capture keeps the traffic.
enum class CaptureForm {
    /// Every received byte exactly, in order, nothing added.
    Raw,
    /// A line per poll that brought bytes and per frame sent, with time and direction
    /// (formatLogLines()).
    TextLog,
};

/// What goes over the line, kept in a sink in one form while it runs, written on a thread of
/// its own (CaptureWriter).
class LineCapture
{
public:
    LineCapture(std::unique_ptr<CaptureSink> sink, CaptureForm form,
                std::size_t queueBound = CaptureWriter::kQueueBound);

    CaptureForm form() const { return m_form; }

    /// Bytes one poll brought, at time.
    void received(std::span<const std::uint8_t> bytes, const LogTime &time);
    /// A frame the port took to send, at time; only the text log keeps it.
    void sent(std::span<const std::uint8_t> frame, const LogTime &time);

    /// Writes what is queued and flushes; waits for it.
    void stop() { m_writer.stop(); }
    /// As stop(), without waiting; finished() tells when it is done.
    void requestStop() { m_writer.requestStop(); }
    bool finished() const { return m_writer.finished(); }

    /// Whether bytes are still kept: not stopped, not failed.
    bool running() const { return m_writer.accepting(); }
    std::uint64_t bytesWritten() const { return m_writer.bytesWritten(); }
    CaptureFailure failure() const { return m_writer.failure(); }

private:
    void appendLines(LogDirection direction, std::span<const std::uint8_t> bytes,
                     const LogTime &time);

    CaptureForm m_form;
    CaptureWriter m_writer;
};

} // namespace comframe
