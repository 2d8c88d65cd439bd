// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace comframe {

/// Narrows the font of each label of a window whose text, trailing spaces aside, is wider than
/// the label. The windows' sizes were chosen for faces narrower than the ones found here;
/// narrowing keeps every label at its place and size with all of its text readable.
void fitLabelTexts(QWidget *window);

} // namespace comframe
