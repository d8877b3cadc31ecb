#include "composer/ComposerDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

WidgetComposerDialogs::WidgetComposerDialogs(std::function<QWidget *()> parent)
    : m_parent(std::move(parent))
{
}

void WidgetComposerDialogs::warn(const QString &title, const QString &message)
{
    QWidget *parent = m_parent ? m_parent() : nullptr;
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok, parent);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
}

bool WidgetComposerDialogs::confirmDestructive(const QString &title, const QString &message, const QString &action)
{
    QWidget *parent = m_parent ? m_parent() : nullptr;
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton, parent);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QPushButton *destroy = box.addButton(action, QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == destroy;
}

std::optional<QString> WidgetComposerDialogs::chooseSaveFile(const SavePanel &panel)
{
    QWidget *parent = m_parent ? m_parent() : nullptr;
    QFileDialog dialog(parent, panel.message);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt's own dialog: the desktop's may not honour the filter and the prompt.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(panel.filter);
    dialog.setDefaultSuffix(panel.defaultSuffix);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    dialog.selectFile(panel.suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> WidgetComposerDialogs::chooseOpenFile(const OpenPanel &panel)
{
    QWidget *parent = m_parent ? m_parent() : nullptr;
    QFileDialog dialog(parent, panel.message);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(panel.filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
