// SPDX-License-Identifier: MIT
#include "capture/linecapture.h"

namespace comframe {

// Turns line traffic into the bytes a CaptureWriter keeps: Raw passes received bytes on unchanged
// and drops sent frames, while the text log puts both directions through appendLines().
LineCapture::LineCapture(std::unique_ptr<CaptureSink> sink, CaptureForm form,
                         std::size_t queueBound)
    : m_form(form)
    , m_writer(std::move(sink), queueBound)
{ }

void LineCapture::received(std::span<const std::uint8_t> bytes, const LogTime &time)
{
    if (bytes.empty())
        return;
    if (m_form == CaptureForm::Raw)
        m_writer.append(bytes);
    else
        appendLines(LogDirection::Received, bytes, time);
}

void LineCapture::sent(std::span<const std::uint8_t> frame, const LogTime &time)
{
    if (m_form == CaptureForm::TextLog && !frame.empty())
        appendLines(LogDirection::Sent, frame, time);
}

void LineCapture::appendLines(LogDirection direction, std::span<const std::uint8_t> bytes,
                              const LogTime &time)
{
    // Spares the formatting once the capture has ended. The writer may still stop after this test;
    // append() then refuses the lines itself.
    if (!m_writer.accepting())
        return;
    const std::string lines = formatLogLines(time, direction, bytes);
    m_writer.append(std::span(reinterpret_cast<const std::uint8_t *>(lines.data()), lines.size()));
}

} // namespace comframe
