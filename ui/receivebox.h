// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextEdit>

namespace comframe {

/// A receive box: an editable multi-line box that received text is appended to.
///
/// A box can be told to break very long lines for display. Laying out one paragraph costs time
/// in proportion to its length, and a device can grow one line without end (the decimal box
/// gets no new line while only zero bytes arrive), so such a line is kept as paragraphs of
/// bounded length, each after the first marked as a continuation. The box's text, as copied
/// or read with text(), knows nothing of these breaks.
class ReceiveBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ReceiveBox(QWidget *parent = nullptr);

    /// Lines longer than this many characters are continued in a further paragraph, split
    /// after a character that is not a space and before one that is; 0 never splits.
    void setDisplayLineLimit(int characters) { m_displayLineLimit = characters; }

    /// Appends text, "\n" being a line break, at the end, wherever the caret is. A box scrolled
    /// to its end keeps following it; one the user scrolled back stays where it is.
    void appendAtEnd(const QString &text);

    /// The whole text, line breaks as '\n', continuations joined.
    QString text() const;

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    QString textBetween(int from, int to) const;

    int m_displayLineLimit = 0;
};

} // namespace comframe
