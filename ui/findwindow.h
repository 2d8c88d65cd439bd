// SPDX-License-Identifier: MIT
#pragma once

#include "ui/segmentedtext/textsearch.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace comframe {

class ReceiveBox;

/// 查找: a small window of its own, beside the main window and never moving its controls, that
/// finds in one receive box. In the raw box it finds text, in any case unless 区分大小写 is
/// checked; in the decimal box, byte values typed as the box shows them (`13 10`), whatever
/// spaces and line breaks lie between them there. 下一个 and 上一个 (F3, Shift+F3) select the
/// next or previous match and scroll to it, going round the end with a note (已从头开始,
/// 已从尾开始); the note also counts the matches (共 N 处), a slice of the text at a time, and
/// keeps counting while text comes in.
class FindWindow : public QWidget
{
    Q_OBJECT

public:
    /// What the box shows, and so what a query means.
    enum class Kind { Text, ByteValues };

    FindWindow(ReceiveBox *box, Kind kind, QWidget *parent);
    ~FindWindow() override;

    /// The box it finds in.
    ReceiveBox *box() const { return m_box; }
    /// The base of the numbers the box shows, for byte values: 10, or 16.
    void setNumberBase(int base);
    /// Shows the window, in front, the query selected and ready to type over.
    void open();
    /// Whether there is something to find.
    bool hasQuery() const;
    /// The note under the query, as shown.
    QString note() const;

public slots:
    void findNext();
    void findPrevious();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    /// The scanner of the query; none when the query finds nothing (empty, or not byte values).
    std::unique_ptr<MatchScanner> makeScanner() const;
    void queryChanged();
    void find(bool forward);
    /// Counts on for a slice of time; follows the text as it grows.
    void countOn();
    void showNote();

    ReceiveBox *m_box;
    Kind m_kind;
    int m_base = 10;
    QLineEdit *m_query;
    QCheckBox *m_caseSensitive;
    QLabel *m_note;
    // Where the last find went round the end, or why nothing could be searched.
    QString m_findNote;
    std::unique_ptr<MatchCounter> m_counter;
    // The box's rewrites when the count began: any other value means counting again.
    quint64 m_countedRewrites = 0;
    bool m_countDone = false;
    QTimer m_countTimer;
};

} // namespace comframe
