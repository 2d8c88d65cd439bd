// SPDX-License-Identifier: MIT
#include "ui/commandline.h"

#include "codec/showntext.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#ifndef COMFRAME_VERSION
#    error "COMFRAME_VERSION names the version: the project's version in CMake"
#endif

namespace comframe {

namespace {

// Settles the arguments that need no window: it prints the help or version text, and refuses what
// neither this table nor the two printing options cover. answerCommandLine() walks argv from left
// to right, and the first argument that decides the outcome ends the walk with a status. Anything
// else goes to findQtOption(), whose table entry tells the walk whether the next word belongs to
// the option too. argv is only read, so the accepted options are still there for the caller
// afterwards.
constexpr std::string_view kHelp = R"(Usage: comframe [--help | --version] [Qt options]

Debugs devices that take framed commands over a serial line. Opens a window (in
Simplified Chinese) where a command frame is filled in - STX, lead text, byte
codes A to D, tail text, CRC-16, ETX - and sent to COM1, COM2 or COM3 (at
9600 baud 8N1 unless a COM item's menu sets otherwise), once or every 2
seconds. What the device answers is shown as characters and as decimal byte
values.

Options:
  -h, --help     show this text and end
  --version      show the version and end

These options of Qt are passed on to it, each as one word and its value:
  -platform NAME, -platformpluginpath PATH, -platformtheme NAME, -plugin NAME,
  -display DISPLAY, -geometry GEOMETRY, -qwindowgeometry GEOMETRY,
  -qwindowtitle TITLE, -qwindowicon FILE, -style NAME, -stylesheet FILE,
  -session ID, -reverse, -nograb, -dograb, -widgetcount

Environment:
  COMFRAME_COM1, COMFRAME_COM2, COMFRAME_COM3
                 (Linux) the path that COM1, COM2 or COM3 opens, such as
                 /dev/ttyUSB0 or a pseudo-terminal; /dev/ttyS0, /dev/ttyS1,
                 /dev/ttyS2 if unset. A right click on a COM item chooses
                 another device and sets the line; such choices are kept in
                 the settings file, which this variable overrides for the run.
  COMFRAME_ENCODING
                 the encoding of the lead and tail texts and of the characters
                 shown: GB18030, GBK, UTF-8 or ISO-8859-1 (LATIN1); the
                 locale's if unset. The raw box's context menu changes it.

Files:
  $XDG_CONFIG_HOME/comframe/comframe.ini (~/.config/comframe/comframe.ini)
                 the choices kept from one run to the next; see comframe(1)

Ends with status 0 when its window is closed or on SIGTERM, SIGINT or SIGHUP, 1
when no display can be reached, 2 for a wrong command line.
)";

// Describes one option that the walk lets through without acting on it.
struct QtOption
{
    // Kept without dashes, because findQtOption() strips them before it compares.
    std::string_view name;
    // True when the following word is the option's value, which the walk must skip instead of
    // judging it as an argument.
    bool takesValue;
};

// The options QGuiApplication and QApplication take (with one dash, or two as Qt also allows).
constexpr std::array kQtOptions {
    QtOption {"platform", true},        QtOption {"platformpluginpath", true},
    QtOption {"platformtheme", true},   QtOption {"plugin", true},
    QtOption {"display", true},         QtOption {"geometry", true},
    QtOption {"qwindowgeometry", true}, QtOption {"qwindowtitle", true},
    QtOption {"qwindowicon", true},     QtOption {"style", true},
    QtOption {"stylesheet", true},      QtOption {"session", true},
    QtOption {"reverse", false},        QtOption {"nograb", false},
    QtOption {"dograb", false},         QtOption {"widgetcount", false},
};

// Gives a pointer into the constant table, or null when the argument is not one of its options.
const QtOption *findQtOption(std::string_view argument)
{
    // Also keeps remove_prefix() away from an empty argument, and stops a plain word from losing
    // its first letter and then matching: "xstyle" would become "style".
    if (!argument.starts_with('-'))
        return nullptr;
    // "-reverse" and "--reverse" both become "reverse"; a third dash would stay and match nothing.
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    // The whole name must be equal, so "-style=x" is not found: "style=x" differs from "style".
    const auto found = std::ranges::find(kQtOptions, argument, &QtOption::name);
    return found == kQtOptions.end() ? nullptr : &*found;
}

// Returns the status so that a caller can report and return in one statement. what is printed as
// it stands, so text from argv has to go through terminalText() first.
int refuse(std::FILE *err, const std::string &what)
{
    std::fprintf(err, "comframe: %s (see comframe --help)\n", what.c_str());
    return 2;
}

} // namespace

std::optional<int> answerCommandLine(int argc, const char *const *argv, std::FILE *out,
                                     std::FILE *err)
{
    // Starts at 1 because argv[0] is the program's name. Order counts: "--version --help" prints
    // only the version.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fwrite(kHelp.data(), 1, kHelp.size(), out);
            return 0;
        }
        if (argument == "--version") {
            std::fprintf(out, "comframe %s\n", COMFRAME_VERSION);
            return 0;
        }
        if (const QtOption *option = findQtOption(argument)) {
            // The increment runs only for an option with a value and steps over that value, so in
            // "-style --help" the second word is the style and no help appears. With "-style" as
            // the last of two words, i goes from 1 to 2, which equals argc, and the line is
            // refused.
            if (option->takesValue && ++i >= argc)
                return refuse(err, "option " + terminalText(argument) + " needs a value");
            continue;
        }
        // Known options were handled above, so a leading dash here means an unknown one; a lone
        // "-" ends here as well.
        if (argument.starts_with('-'))
            return refuse(err, "unknown option: " + terminalText(argument));
        return refuse(err, "unexpected argument: " + terminalText(argument));
    }
    return std::nullopt;
}

} // namespace comframe
