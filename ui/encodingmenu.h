// SPDX-License-Identifier: MIT
#pragma once

#include "codec/textencoding.h"

#include <QMenu>

#include <cstddef>
#include <optional>

class QActionGroup;

namespace comframe {

/// The text encoding of this run, chosen in a submenu of the raw box's context menu ("编码"):
/// the locale's own ("本地 (UTF-8)"), GB18030, GBK, UTF-8 or Latin-1; one the system cannot
/// convert is shown disabled. The one checked first is COMFRAME_ENCODING's, or else kept's, or
/// else the locale's; a name in the environment that is not known, or an encoding the system
/// cannot convert, is reported on standard error and passed over.
class EncodingMenu : public QMenu
{
    Q_OBJECT

public:
    explicit EncodingMenu(std::optional<TextEncoding> kept = std::nullopt,
                          QWidget *parent = nullptr);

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
