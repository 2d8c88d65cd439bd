// SPDX-License-Identifier: MIT
#include "ui/appfonts.h"
#include "ui/appicon.h"
#include "ui/apptitle.h"
#include "ui/commandline.h"
#include "ui/parentconsole.h"
#include "ui/qttranslation.h"
#include "ui/receivespill.h"
#include "ui/startupguard.h"
#include "ui/stopsignals.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QStandardPaths>

#include <clocale>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Before the first line on standard output or standard error, which may be a closed pipe.
    comframe::ignoreBrokenPipes();

    // --help, --version and a wrong command line are answered without a display, on the
    // console the program was started from.
    {
        const comframe::ParentConsole console;
        if (const std::optional<int> status
            = comframe::answerCommandLine(argc, argv, console.output(), console.error()))
            return *status;
    }

    // Text goes on the line, and received bytes are shown, in the user's encoding: the C
    // library's character handling follows the system's settings (the ANSI code page on
    // Windows, where nothing else sets it; QApplication sets it again on Linux).
    std::setlocale(LC_CTYPE, "");
    comframe::FontPreload fonts;
    comframe::StartupGuard startup("comframe");
    QApplication application(argc, argv);
    startup.finish();
    fonts.wait();
    comframe::installFontSubstitutes();
    QApplication::setWindowIcon(comframe::applicationIcon());
    if (comframe::installQtTranslation(application).isEmpty())
        std::fputs("comframe: Qt's Chinese texts (qtbase_zh_CN.qm) were not found;"
                   " its dialogs and menus stay in English\n",
                   stderr);

    // What the receive boxes hold beyond their memory budget goes into a private file in the
    // user's cache folder; made before the window, it is gone after it.
    comframe::ReceiveSpill spill(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    comframe::TForm1 form1(comframe::applicationTitle(QCoreApplication::applicationFilePath()));
    form1.setReceiveSpill(&spill);
    // Asked by the system to end, the tool ends as through its close box, closing the port.
    comframe::StopSignals stopSignals;
    QObject::connect(&stopSignals, &comframe::StopSignals::stopRequested, &form1, &QWidget::close);
    form1.show();
    return application.exec();
}
