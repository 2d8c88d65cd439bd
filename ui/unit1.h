// SPDX-License-Identifier: MIT
#pragma once

#include "monitor/receiveview.h"
#include "protocol/commandframe.h"
#include "serial/serialport.h"
#include "ui/boxtooltip.h"
#include "ui/keptchoices.h"
#include "ui/messageboxes.h"
#include "ui/portmenus.h"
#include "ui/portstatus.h"
#include "ui/receiveboxes.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;

namespace Ui {
class TForm1;
}

namespace comframe {

class BoxFind;
class CaptureControl;
class DecimalFormMenu;
class DisplayPause;
class FrameMonitor;
class EncodingMenu;
class ReceiveSpill;

/// The main window: the frame fields, the port controls, the two receive boxes, auto-send and
/// the value calculator. Its handlers only move text between the controls and the logic below.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    /// The window's message boxes are captioned with applicationTitle.
    explicit TForm1(const QString &applicationTitle, QWidget *parent = nullptr);
    ~TForm1() override;

    /// The About window that Button6Click shows; without one, Button6Click makes its own the
    /// first time.
    void setAboutWindow(QWidget *about) { m_about = about; }

    /// Where the COM items' menus find the devices present; the system's list by default.
    void setDeviceLister(PortMenus::DeviceLister lister)
    {
        m_portMenus.setDeviceLister(std::move(lister));
    }

    /// The context menu of the COM item of radio index, made from the devices present and the
    /// port as they are now: the device the item means, its line, its control lines, a break
    /// and reconnecting.
    std::unique_ptr<QMenu> makePortMenu(int radioIndex);

    /// Capturing the traffic to a file, as the receive boxes' menus start and stop it.
    CaptureControl &capture() { return *m_capture; }
    /// Where both receive boxes move their older text, and the received bytes and the frame
    /// monitor's rows their older blocks; it must outlive the window. Its troubles show in the
    /// raw box's tooltip, and once on standard error.
    void setReceiveSpill(ReceiveSpill *spill);
    FrameMonitor &frameMonitor() { return *m_frameMonitor; }

    // The handlers, one per event; public so that a test can drive them as the events would.
public slots:
    void FormCreate();
    void FormClose();
    void btnOpenPortClick();
    void Button1Click();
    void btnSendClick();
    void Timer1Timer();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void btnEndClick();
    void Button2Click();
    void Button3Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void sendQueued();

private:
    FieldText fieldTexts(std::string lead, std::string tail) const;
    int chosenPort() const;
    void followOutgoing();
    void showPortMenu(int radioIndex, const QWidget *source, const QPoint &position);
    void showDecimalBoxAs(DecimalForm form);
    void followFrameMarkers();

    std::unique_ptr<Ui::TForm1> ui;
    QTimer *Timer1;
    QTimer *Timer2;
    // Runs while frames wait to go out and the device takes them.
    QTimer *m_sendTimer;
    MessageBoxes m_boxes;
    SerialPort m_port;
    PortStatus m_portStatus;
    KeptChoices m_keptChoices;
    PortMenus m_portMenus;
    ReceiveBoxes m_receiveBoxes;
    ReceiveView m_view;
    // The text encoding of this run, in the raw box's context menu: a popup of its own, in the
    // system's menu font, not one of the window's controls.
    std::unique_ptr<EncodingMenu> m_encodingMenu;
    // The decimal box's form (decimal or hexadecimal), in that box's context menu.
    std::unique_ptr<DecimalFormMenu> m_decimalFormMenu;
    // The raw box's tooltip: what goes on with the received bytes (capture, pause).
    BoxToolTip *m_rawBoxToolTip;
    // Capturing the traffic to a file, from either box's menu.
    CaptureControl *m_capture;
    FrameMonitor *m_frameMonitor;
    // Finding in each box (its context menu, Ctrl+F, F3), and holding what both boxes show.
    BoxFind *m_rawFind;
    BoxFind *m_decimalFind;
    DisplayPause *m_displayPause;
    QWidget *m_about = nullptr;
    std::unique_ptr<QWidget> m_ownAbout;
    ReceiveSpill *m_spill = nullptr;
};

} // namespace comframe
