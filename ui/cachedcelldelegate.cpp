// SPDX-License-Identifier: MIT
#include "ui/cachedcelldelegate.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace comframe {

namespace {

// Pixels kept, in all: a few screens of a monitor window's cells.
constexpr qsizetype kPixelsKept = 1 << 20;

} // namespace

size_t qHash(const CachedCellDelegate::Key &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.state.toInt(),
                      key.features.toInt(), key.alignment.toInt(), int(key.elide), key.font,
                      key.palette, key.foreground);
}

CachedCellDelegate::CachedCellDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_cells(kPixelsKept)
{ }

void CachedCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QPaintDevice *device = painter->device();
    const bool keepable = device && option.widget
        && painter->transform().type() <= QTransform::TxTranslate
        && painter->transform().dx() == std::floor(painter->transform().dx())
        && painter->transform().dy() == std::floor(painter->transform().dy())
        && !(cell.features
             & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator))
        && !(cell.state & QStyle::State_HasFocus) && cell.backgroundBrush.style() == Qt::NoBrush
        && cell.palette.brush(QPalette::Base).style() == Qt::SolidPattern && !cell.rect.isEmpty()
        && qint64(cell.rect.width()) * cell.rect.height() <= kPixelsKept / 16;
    if (!keepable) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    const qreal ratio = device->devicePixelRatioF();
    Key key {cell.text,
             cell.rect.size(),
             cell.state,
             cell.features,
             cell.displayAlignment,
             cell.textElideMode,
             cell.font,
             option.widget->palette().cacheKey(),
             cell.palette.color(QPalette::Text).rgba(),
             ratio};
    if (const QImage *kept = m_cells.object(key)) {
        painter->drawImage(cell.rect.topLeft(), *kept);
        return;
    }

    // Painted by the style as in place: over what the view has drawn under it, at the device's
    // density and resolution, so that the text is drawn the same; then copied into place.
    auto *made = new QImage((QSizeF(cell.rect.size()) * ratio).toSize(),
                            QImage::Format_ARGB32_Premultiplied);
    made->setDevicePixelRatio(ratio);
    made->setDotsPerMeterX(qRound(device->logicalDpiX() / 0.0254));
    made->setDotsPerMeterY(qRound(device->logicalDpiY() / 0.0254));
    made->fill(cell.palette.color(QPalette::Base));
    {
        QPainter inImage(made);
        QStyleOptionViewItem atOrigin = option;
        atOrigin.rect.moveTo(0, 0);
        // What the view draws under each cell before its delegate: the alternate rows' colour.
        const QWidget *view = option.widget;
        view->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &atOrigin, &inImage, view);
        QStyledItemDelegate::paint(&inImage, atOrigin, index);
    }
    // Over an opaque base every pixel is opaque: said so, the image is copied rather than
    // blended.
    if (cell.palette.color(QPalette::Base).alpha() == 255)
        made->reinterpretAsFormat(QImage::Format_RGB32);
    painter->drawImage(cell.rect.topLeft(), *made);
    m_cells.insert(std::move(key), made, qsizetype(made->width()) * made->height());
}

} // namespace comframe
