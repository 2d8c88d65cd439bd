// SPDX-License-Identifier: MIT
#pragma once

#include "ui/segmentedtext.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

#include <QList>
#include <QPointer>

#include <map>
#include <memory>

class QMenu;
class QTextLayout;

namespace comframe {

/// A receive box: an editable multi-line box that received text is appended to, at any length.
///
/// The text is kept once, as one string (see SegmentedText); only the segments on screen are
/// laid out and painted, so what a box already holds costs neither time nor layout memory. The
/// scroll bar moves by segments. Long lines wrap at word boundaries, or anywhere within a word
/// wider than the box.
///
/// The user can place the caret, select, type, delete, cut, copy and paste; Tab moves the focus.
/// The context menu also saves the whole text to a file.
class ReceiveBox : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit ReceiveBox(QWidget *parent = nullptr);
    ~ReceiveBox() override;

    /// Lines longer than this many characters are laid out in further segments; 0 never cuts.
    /// Set it while the box is empty.
    void setDisplayLineLimit(int characters);

    /// Appends text, u'\n' being a line break, at the end, wherever the caret is. A box scrolled
    /// to its end keeps following it; one the user scrolled back stays where it is.
    void appendAtEnd(QStringView text);

    /// The whole text, line breaks as '\n'.
    QString text() const { return m_text.text().toString(); }
    /// The whole text without a copy; valid until the box changes.
    QStringView textView() const { return m_text.text(); }
    /// The text's length in UTF-16 units, line breaks counting one.
    qsizetype length() const { return m_text.size(); }
    qsizetype lineBreakCount() const { return m_text.lineBreakCount(); }

    qsizetype cursorPosition() const { return m_cursor; }
    /// Moves the caret; with keepAnchor the selection runs from where it started to there.
    void setCursorPosition(qsizetype position, bool keepAnchor = false);
    QString selectedText() const;

    /// Adds a submenu of someone else's to the end of the context menu; the box does not own it.
    void addContextSubmenu(QMenu *submenu);

    /// The context menu as the box shows it; the caller owns it.
    QMenu *createContextMenu();

    /// Writes the whole text to a file, UTF-8, every line break as CR LF, all or nothing; on
    /// failure emits saveFailed() and returns false.
    bool saveToFile(const QString &path);

signals:
    /// A save failed; message says where and why, in the window's language.
    void saveFailed(const QString &message);

public slots:
    void clear();
    void selectAll();
    void copy() const;
    void cut();
    void paste();
    /// Types text at the caret, over the selection, as the keyboard does.
    void insertText(const QString &text);
    /// Asks the user for a file and saves the text there.
    void saveAs();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool handleShortcut(QKeyEvent *event);
    void replace(qsizetype from, qsizetype to, QStringView text);

    /// The segment laid out to the box's width, made when first asked for.
    const QTextLayout &layout(qsizetype segment) const;
    /// Drops the layouts of this segment and all after it.
    void forgetLayoutsFrom(qsizetype segment);
    /// Drops all layouts once more are kept than a few screens need.
    void limitKeptLayouts();
    qreal segmentHeight(qsizetype segment) const { return layoutHeight(layout(segment)); }
    static qreal layoutHeight(const QTextLayout &layout);

    /// Sets the scroll bar's range so that its end shows the last segment at the bottom.
    void updateScrollRange();
    /// Scrolls the least that puts the caret's line on screen.
    void ensureCursorVisible();
    /// Top of the segment in viewport coordinates, if it is at or below the first shown.
    qreal segmentTop(qsizetype segment) const;
    /// The text position nearest to a viewport point.
    qsizetype positionAt(QPointF point) const;
    /// The caret's rectangle in viewport coordinates; empty when it is not on screen.
    QRectF cursorRect() const;
    /// Where the caret goes one visual line up (-1) or down (+1), keeping its x.
    qsizetype positionOnNextLine(int direction) const;
    void moveCursor(qsizetype position, bool keepAnchor);
    void restartBlink();

    SegmentedText m_text;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;
    bool m_cursorShown = false;
    QBasicTimer m_blink;
    mutable std::map<qsizetype, std::unique_ptr<QTextLayout>> m_layouts;
    QList<QPointer<QMenu>> m_submenus;
};

} // namespace comframe
