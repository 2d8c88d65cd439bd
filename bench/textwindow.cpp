// SPDX-License-Identifier: MIT
// The yardstick of the start-up figure: the main window's texts, every caption, label and button
// text, drawn in the faces, pixel sizes and colours the main window gives them, by one plain
// widget of the same size, title and frame. No controls, no port, no timers: what is left is
// starting Qt, finding and opening those fonts and shaping and drawing the texts, the least any
// program that shows this window must do.
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>

namespace {

// Faces and pixel sizes as the window definition names them (8 points are 11 pixels at the
// 96 pixels per inch it was laid out at, 10 points 13, 12 points 16).
const QString kSans = QStringLiteral("Liberation Sans");
const QString kSong = QStringLiteral("AR PL UMing CN");

struct Text
{
    QRect place;
    const char16_t *text;
    const QString *family;
    int pixels;
    QColor colour;
    Qt::Alignment alignment;
};

constexpr Qt::Alignment kLabel = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kButton = Qt::AlignCenter;
const QColor kBlack(0, 0, 0);
const QColor kPurple(128, 0, 128);
const QColor kMaroon(128, 0, 0);
const QColor kBlue(0, 0, 255);

// Buttons, labels, the port group's title and choices (text after the radio mark), and the two
// fields that start with a value.
const std::array kTexts {
    Text {{176, 12, 89, 33}, u"打开端口", &kSong, 16, kBlack, kButton},
    Text {{276, 12, 91, 33}, u"关闭端口", &kSans, 16, kBlack, kButton},
    Text {{376, 12, 93, 33}, u"清除接收", &kSans, 16, kBlack, kButton},
    Text {{476, 12, 93, 33}, u"关于软件", &kSans, 16, kBlack, kButton},
    Text {{576, 12, 89, 33}, u"结束系统", &kSong, 16, kBlack, kButton},
    Text {{312, 62, 41, 25}, u"变化↓", &kSans, 11, kBlack, kButton},
    Text {{352, 62, 41, 25}, u"变化↑", &kSans, 11, kBlack, kButton},
    Text {{32, 98, 57, 31}, u"自动", &kSans, 11, kBlack, kButton},
    Text {{88, 98, 73, 31}, u"传送数据", &kSong, 16, kBlack, kButton},
    Text {{30, 8, 120, 16}, u"选择通信端口", &kSong, 16, kBlue, kLabel},
    Text {{52, 27, 97, 19}, u"COM1", &kSong, 16, kBlue, kLabel},
    Text {{52, 46, 97, 19}, u"COM2", &kSong, 16, kBlue, kLabel},
    Text {{52, 65, 97, 19}, u"COM3", &kSong, 16, kBlue, kLabel},
    Text {{176, 64, 18, 20}, u"<<", &kSans, 16, kPurple, kLabel},
    Text {{644, 64, 18, 20}, u">>", &kSans, 16, kPurple, kLabel},
    Text {{504, 68, 136, 13}, u"  X = A*256*256 + B*256 +C ", &kSans, 11, kPurple, kLabel},
    Text {{168, 92, 33, 13}, u"  STX  ", &kSans, 11, kBlack, kLabel},
    Text {{296, 92, 152, 13},
          u"    A           B            C           D   ",
          &kSans,
          11,
          kMaroon,
          kLabel},
    Text {{544, 92, 70, 13}, u"       CRC         ", &kSans, 11, kBlack, kLabel},
    Text {{624, 92, 33, 13}, u"  ETX  ", &kSans, 11, kBlack, kLabel},
    Text {{528, 124, 122, 13}, u"CRC:X16+X12+X5+X0     ", &kSans, 11, kBlack, kLabel},
    Text {{24, 140, 80, 16}, u"收取的数据", &kSong, 16, kBlack, kLabel},
    Text {{176, 140, 420, 16},
          u"所有有颜色的输入框都是ASCII编码     STX/ETX不参加CRC",
          &kSans,
          13,
          kBlue,
          kLabel},
    Text {{170, 104, 31, 21}, u"2", &kSans, 11, kBlack, kLabel},
    Text {{626, 104, 31, 21}, u"3", &kSans, 11, kBlack, kLabel},
};

class TextWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (const Text &text : kTexts) {
            QFont font(*text.family);
            font.setPixelSize(text.pixels);
            painter.setFont(font);
            painter.setPen(text.colour);
            painter.drawText(text.place, static_cast<int>(text.alignment),
                             QString::fromUtf16(text.text));
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The main window's stand-ins for faces that are not installed, so that the same faces
    // are found the same way.
    QFont::insertSubstitution(kSong, QStringLiteral("Noto Serif CJK SC"));
    QFont::insertSubstitution(kSans, QStringLiteral("DejaVu Sans"));
    QFont windowFont(kSans);
    windowFont.setPixelSize(11);
    QApplication::setFont(windowFont);

    TextWindow window;
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("Tervane----串口调试软件(免费)"));
    window.setFixedSize(687, 480);
    window.move(129, 50);
    window.show();
    return application.exec();
}
