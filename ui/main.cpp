// SPDX-License-Identifier: MIT
#include "ui/appfonts.h"
#include "ui/apptitle.h"
#include "ui/unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    std::jthread fontconfig = comframe::startFontconfig();
    QApplication application(argc, argv);
    fontconfig.join();
    comframe::installFontSubstitutes();

    comframe::TForm1 form1(comframe::applicationTitle(QCoreApplication::applicationFilePath()));
    form1.show();
    return application.exec();
}
