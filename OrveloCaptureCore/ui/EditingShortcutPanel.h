#pragma once

#include <QDialog>

// A dialog-style panel with the same editing-shortcut fallback as EditingShortcutWindow.
class EditingShortcutPanel : public QDialog
{
    Q_OBJECT
public:
    explicit EditingShortcutPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
