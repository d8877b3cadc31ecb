#include "ui/FocusableSecureField.h"

#include "ui/ClickableLineEdit.h"
#include "ui/OrveloType.h"

#include <QVBoxLayout>

FocusableSecureField::FocusableSecureField(const QString &text, FocusableSecureFieldOptions options,
                                           QWidget *parent)
    : QWidget(parent), m_line(new ClickableLineEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_line->setEchoMode(QLineEdit::Password);
    m_line->setPlaceholderText(options.placeholder);
    m_line->setText(text);
    m_line->setFont(OrveloType::body());
    m_line->onSubmit = std::move(options.onSubmit);
    m_line->setFrame(options.bordered);
    if (!options.bordered) {
        QPalette p;
        p.setColor(QPalette::Base, Qt::transparent);
        m_line->setPalette(p);
    }
    connect(m_line, &QLineEdit::textEdited, this, &FocusableSecureField::textEdited);
    layout->addWidget(m_line);
    setFocusProxy(m_line);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString FocusableSecureField::text() const
{
    return m_line->text();
}

void FocusableSecureField::setText(const QString &text)
{
    if (text != m_line->text() && !m_line->isBeingEdited())
        m_line->setText(text);
}

bool FocusableSecureField::isBeingEdited() const
{
    return m_line->isBeingEdited();
}

QWidget *FocusableSecureField::control() const
{
    return m_line;
}
