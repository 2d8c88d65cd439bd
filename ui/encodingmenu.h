// SPDX-License-Identifier: MIT
#pragma once

#include "codec/textencoding.h"

#include <QMenu>

#include <cstddef>

class QActionGroup;

namespace comframe {

/// The text encoding of this run, chosen in a submenu of the raw box's context menu ("编码"):
/// the locale's own ("本地 (UTF-8)"), GB18030, GBK, UTF-8 or Latin-1; one the system cannot
/// convert is shown disabled. COMFRAME_ENCODING in the environment presets it; an unknown name,
/// or one the system cannot convert, is reported on standard error and the locale's encoding is
/// used.
class EncodingMenu : public QMenu
{
    Q_OBJECT

public:
    explicit EncodingMenu(QWidget *parent = nullptr);

    /// The encoding checked now.
    TextEncoding encoding() const { return m_encoding; }

    /// Reports on standard error, in one line, how many characters of the lead and the tail
    /// text went out as '?' because the encoding lacks them; nothing when none did.
    void reportUnencodable(std::size_t lead, std::size_t tail) const;

signals:
    /// The user checked another encoding.
    void encodingChosen(comframe::TextEncoding encoding);

private:
    void choose(TextEncoding encoding);

    TextEncoding m_encoding = TextEncoding::Locale;
};

} // namespace comframe
