// SPDX-License-Identifier: MIT
// Resident memory as 200 MB are received, every 20 MB, with and without the spill file, then
// the time to scroll to the very top, select the first line and copy it: the real receive view
// writing into both real receive boxes, in an offscreen window.
//   comframe-spill-growth [megabytes] [--no-spill]
#include "bench/receiveworkload.h"
#include "bench/residentmemory.h"
#include "monitor/receiveview.h"
#include "spill/spillfile.h"
#include "ui/receivebox.h"
#include "ui/receiveboxes.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScrollBar>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Feeds the cycled poll stream through a ReceiveView into two boxes and prints a line of memory
// figures at each step, then times three actions on the filled raw box. The view and the boxes
// share one spill file, handed over before the first byte arrives. Memory is converted here in
// units of 2^20 bytes, while received bytes are counted in millions.
double megabytes(std::int64_t bytes)
{
    return double(bytes) / (1 << 20);
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace comframe;
    // Must come before the QApplication, which picks its platform plugin as it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::size_t total = std::size_t(argc > 1 ? std::atoi(argv[1]) : 200) * 1000 * 1000;
    const bool spilling = !(argc > 2 && std::strcmp(argv[2], "--no-spill") == 0);

    // Made before the boxes, gone after them: they give their blocks back as they go.
    std::unique_ptr<SpillFile> spill;
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    // The layout gives both boxes to the window as children, so the window deletes them, and does
    // so before spill goes.
    auto *raw = new ReceiveBox;
    auto *decimal = new ReceiveBox;
    layout->addWidget(raw);
    layout->addWidget(decimal);
    window.resize(900, 500);
    window.show();
    ReceiveBoxes boxes(raw, decimal);
    ReceiveView view(boxes);

    if (spilling) {
        std::error_code error;
        spill = SpillFile::create(QDir::tempPath().toStdString(), error);
        if (!spill) {
            std::fprintf(stderr, "no spill file: %s\n", error.message().c_str());
            return 1;
        }
        boxes.setSpillFile(spill.get());
        view.spillReceivedTo(spill.get());
    }

    // The baseline is taken with the window already shown and the spill file in place, so later
    // growth comes from receiving.
    const std::int64_t start = residentBytesAfterTrim();
    std::printf("%s, received MB, resident MB, resident MB less the kept bytes, spilled MB\n",
                spilling ? "spill file" : "in memory");
    constexpr std::size_t kStep = 20 * 1000 * 1000;
    std::size_t received = 0;
    std::size_t poll = 0;
    QElapsedTimer appending;
    appending.start();
    while (received < total) {
        view.AppendReceivedBytes(pollAt(poll++));
        received += kPollSize;
        // True once per step, on the first poll to reach or pass a multiple of kStep, since 2048
        // does not divide it. Poll 9766 brings received to 20,000,768, whose remainder 768 is
        // below 2048; the next poll leaves 2816.
        if (received % kStep < kPollSize) {
            QCoreApplication::processEvents();
            const std::int64_t resident = residentBytesAfterTrim();
            // Subtracting the heap the view's own received bytes take leaves the boxes' text and
            // the rest of the process.
            const auto kept = std::int64_t(view.received().heapBytes());
            std::printf("%zu, %.1f, %.1f, %.1f\n", received / 1000000, megabytes(resident),
                        megabytes(resident - kept),
                        spill ? megabytes(std::int64_t(spill->heldBytes())) : 0.0);
            std::fflush(stdout);
        }
    }
    const double appendSeconds = double(appending.elapsed()) / 1000;
    std::printf("start %.1f MB; appending %.1f s (%.0f ns a received byte)\n", megabytes(start),
                appendSeconds, appendSeconds * 1e9 / double(received));

    // Work still queued from the last polls runs now, so it is not charged to the scroll.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    raw->verticalScrollBar()->setValue(raw->verticalScrollBar()->minimum());
    // repaint() paints before it returns, so the elapsed time includes the drawing and not just a
    // queued request.
    raw->viewport()->repaint();
    const qint64 scrollMs = timer.elapsed();

    timer.start();
    const PackedText &text = raw->packedText();
    qsizetype lineEnd = 0;
    // The search is part of the selection time. It stops on the line break, which therefore stays
    // out of the selection, or at the end of a text without one.
    while (lineEnd < text.size() && text.at(lineEnd) != u'\n')
        ++lineEnd;
    raw->setCursorPosition(0);
    raw->setCursorPosition(lineEnd, true);
    raw->viewport()->repaint();
    const qint64 selectMs = timer.elapsed();

    timer.start();
    raw->copy();
    // Reading the clipboard back is timed too, and gives the length the exit code is checked
    // against.
    const qsizetype copied = QApplication::clipboard()->text().size();
    const qint64 copyMs = timer.elapsed();
    std::printf("to the top %lld ms, selecting the first line (%lld units) %lld ms, copying it "
                "%lld ms; raw box %lld units, %lld chunks spilled of %lld\n",
                static_cast<long long>(scrollMs), static_cast<long long>(copied),
                static_cast<long long>(selectMs), static_cast<long long>(copyMs),
                static_cast<long long>(text.size()),
                static_cast<long long>(text.spilledChunkCount()),
                static_cast<long long>(text.chunkCount()));
    // Exit code 2 means the clipboard's length differs from the first line's; 1 is taken by a
    // spill file that could not be created.
    return copied == lineEnd ? 0 : 2;
}
