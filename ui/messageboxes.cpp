// SPDX-License-Identifier: MIT
#include "ui/messageboxes.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

namespace comframe {

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The texts come from outside (a field's content in an error report). Left to guess, Qt takes
// a text that looks like markup as rich text and loads the images it names, any file at all,
// on this thread; so the box is told its text is plain before it is given the text.
void setPlainText(QMessageBox &box, const QString &text)
{
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
}

} // namespace

MessageBoxes::MessageBoxes(QString applicationTitle)
    : m_title(std::move(applicationTitle))
{ }

MessageBoxes::~MessageBoxes()
{
    closeAll();
}

void MessageBoxes::showMessage(std::string_view text)
{
    showMessage(fromUtf8(text));
}

void MessageBoxes::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, m_title, QString(), QMessageBox::Ok);
    setPlainText(box, text);
    box.setWindowModality(Qt::ApplicationModal);
    run(box, QMessageBox::Ok);
}

void MessageBoxes::showOwnerlessMessage(std::string_view text)
{
    // An empty caption: a window system shows the program's name in place of an empty title,
    // so the title is a single space, which shows as nothing.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral(" "), QString(), QMessageBox::Ok);
    setPlainText(box, fromUtf8(text));
    box.setWindowModality(Qt::NonModal);
    // Not counted as a window that keeps the tool running.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    run(box, QMessageBox::Ok);
}

void MessageBoxes::showErrorReport(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, m_title, QString(), QMessageBox::Ok);
    setPlainText(box, errorReportText(message));
    box.setWindowModality(Qt::ApplicationModal);
    m_errorReportOpen = true;
    run(box, QMessageBox::Ok);
    m_errorReportOpen = false;
}

bool MessageBoxes::askYesNo(const QString &question)
{
    QMessageBox box(QMessageBox::Question, m_title, QString(), QMessageBox::Yes | QMessageBox::No);
    setPlainText(box, question);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    run(box, QMessageBox::No);
    return box.result() == QMessageBox::Yes;
}

void MessageBoxes::closeAll()
{
    for (const QPointer<QMessageBox> &box : std::as_const(m_open)) {
        if (box)
            box->done(QMessageBox::Ok);
    }
}

QString MessageBoxes::errorReportText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void MessageBoxes::run(QMessageBox &box, int escapeButton)
{
    box.setEscapeButton(static_cast<QMessageBox::StandardButton>(escapeButton));
    // exec() would make every box modal; a local loop lets the owner-less one disable nothing.
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    m_open.append(&box);
    box.show();
    loop.exec();
    m_open.removeAll(&box);
}

} // namespace comframe
