#include "ui/LinkPromptDialog.h"

#include "ui/OrveloType.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LinkPromptDialog::LinkPromptDialog(QWidget *parent) : QDialog(parent), m_entry(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Add link"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *message = new QLabel(QStringLiteral("Add link"), this);
    QFont bold = OrveloType::body();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(QStringLiteral("Enter a URL for the selected text."), this));
    m_entry->setPlaceholderText(QStringLiteral("https://…"));
    m_entry->setText(QStringLiteral("https://"));
    m_entry->setFixedSize(260, 22);
    layout->addWidget(m_entry);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    add->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::optional<QString> LinkPromptDialog::ask(QWidget *parent)
{
    LinkPromptDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.entry()->text();
}
