// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/receiveview.h"

#include <QMenu>

class QAction;

namespace comframe {

/// How the decimal box shows bytes, chosen in a submenu of its context menu ("显示"): 十进制
/// (decimal values, the default) or 十六进制 (two hexadecimal digits a byte).
class DecimalFormMenu : public QMenu
{
    Q_OBJECT

public:
    /// Checks form first.
    explicit DecimalFormMenu(DecimalForm form = DecimalForm::Decimal, QWidget *parent = nullptr);

    /// The form checked now.
    DecimalForm form() const { return m_form; }

signals:
    /// The user checked the other form.
    void formChosen(comframe::DecimalForm form);

private:
    DecimalForm m_form;
};

} // namespace comframe
