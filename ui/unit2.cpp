// SPDX-License-Identifier: MIT
#include "ui/unit2.h"

#include "ui/labelfit.h"
#include "ui/pixelfonts.h"
#include "ui/windowplace.h"
#include "ui_unit2.h"

namespace comframe {

TForm2::TForm2(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    usePixelFontSizes(this);
    fitLabelTexts(this);
    placeWindowFrame(this, {254, 158});
    // It lives as long as the program; closing the main window alone ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
}

TForm2::~TForm2() = default;

} // namespace comframe
