// SPDX-License-Identifier: MIT
#include "ui/unit1.h"

#include "ui/boxfind.h"
#include "ui/capturecontrol.h"
#include "ui/decimalformmenu.h"
#include "ui/displaypause.h"
#include "ui/encodingmenu.h"
#include "ui/framemonitor.h"
#include "ui/labelfit.h"
#include "ui/pixelfonts.h"
#include "ui/receivespill.h"
#include "ui/unit2.h"
#include "ui/windowplace.h"
#include "ui_unit1.h"

#include "calc/valueconverter.h"
#include "codec/textcodec.h"
#include "inttext/inttext.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QShortcut>

namespace comframe {

namespace {

constexpr QPoint kScreenPlace {129, 50};
constexpr int kPollInterval = 100;
constexpr int kAutoSendInterval = 2000;
// At 9600 baud about ten bytes go out in this time; a terminal takes kilobytes.
constexpr int kSendInterval = 10;

QString decimalText(std::int64_t value)
{
    return QString::fromStdString(IntToStr(value));
}

std::string fieldNumberText(const QLineEdit *edit)
{
    return edit->text().toStdString();
}

// The base of the numbers the decimal box shows, and a find there is typed in.
int numberBaseOf(DecimalForm form)
{
    return form == DecimalForm::Hexadecimal ? 16 : 10;
}

std::unique_ptr<Ui::TForm1> setUpControls(QWidget *form)
{
    auto controls = std::make_unique<Ui::TForm1>();
    controls->setupUi(form);
    return controls;
}

} // namespace

TForm1::TForm1(const QString &applicationTitle, QWidget *parent)
    : QWidget(parent)
    , ui(setUpControls(this))
    , Timer1(new QTimer(this))
    , Timer2(new QTimer(this))
    , m_sendTimer(new QTimer(this))
    , m_boxes(applicationTitle)
    , m_port(m_boxes)
    , m_portStatus({ui->rdCOM1, ui->rdCOM2, ui->rdCOM3}, m_port)
    , m_portMenus(m_port, m_portStatus, m_keptChoices, this)
    , m_receiveBoxes(ui->mReceive, ui->Memo1)
    , m_view(m_receiveBoxes)
    , m_encodingMenu(std::make_unique<EncodingMenu>(m_keptChoices.encoding()))
    , m_decimalFormMenu(std::make_unique<DecimalFormMenu>(m_keptChoices.decimalForm()))
    , m_rawBoxToolTip(new BoxToolTip(ui->mReceive))
    , m_capture(new CaptureControl(this, m_rawBoxToolTip))
    , m_frameMonitor(new FrameMonitor(m_port, m_keptChoices, this))
    , m_rawFind(new BoxFind(ui->mReceive, FindWindow::Kind::Text))
    , m_decimalFind(new BoxFind(ui->Memo1, FindWindow::Kind::ByteValues))
    , m_displayPause(
          new DisplayPause(m_receiveBoxes, ui->mReceive, ui->Memo1, m_rawBoxToolTip, this))
{
    // A dialog frame: fixed size, a close box, no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    usePixelFontSizes(this);
    fitLabelTexts(this);
    // The window definition gives the client size; the place of its frame is set here.
    placeWindowFrame(this, kScreenPlace);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kPollInterval);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kAutoSendInterval);
    m_sendTimer->setInterval(kSendInterval);

    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::btnSendClick);
    connect(m_sendTimer, &QTimer::timeout, this, &TForm1::sendQueued);
    connect(ui->btnOpenPort, &QPushButton::clicked, this, &TForm1::btnOpenPortClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->btnSend, &QPushButton::clicked, this, &TForm1::btnSendClick);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(ui->btnEnd, &QPushButton::clicked, this, &TForm1::btnEndClick);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);

    // A right click on a COM item, or on the group for the item that is checked, chooses the
    // device it means and how its line is set.
    const QList<QWidget *> portItems {ui->rdCOM1, ui->rdCOM2, ui->rdCOM3};
    for (int index = 0; index < portItems.size(); ++index) {
        QWidget *item = portItems[index];
        item->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(
            item, &QWidget::customContextMenuRequested, this,
            [this, index, item](const QPoint &position) { showPortMenu(index, item, position); });
    }
    ui->rdCOM->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->rdCOM, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { showPortMenu(chosenPort(), ui->rdCOM, position); });

    // The raw box's menu chooses the text encoding of the run; both boxes save their text.
    m_view.setEncoding(m_encodingMenu->encoding());
    ui->mReceive->addContextSubmenu(m_encodingMenu.get());
    connect(m_encodingMenu.get(), &EncodingMenu::encodingChosen, this,
            [this](TextEncoding encoding) {
                m_view.setEncoding(encoding);
                m_keptChoices.keepEncoding(encoding);
            });
    // The decimal box's menu shows it in decimal or hexadecimal.
    m_view.setDecimalForm(m_decimalFormMenu->form());
    m_decimalFind->setNumberBase(numberBaseOf(m_decimalFormMenu->form()));
    ui->Memo1->addContextSubmenu(m_decimalFormMenu.get());
    connect(m_decimalFormMenu.get(), &DecimalFormMenu::formChosen, this, &TForm1::showDecimalBoxAs);
    for (ReceiveBox *box : {ui->mReceive, ui->Memo1})
        connect(box, &ReceiveBox::saveFailed, this,
                [this](const QString &message) { m_boxes.showMessage(message); });
    // Either box's menu starts and stops capturing the traffic to a file.
    for (ReceiveBox *box : {ui->mReceive, ui->Memo1})
        connect(box, &ReceiveBox::contextMenuMade, m_capture, &CaptureControl::addMenuEntries);
    connect(m_capture, &CaptureControl::startFailed, this,
            [this](const QString &message) { m_boxes.showMessage(message); });
    // The frame monitor opens from either box's menu and with F2 anywhere in the window; it
    // finds frames by the STX and ETX the fields hold.
    for (ReceiveBox *box : {ui->mReceive, ui->Memo1})
        connect(box, &ReceiveBox::contextMenuMade, m_frameMonitor, &FrameMonitor::addMenuEntry);
    auto *openMonitor = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(openMonitor, &QShortcut::activated, m_frameMonitor, &FrameMonitor::open);
    for (QLineEdit *marker : {ui->Edit1, ui->Edit6})
        connect(marker, &QLineEdit::textChanged, this, &TForm1::followFrameMarkers);
    followFrameMarkers();

    m_keptChoices.restore(m_port);
    m_portStatus.update();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    // The CRC table is fixed at build time; all that is left is to start polling.
    Timer1->start();
}

