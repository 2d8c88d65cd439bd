// SPDX-License-Identifier: MIT
#include "ui/boxtooltip.h"

#include <QEvent>
#include <QTextDocument>
#include <QWidget>

namespace comframe {

// Makes a box's tooltip from callbacks at the moment Qt asks for it. The event filter catches the
// request, calls each source through text() and sets the result on the box. Sources stay for this
// object's lifetime, so whatever they capture must live as long.
BoxToolTip::BoxToolTip(QWidget *box)
    : QObject(box)
    , m_box(box)
{
    box->installEventFilter(this);
}

void BoxToolTip::addSource(Source source)
{
    m_sources.push_back(std::move(source));
    refresh();
}

QString BoxToolTip::text() const
{
    QStringList lines;
    for (const Source &source : m_sources) {
        const QString line = source();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(u'\n');
}

void BoxToolTip::refresh()
{
    m_box->setAccessibleDescription(text());
}

bool BoxToolTip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box && event->type() == QEvent::ToolTip) {
        const QString shown = text();
        // Tooltips take markup when the text looks like it; paths must show as they are.
        m_box->setToolTip(Qt::mightBeRichText(shown)
                              ? Qt::convertFromPlainText(shown, Qt::WhiteSpaceNoWrap)
                              : shown);
        m_box->setAccessibleDescription(shown);
    }
    // Not consumed: the box's own handling of the event then shows the text just set.
    return false;
}

} // namespace comframe
