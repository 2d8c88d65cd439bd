// SPDX-License-Identifier: MIT
#pragma once

#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

namespace comframe {

/// Paints an item view's cells as QStyledItemDelegate does, and keeps the pixels of those it
/// painted lately: a table whose rows move up as new ones arrive repaints the same cells many
/// times over, and the style lays out, elides and measures a cell's text at every paint.
///
/// A cell is painted again by the style whenever anything it is drawn from differs: its text,
/// size, state, alignment, elision, font or colours. The current cell with the focus (whose
/// frame the style may draw past the cell), cells with an icon, a check box or a background of
/// their own, and painters that are scaled, are always painted by the style.
class CachedCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CachedCellDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    /// The cells whose pixels are kept now.
    qsizetype keptCells() const { return m_cells.count(); }

    /// What a cell's pixels depend on.
    struct Key
    {
        QString text;
        QSize size;
        QStyle::State state;
        QStyleOptionViewItem::ViewItemFeatures features;
        Qt::Alignment alignment;
        Qt::TextElideMode elide;
        QFont font;
        /// The view's palette, and the cell's own text colour in it.
        qint64 palette;
        QRgb foreground;
        qreal devicePixelRatio;

        bool operator==(const Key &other) const = default;
    };

private:
    mutable QCache<Key, QImage> m_cells;
};

size_t qHash(const CachedCellDelegate::Key &key, size_t seed = 0);

} // namespace comframe
