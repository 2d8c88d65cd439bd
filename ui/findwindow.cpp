// SPDX-License-Identifier: MIT
#include "ui/findwindow.h"

#include "ui/receivebox.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace comframe {

namespace {

// A slice of counting: at most this long, a chunk at a time, so that polls go on meanwhile.
constexpr qint64 kCountSliceMs = 20;
// The clock is read only between steps, so this size bounds how far a slice can overrun its time.
constexpr qsizetype kCountStepUnits = 4 * PackedText::kChunkUnits;
// Once counted to the end, how often the count looks for text that came in since.
constexpr int kFollowIntervalMs = 300;

} // namespace

// Buttons, shortcut keys and Return all lead to findNext() or findPrevious(), while an edit of the
// query or the case box goes to queryChanged(), which begins a new count. The count itself runs in
// countOn(), driven by m_countTimer.
FindWindow::FindWindow(ReceiveBox *box, Kind kind, QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_box(box)
    , m_kind(kind)
    , m_query(new QLineEdit(this))
    , m_caseSensitive(new QCheckBox(QStringLiteral("区分大小写"), this))
    , m_note(new QLabel(this))
{
    setWindowTitle(QStringLiteral("查找"));
    m_query->setObjectName(QStringLiteral("findQuery"));
    m_caseSensitive->setObjectName(QStringLiteral("findCaseSensitive"));
    m_note->setObjectName(QStringLiteral("findNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_query->setClearButtonEnabled(true);
    // Case has no meaning for byte values, so the box is hidden, though it still exists for the
    // shared code.
    if (kind == Kind::ByteValues) {
        m_caseSensitive->hide();
        m_query->setPlaceholderText(QStringLiteral("字节值，如 13 10"));
    }

    auto *previous = new QPushButton(QStringLiteral("上一个"), this);
    auto *next = new QPushButton(QStringLiteral("下一个"), this);
    previous->setObjectName(QStringLiteral("findPrevious"));
    next->setObjectName(QStringLiteral("findNext"));
    previous->setAutoDefault(false);
    next->setAutoDefault(false);
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_query, 0, 0);
    layout->addWidget(previous, 0, 1);
    layout->addWidget(next, 0, 2);
    layout->addWidget(m_caseSensitive, 1, 0);
    // Shares row 1 with the check box, spanning all three columns and aligned to the right.
    layout->addWidget(m_note, 1, 0, 1, 3, Qt::AlignRight);
    layout->setColumnMinimumWidth(0, 220);
    // The window follows its layout's size hint, so it grows with a longer note and cannot be
    // resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *nextKey = new QAction(this);
    nextKey->setShortcut(QKeySequence::FindNext);
    auto *previousKey = new QAction(this);
    previousKey->setShortcut(QKeySequence::FindPrevious);
    auto *closeKey = new QAction(this);
    closeKey->setShortcut(Qt::Key_Escape);
    // An action's shortcut works only once the action belongs to a widget.
    addActions({nextKey, previousKey, closeKey});

    connect(next, &QPushButton::clicked, this, &FindWindow::findNext);
    connect(previous, &QPushButton::clicked, this, &FindWindow::findPrevious);
    connect(nextKey, &QAction::triggered, this, &FindWindow::findNext);
    connect(previousKey, &QAction::triggered, this, &FindWindow::findPrevious);
    connect(closeKey, &QAction::triggered, this, &QWidget::close);
    connect(m_query, &QLineEdit::returnPressed, this, &FindWindow::findNext);
    connect(m_query, &QLineEdit::textChanged, this, &FindWindow::queryChanged);
    connect(m_caseSensitive, &QCheckBox::toggled, this, &FindWindow::queryChanged);
    connect(&m_countTimer, &QTimer::timeout, this, &FindWindow::countOn);
}

FindWindow::~FindWindow() = default;

// The same digits mean other bytes in another base ("10" is ten in base 10 and sixteen in base
// 16), so the count starts over even though the query text is unchanged.
void FindWindow::setNumberBase(int base)
{
    m_base = base;
    if (m_kind == Kind::ByteValues)
        m_query->setPlaceholderText(base == 16 ? QStringLiteral("字节值，如 0D 0A")
                                               : QStringLiteral("字节值，如 13 10"));
    queryChanged();
}

void FindWindow::open()
{
    show();
    raise();
    activateWindow();
    m_query->setFocus();
    m_query->selectAll();
    // hideEvent() stopped the timer but kept the counter, so counting resumes from where it stood.
    if (m_counter)
        m_countTimer.start(0);
}

bool FindWindow::hasQuery() const
{
    return !m_query->text().trimmed().isEmpty();
}

QString FindWindow::note() const
{
    return m_note->text();
}

void FindWindow::hideEvent(QHideEvent *event)
{
    // No counting is done for a window nobody sees; the counter keeps its progress for open().
    m_countTimer.stop();
    QWidget::hideEvent(event);
}

// Returns null when there is nothing valid to search for. find() and the counter each make their
// own scanner.
std::unique_ptr<MatchScanner> FindWindow::makeScanner() const
{
    const QString query = m_query->text();
    if (m_kind == Kind::Text) {
        // Not trimmed, unlike in hasQuery(): a query of spaces alone is a valid text search.
        if (query.isEmpty())
            return nullptr;
        return std::make_unique<TextScanner>(
            query, m_caseSensitive->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
    auto values = parseByteValues(query, m_base);
    if (!values)
        return nullptr;
    return std::make_unique<ByteValueScanner>(std::move(*values), m_base);
}

// Replaces the counter, so no matches counted for the old query carry over. While the window is
// hidden the counter is made but the timer stays off until open().
void FindWindow::queryChanged()
{
    m_findNote.clear();
    std::unique_ptr<MatchScanner> scanner = makeScanner();
    m_counter = scanner ? std::make_unique<MatchCounter>(std::move(scanner)) : nullptr;
    // Remembered so that countOn() can tell when the box's text was rewritten after this point.
    m_countedRewrites = m_box->textRewrites();
    m_countDone = false;
    if (m_counter && isVisible())
        m_countTimer.start(0);
    else
        m_countTimer.stop();
    showNote();
}

void FindWindow::findNext()
{
    find(true);
}

void FindWindow::findPrevious()
{
    find(false);
}

void FindWindow::find(bool forward)
{
    m_findNote.clear();
    const std::unique_ptr<MatchScanner> scanner = makeScanner();
    if (!scanner) {
        // Only input that fails to parse earns the hint about the valid range; a blank query stays
        // silent.
        if (m_kind == Kind::ByteValues && hasQuery())
            m_findNote = m_base == 16 ? QStringLiteral("请输入 00 到 FF 的字节值")
                                      : QStringLiteral("请输入 0 到 255 的字节值");
        showNote();
        return;
    }
    // Text appended but not yet drawn is searched as well: it goes on screen first.
    m_box->showHeldText();
    const PackedText &text = m_box->packedText();
    // The anchor lies behind the cursor when a selection was made backwards, so the two are put in
    // order first.
    const qsizetype selectionStart = std::min(m_box->anchorPosition(), m_box->cursorPosition());
    const qsizetype selectionEnd = std::max(m_box->anchorPosition(), m_box->cursorPosition());
    TextMatch match;
    if (forward) {
        // Starts behind the selection, so repeated calls move on: with a match at 10 to 14
        // selected, the search begins at 14, and a backward one ends at 10.
        match = findFirst(text, *scanner, selectionEnd, text.size());
        if (!match.isValid()) {
            // Wraps over the whole text, not just the part before the selection, so a sole match
            // that is already selected is found again.
            match = findFirst(text, *scanner, 0, text.size());
            m_findNote = QStringLiteral("已从头开始");
        }
    } else {
        match = findLast(text, *scanner, 0, selectionStart);
        if (!match.isValid()) {
            match = findLast(text, *scanner, 0, text.size());
            m_findNote = QStringLiteral("已从尾开始");
        }
    }
    if (match.isValid()) {
        // Sets the anchor at the match's start and then extends to its end; the next find() begins
        // from this selection.
        m_box->setCursorPosition(match.from);
        m_box->setCursorPosition(match.to, true);
    } else {
        // Overwrites the wrap note, which was set before the second search was known to fail.
        m_findNote = QStringLiteral("未找到");
    }
    showNote();
}

// Runs one slice of counting for each timer tick and then sets the pause before the next.
void FindWindow::countOn()
{
    if (!m_counter) {
        m_countTimer.stop();
        return;
    }
    const PackedText &text = m_box->packedText();
    // Counted matches hold only while the text merely grows. A rewrite, or a text shorter than the
    // part already counted, makes the positions void, so counting begins again.
    if (m_box->textRewrites() != m_countedRewrites || text.size() < m_counter->countedTo()) {
        m_counter->restart();
        m_countedRewrites = m_box->textRewrites();
        m_countDone = false;
    }
    if (m_countDone && m_counter->countedTo() == text.size())
        return;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    while (!done && clock.elapsed() < kCountSliceMs)
        done = m_counter->countOn(text, kCountStepUnits);
    m_countDone = done;
    // Zero fires again as soon as the event loop has handled what is waiting, which lets other
    // work in between slices; after reaching the end, the longer interval suffices to pick up new
    // text.
    m_countTimer.start(done ? kFollowIntervalMs : 0);
    showNote();
}

// Joins the outcome of the last search with the running count, leaving out whichever is absent. An
// ellipsis after the count marks it as unfinished.
void FindWindow::showNote()
{
    QStringList parts;
    if (!m_findNote.isEmpty())
        parts.append(m_findNote);
    if (m_counter)
        parts.append(QStringLiteral("共 %1 处%2")
                         .arg(QString::number(m_counter->count()),
                              m_countDone ? QString() : QStringLiteral("…")));
    m_note->setText(parts.join(QStringLiteral("  ")));
}

} // namespace comframe
