// SPDX-License-Identifier: MIT
#include "ui/appfonts.h"
#include "ui/apptitle.h"
#include "ui/startupguard.h"
#include "ui/stopsignals.h"
#include "ui/unit1.h"

#include <QApplication>

#include <clocale>

int main(int argc, char *argv[])
{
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

    comframe::TForm1 form1(comframe::applicationTitle(QCoreApplication::applicationFilePath()));
    // Asked by the system to end, the tool ends as through its close box, closing the port.
    comframe::StopSignals stopSignals;
    QObject::connect(&stopSignals, &comframe::StopSignals::stopRequested, &form1, &QWidget::close);
    form1.show();
    return application.exec();
}
