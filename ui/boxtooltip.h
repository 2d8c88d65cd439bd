// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace comframe {

/// The tooltip of a receive box, made when it is about to show from the lines its sources give
/// at that moment (a capture in progress, a paused display, ...): each source that has something
/// to say gives a line, in the order the sources were added. Plain text, whatever the lines hold.
/// The accessible description is kept to the same text each time the tooltip is made and when
/// refresh() is called.
class BoxToolTip : public QObject
{
public:
    /// A source's line now; empty when it has nothing to say.
    using Source = std::function<QString()>;

    explicit BoxToolTip(QWidget *box);

    void addSource(Source source);

    /// Makes the text again for the accessible description, after a source's state changed.
    void refresh();

    /// The text the tooltip shows now.
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_box;
    std::vector<Source> m_sources;
};

} // namespace comframe
