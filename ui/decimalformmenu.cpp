// SPDX-License-Identifier: MIT
#include "ui/decimalformmenu.h"

#include <QActionGroup>

namespace comframe {

// Builds a submenu with one checkable entry per form, in an exclusive group, and keeps the current
// form in m_form. Triggering the entry of another form updates m_form before formChosen() goes
// out, so a slot that calls form() gets the new value; triggering the checked entry again emits
// nothing.
DecimalFormMenu::DecimalFormMenu(DecimalForm form, QWidget *parent)
    : QMenu(QStringLiteral("显示"), parent)
    , m_form(form)
{
    auto *group = new QActionGroup(this);
    const std::pair<DecimalForm, QString> entries[] = {
        {DecimalForm::Decimal, QStringLiteral("十进制")},
        {DecimalForm::Hexadecimal, QStringLiteral("十六进制")},
    };
    for (const auto &[entryForm, text] : entries) {
        QAction *entry = addAction(text);
        entry->setCheckable(true);
        entry->setChecked(entryForm == m_form);
        group->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, chosen = entryForm] {
            if (chosen == m_form)
                return;
            m_form = chosen;
            emit formChosen(chosen);
        });
    }
}

} // namespace comframe
