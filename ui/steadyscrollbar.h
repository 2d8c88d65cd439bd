// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QScrollBar>

namespace comframe {

/// A scroll bar that repaints only when what it shows changes.
///
/// A receive box that follows the end moves its range and value at every poll. Once it holds
/// a few screens, the slider stays on the same pixels for many polls, yet a plain scroll bar
/// repaints itself whole every time.
class SteadyScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    /// Runs changes of the range and the value as one: a box that follows its end grows the
    /// range first, which alone would move the slider up for a moment.
    template<typename Change>
    void changeTogether(Change change)
    {
        m_changing = true;
        change();
        m_changing = false;
        if (currentLook() != m_painted)
            update();
    }

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    /// What the style draws from the range and the value.
    struct Look
    {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;

        bool operator==(const Look &) const = default;
    };

    Look currentLook() const;

    Look m_painted;
    bool m_changing = false;
};

} // namespace comframe