void TForm1::FormClose()
{
    m_boxes.closeAll();
    m_frameMonitor->close();
    m_port.CloseOnExit();
    // Whatever was received is in the file before the program ends.
    m_capture->stopAll();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TForm1::btnOpenPortClick()
{
    m_port.OpenPort(chosenPort());
    m_portStatus.update();
}

void TForm1::Button1Click()
{
    m_port.ClosePort();
    m_portStatus.update();
}

void TForm1::btnSendClick()
{
    // One error report at a time: a tick while it is up would stack another over it.
    if (m_boxes.errorReportOpen())
        return;

    const TextEncoding encoding = m_encodingMenu->encoding();
    EncodedText lead = encodeText(ui->Edit2->text().toStdU16String(), encoding);
    EncodedText tail = encodeText(ui->Edit5->text().toStdU16String(), encoding);
    ComposedFrame composed;
    try {
        composed = ComposeFrame(fieldTexts(std::move(lead.bytes), std::move(tail.bytes)));
    } catch (const ConvertError &error) {
        m_boxes.showErrorReport(QString::fromUtf8(error.what()));
        return;
    }
    ui->Edit9->setText(decimalText(composed.crcHigh));
    ui->Edit10->setText(decimalText(composed.crcLow));
    if (m_port.isOpen())
        m_encodingMenu->reportUnencodable(lead.unencodable, tail.unencodable);
    if (m_port.WritePort(composed.frame) == SerialPort::WriteOutcome::Queued) {
        m_capture->sent(composed.frame);
        m_frameMonitor->sent(composed.frame);
    }
    followOutgoing();
}

void TForm1::setReceiveSpill(ReceiveSpill *spill)
{
    m_spill = spill;
    m_receiveBoxes.setSpillFile(spill->file());
    m_view.spillReceivedTo(spill->file());
    m_frameMonitor->spillRowsTo(spill->file());
    m_rawBoxToolTip->addSource([spill] { return spill->toolTipLine(); });
    if (spill->reportFailure())
        m_rawBoxToolTip->refresh();
}

void TForm1::Timer1Timer()
{
    const std::vector<std::uint8_t> bytes = m_port.PollPort();
    m_capture->received(bytes);
    m_capture->check();
    m_frameMonitor->polled(bytes, m_port.lastArrivals());
    m_view.AppendReceivedBytes(bytes);
    m_displayPause->noteReceived(bytes.size());
    if (m_receiveBoxes.afterPoll(!bytes.empty()))
        m_frameMonitor->showNewRows();
    // A spill file that failed since is said once.
    if (m_spill && !bytes.empty() && m_spill->reportFailure())
        m_rawBoxToolTip->refresh();
    followOutgoing();
}

void TForm1::sendQueued()
{
    m_port.sendQueued();
    followOutgoing();
}

void TForm1::Button4Click()
{
    m_view.Clear();
    m_displayPause->refresh();
}

void TForm1::Button5Click()
{
    if (Timer2->isActive())
        Timer2->stop();
    else
        Timer2->start();
    ui->Button5->setText(Timer2->isActive() ? QStringLiteral("停止") : QStringLiteral("自动"));
}

void TForm1::Button6Click()
{
    // Made on demand: its fonts and controls would otherwise add to every start of the program.
    if (!m_about) {
        m_ownAbout = std::make_unique<TForm2>();
        m_about = m_ownAbout.get();
    }
    // Open already but behind the main window, it comes to the front.
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void TForm1::btnEndClick()
{
    close();
}

void TForm1::Button2Click()
{
    if (ui->Edit11->text().isEmpty())
        ui->Edit11->setText(QStringLiteral("0"));

    SplitBytes bytes;
    try {
        bytes = splitValue(StrToInt(fieldNumberText(ui->Edit11)));
    } catch (const ConvertError &) {
        m_boxes.showMessage(QStringLiteral("请输入数字!"));
        return;
    }
    ui->Edit7->setText(decimalText(bytes.c));
    ui->Edit4->setText(decimalText(bytes.b));
    ui->Edit3->setText(decimalText(bytes.a));
}

void TForm1::Button3Click()
{
    std::int64_t x = 0;
    try {
        const std::int32_t a = StrToInt(fieldNumberText(ui->Edit3));
        const std::int32_t b = StrToInt(fieldNumberText(ui->Edit4));
        const std::int32_t c = StrToInt(fieldNumberText(ui->Edit7));
        x = joinValue(a, b, c);
    } catch (const ConvertError &) {
        m_boxes.showMessage(QStringLiteral("请输入数字!"));
        return;
    }
    ui->Edit12->setText(decimalText(x));
}

FieldText TForm1::fieldTexts(std::string lead, std::string tail) const
{
    return FieldText {
        .stx = fieldNumberText(ui->Edit1),
        .lead = std::move(lead),
        .a = fieldNumberText(ui->Edit3),
        .b = fieldNumberText(ui->Edit4),
        .c = fieldNumberText(ui->Edit7),
        .d = fieldNumberText(ui->Edit8),
        .tail = std::move(tail),
        .etx = fieldNumberText(ui->Edit6),
    };
}

void TForm1::followOutgoing()
{
    // Look again soon for as long as bytes wait, also while the device takes none: once it takes
    // them again, the rest of a frame must follow at once. A device that times its frames out
    // takes a pause of a poll period in the middle of one as the end of it.
    if (m_port.queuedBytes() == 0)
        m_sendTimer->stop();
    else if (!m_sendTimer->isActive())
        m_sendTimer->start();
    m_portStatus.update();
}

void TForm1::showDecimalBoxAs(DecimalForm form)
{
    m_keptChoices.keepDecimalForm(form);
    m_view.setDecimalForm(form);
    m_decimalFind->setNumberBase(numberBaseOf(form));
    // Showing the box again replaces it: edits of the user's that are not undone would go.
    if (ui->Memo1->canUndo()
        && !m_boxes.askYesNo(
            QStringLiteral("十进制接收框中有您修改过的内容。\n"
                           "是：按已接收的字节以新格式重新显示全部内容，您的修改将丢失。\n"
                           "否：保留框中现有内容，只以新格式显示此后接收的字节。")))
        return;
    m_view.showReceivedAgain();
}

void TForm1::followFrameMarkers()
{
    // Numbers as the frame takes them, the low 8 bits; a field that is no number yet leaves
    // the monitor with the markers it had.
    try {
        const auto stx = static_cast<std::uint8_t>(StrToInt(fieldNumberText(ui->Edit1)));
        const auto etx = static_cast<std::uint8_t>(StrToInt(fieldNumberText(ui->Edit6)));
        m_frameMonitor->setMarkers(stx, etx);
    } catch (const ConvertError &) { }
}

std::unique_ptr<QMenu> TForm1::makePortMenu(int radioIndex)
{
    return m_portMenus.make(radioIndex);
}

void TForm1::showPortMenu(int radioIndex, const QWidget *source, const QPoint &position)
{
    const std::unique_ptr<QMenu> menu = m_portMenus.make(radioIndex);
    menu->exec(source->mapToGlobal(position));
}

int TForm1::chosenPort() const
{
    if (ui->rdCOM2->isChecked())
        return 1;
    if (ui->rdCOM3->isChecked())
        return 2;
    return 0;
}

} // namespace comframe
