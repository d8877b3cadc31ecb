#include "mainwindow/DeleteConfirmSheet.h"

#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OVCheckbox.h"
#include "ui/OrveloType.h"
#include "ui/TokenLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 360;
constexpr int padding = 20;
constexpr int rowSpacing = 14;
constexpr int buttonSpacing = 10;
constexpr int deleteLabelMinimumWidth = 56;

} // namespace

DeleteConfirmSheet::DeleteConfirmSheet(const QString &title, const QString &message,
                                       bool canDeleteRemote, Callbacks callbacks, QWidget *parent)
    : QDialog(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("deleteConfirmSheet"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(rowSpacing);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *heading =
        new TokenLabel(title, OV::ink, OrveloType::face(OrveloFace::PoppinsSemiBold, 15), this);
    heading->setWordWrap(true);
    heading->setFixedWidth(sheetWidth - 2 * padding);
    column->addWidget(heading);
    auto *body = new TokenLabel(message, OV::inkSoft,
                                OrveloType::face(OrveloFace::PoppinsRegular, 12.5), this);
    body->setWordWrap(true);
    body->setFixedWidth(sheetWidth - 2 * padding);
    column->addWidget(body);

    if (canDeleteRemote) {
        // Unticked on every new sheet: the server copy goes only when asked for each time.
        m_remote = new OVCheckbox(QStringLiteral("Also delete from Orvelo"), false, this);
        m_remote->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 12.5));
        m_remote->setToolTip(QStringLiteral(
            "When on, the SOP is archived on Orvelo too. Off keeps the server copy."));
        column->addWidget(m_remote, 0, Qt::AlignLeft);
    }

    auto *row = new QHBoxLayout;
    row->setSpacing(buttonSpacing);
    row->addStretch(1);
    m_cancel = new OVButton(QStringLiteral("Cancel"), OVButtonStyle{}, this);
    auto *remove = new OVButton(QStringLiteral("Delete"), OVButtonStyle{OVButtonKind::red}, this);
    const qreal horizontalPadding =
        remove->buttonStyle().padding().left() + remove->buttonStyle().padding().right();
    remove->setMinimumWidth(
        std::max(remove->sizeHint().width(), deleteLabelMinimumWidth + int(horizontalPadding)));
    m_delete = remove;
    row->addWidget(m_cancel);
    row->addWidget(m_delete);
    column->addLayout(row);

    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_delete, &QAbstractButton::clicked, this, &QDialog::accept);
    m_delete->setFocus();
}

bool DeleteConfirmSheet::alsoRemote() const
{
    return m_remote && m_remote->isChecked();
}

OVCheckbox *DeleteConfirmSheet::remoteCheckbox() const
{
    return m_remote;
}

QAbstractButton *DeleteConfirmSheet::cancelButton() const
{
    return m_cancel;
}

QAbstractButton *DeleteConfirmSheet::deleteButton() const
{
    return m_delete;
}

void DeleteConfirmSheet::done(int result)
{
    if (m_answered) {
        QDialog::done(result);
        return;
    }
    m_answered = true;
    const bool remote = alsoRemote();
    // The callbacks may delete the sheet: nothing of it is touched after them.
    const Callbacks callbacks = m_callbacks;
    QDialog::done(result);
    if (result == QDialog::Accepted) {
        if (callbacks.onConfirm)
            callbacks.onConfirm(remote);
    } else if (callbacks.onCancel) {
        callbacks.onCancel();
    }
}

void DeleteConfirmSheet::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Return deletes, unless the keyboard has been moved onto Cancel.
        if (focusWidget() == m_cancel)
            reject();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
