// SPDX-License-Identifier: MIT
// The yardstick of the start-up figure: the least a Qt Widgets program does before its window
// shows, built with the same compiler, flags and Qt as the tool.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("comframe bare window"));
    window.resize(687, 480);
    window.show();
    return application.exec();
}
