// SPDX-License-Identifier: MIT
#include "ui/encodingmenu.h"

#include "codec/showntext.h"
#include "ui/diagnostics.h"

#include <QActionGroup>

#include <cstdlib>

namespace comframe {

namespace {

// Offers the text encodings as an exclusive submenu and reports encoding trouble on standard
// error. presetEncoding() settles the starting choice while the menu is constructed, weighing the
// environment variable against the kept choice; afterwards choose() is the way m_encoding changes,
// and it signals each change. reportUnencodable() names the encoding current at the time of the
// call, so it should be called before another one is chosen.
constexpr char kPresetVariable[] = "COMFRAME_ENCODING";

QString nameOf(TextEncoding encoding)
{
    return QString::fromStdString(encodingName(encoding));
}

// Only entries whose text differs from the bare encoding name have a case of their own.
QString entryText(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Locale:
        return QStringLiteral("本地 (%1)").arg(nameOf(encoding));
    case TextEncoding::Latin1:
        return QStringLiteral("Latin-1 (ISO-8859-1)");
    default:
        return nameOf(encoding);
    }
}

// The encoding COMFRAME_ENCODING names; kept, or else the locale's, when it is unset or empty;
// the locale's when it is unknown.
TextEncoding presetEncoding(std::optional<TextEncoding> kept)
{
    const char *preset = std::getenv(kPresetVariable);
    // A variable set to an empty string counts as unset, so the kept choice applies.
    if (!preset || !*preset) {
        // The kept choice may come from a system with other converters, so it is checked again
        // before use.
        if (kept && !encodingAvailable(*kept)) {
            printDiagnostic(QStringLiteral("this system does not convert %1, the encoding kept "
                                           "from the last run; the locale's encoding (%2) is used")
                                .arg(nameOf(*kept), nameOf(TextEncoding::Locale)));
            return TextEncoding::Locale;
        }
        return kept.value_or(TextEncoding::Locale);
    }
    const auto named = encodingNamed(preset);
    if (named && encodingAvailable(*named))
        return *named;
    if (named) {
        // The arg() with several strings fills all places in one pass, so a "%3" inside the
        // variable's value is not taken for a place to fill.
        printDiagnostic(
            QStringLiteral("%1=%2: this system does not convert %3; the locale's encoding "
                           "(%4) is used")
                .arg(QLatin1String(kPresetVariable), QString::fromStdString(terminalText(preset)),
                     nameOf(*named), nameOf(TextEncoding::Locale)));
        return TextEncoding::Locale;
    }
    // The kept choice is not consulted here: a set but unknown name leads to the locale's
    // encoding.
    printDiagnostic(QStringLiteral("%1=%2 names no encoding known here (GB18030, GBK, UTF-8, "
                                   "ISO-8859-1); the locale's encoding (%3) is used")
                        .arg(QLatin1String(kPresetVariable),
                             QString::fromStdString(terminalText(preset)),
                             nameOf(TextEncoding::Locale)));
    return TextEncoding::Locale;
}

QString characters(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(count);
}

} // namespace

EncodingMenu::EncodingMenu(std::optional<TextEncoding> kept, QWidget *parent)
    : QMenu(QStringLiteral("编码"), parent)
    , m_encoding(presetEncoding(kept))
{
    auto *group = new QActionGroup(this);
    for (const TextEncoding encoding : kTextEncodings) {
        QAction *entry = addAction(entryText(encoding));
        entry->setCheckable(true);
        entry->setChecked(encoding == m_encoding);
        // An encoding without a converter stays in the list but cannot be picked.
        entry->setEnabled(encodingAvailable(encoding));
        group->addAction(entry);
        // The loop variable is captured by value, as the handler runs long after the loop has
        // ended.
        connect(entry, &QAction::triggered, this, [this, encoding] { choose(encoding); });
    }
}

void EncodingMenu::reportUnencodable(std::size_t lead, std::size_t tail) const
{
    if (lead == 0 && tail == 0)
        return;
    QString fields;
    if (lead > 0)
        fields = QStringLiteral("%1 of the lead text").arg(characters(lead));
    // With lead 1 and tail 3, fields becomes "1 character of the lead text and 3 characters of the
    // tail text"; with lead 0 the " and " is dropped.
    if (tail > 0)
        fields += (lead > 0 ? QStringLiteral(" and ") : QString())
            + QStringLiteral("%1 of the tail text").arg(characters(tail));
    printDiagnostic(QStringLiteral("%1 went out as '?': %2 has no such characters")
                        .arg(fields, nameOf(m_encoding)));
}

void EncodingMenu::choose(TextEncoding encoding)
{
    // A click on the checked entry triggers it too. The comparison is between choices, not names:
    // the locale's entry and UTF-8 differ even where the locale is UTF-8.
    if (encoding == m_encoding)
        return;
    // Stored before the signal, so that slots calling encoding() see the new choice.
    m_encoding = encoding;
    emit encodingChosen(encoding);
}

} // namespace comframe
