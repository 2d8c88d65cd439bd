// SPDX-License-Identifier: MIT
#include "ui/linesettingsmenu.h"

#include "serial/linelimits.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace comframe {

namespace {

using Choose = std::function<void(const LineSettings &)>;

// One submenu of exclusive values; each entry's change makes the line it chooses.
class ValueMenu
{
public:
    // The menu belongs to parent and the group to the menu, so both outlive this object, which is
    // gone once the function that fills the submenu returns.
    ValueMenu(QMenu &parent, const QString &title, LineSettings line, Choose choose)
        : m_menu(parent.addMenu(title))
        , m_group(new QActionGroup(m_menu))
        , m_line(std::move(line))
        , m_choose(std::move(choose))
    {
        // Reasons for what cannot be chosen are told in the entries' tooltips too.
        m_menu->setToolTipsVisible(true);
    }

    // Change is any callable that edits a LineSettings in place. The action is returned so that a
    // caller can still disable it or give it a tooltip.
    template<typename Change>
    QAction *add(const QString &text, bool checked, Change change)
    {
        QAction *action = m_menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(checked);
        // A new group is exclusive, so checking one entry unchecks the one before it.
        m_group->addAction(action);
        // Connected to triggered, not toggled: a switch between two entries toggles both, and
        // choose would then run twice. Line, callback and change are captured by value, as they
        // are needed long after this call.
        QObject::connect(action, &QAction::triggered, m_menu,
                         [line = m_line, choose = m_choose, change] {
                             // Each choice starts from the line the menu was built with. With 9600
                             // baud and 8 data bits, picking 115200 passes on 115200 and still 8;
                             // a later pick of 7 data bits in the same menu would pass on 9600
                             // again.
                             LineSettings changed = line;
                             change(changed);
                             choose(changed);
                         });
        return action;
    }

    QMenu *menu() const { return m_menu; }

private:
    // Declared before m_group, whose initializer uses it as the parent.
    QMenu *m_menu;
    QActionGroup *m_group;
    LineSettings m_line;
    Choose m_choose;
};

void addRates(QMenu &parent, const LineSettings &line, const Choose &choose,
              const std::function<std::optional<std::uint32_t>()> &askRate)
{
    ValueMenu rates(parent, QStringLiteral("波特率"), line, choose);
    for (const std::uint32_t rate : kOfferedRates)
        rates.add(QString::number(rate), rate == line.baudRate,
                  [rate](LineSettings &changed) { changed.baudRate = rate; });
    // With a rate of 250000 the loop above checks nothing, so an entry for it is added and
    // checked; 9600 is found in the list and gets no second entry.
    if (std::ranges::find(kOfferedRates, line.baudRate) == std::end(kOfferedRates)) {
        const std::uint32_t rate = line.baudRate;
        rates.add(QStringLiteral("%1 (自定义)").arg(rate), true,
                  [rate](LineSettings &changed) { changed.baudRate = rate; });
    }
    rates.menu()->addSeparator();
    // Added to the menu directly and not through add(), so it is neither checkable nor in the
    // group: giving up the question leaves the check mark where it was.
    QAction *custom = rates.menu()->addAction(QStringLiteral("自定义…"));
    // Captured by value, since the parameters are references that may no longer be valid when the
    // entry is chosen.
    QObject::connect(custom, &QAction::triggered, rates.menu(), [line, choose, askRate] {
        const std::optional<std::uint32_t> rate = askRate();
        if (!rate)
            return;
        LineSettings changed = line;
        changed.baudRate = *rate;
        choose(changed);
    });
}

void addDataBits(QMenu &parent, const LineSettings &line, const Choose &choose)
{
    ValueMenu bits(parent, QStringLiteral("数据位"), line, choose);
    // Both ends are included, giving 5, 6, 7 and 8; a line with another count shows none checked.
    for (int count = 5; count <= 8; ++count)
        bits.add(QString::number(count), count == line.dataBits,
                 [count](LineSettings &changed) { changed.dataBits = count; });
}

void addParity(QMenu &parent, const LineSettings &line, const Choose &choose)
{
    using Parity = LineSettings::Parity;
    const std::pair<Parity, QString> entries[] = {
        {Parity::None, QStringLiteral("无")},    {Parity::Odd, QStringLiteral("奇")},
        {Parity::Even, QStringLiteral("偶")},    {Parity::Mark, QStringLiteral("标记")},
        {Parity::Space, QStringLiteral("空格")},
    };
    ValueMenu parity(parent, QStringLiteral("校验位"), line, choose);
    // The value is copied into the handler because the table is local to this function.
    for (const auto &[value, text] : entries)
        parity.add(text, value == line.parity,
                   [chosen = value](LineSettings &changed) { changed.parity = chosen; });
}

void addStopBits(QMenu &parent, const LineSettings &line, const Choose &choose)
{
    using StopBits = LineSettings::StopBits;
    const std::pair<StopBits, QString> entries[] = {
        {StopBits::One, QStringLiteral("1")},
        {StopBits::OneAndHalf, QStringLiteral("1.5")},
        {StopBits::Two, QStringLiteral("2")},
    };
    ValueMenu stopBits(parent, QStringLiteral("停止位"), line, choose);
    for (const auto &[value, text] : entries) {
        // Asked for each value in turn; an empty result means the value can be chosen.
        const std::optional<std::string> limit = stopBitsLimit(value);
        QAction *entry = stopBits.add(
            limit ? QStringLiteral("%1 (%2)").arg(text, QString::fromStdString(*limit)) : text,
            value == line.stopBits,
            [chosen = value](LineSettings &changed) { changed.stopBits = chosen; });
        if (limit) {
            // Only choosing is prevented: if the line already has this value, the entry stays
            // checked while disabled.
            entry->setEnabled(false);
            entry->setToolTip(QString::fromStdString(*limit));
        }
    }
}

void addFlowControl(QMenu &parent, const LineSettings &line, const Choose &choose)
{
    using FlowControl = LineSettings::FlowControl;
    const std::pair<FlowControl, QString> entries[] = {
        {FlowControl::Keep, QStringLiteral("不改变")},
        {FlowControl::None, QStringLiteral("无")},
        {FlowControl::RtsCts, QStringLiteral("RTS/CTS")},
        {FlowControl::XonXoff, QStringLiteral("XON/XOFF")},
    };
    ValueMenu flow(parent, QStringLiteral("流控"), line, choose);
    for (const auto &[value, text] : entries)
        flow.add(text, value == line.flowControl,
                 [chosen = value](LineSettings &changed) { changed.flowControl = chosen; });
}

} // namespace

// Each submenu gets the same line and copies it, so the calls depend on each other only for the
// order shown.
void addLineSettingsMenus(QMenu &menu, const LineSettings &line,
                          const std::function<void(const LineSettings &)> &choose,
                          const std::function<std::optional<std::uint32_t>()> &askRate)
{
    addRates(menu, line, choose, askRate);
    addDataBits(menu, line, choose);
    addParity(menu, line, choose);
    addStopBits(menu, line, choose);
    addFlowControl(menu, line, choose);
}

} // namespace comframe
