#pragma once

#include <QWidget>

// A top-level window whose key presses, when no widget in it took them, fall back to
// the standard editing shortcuts (see routeStandardEditingShortcut), sent to the focus
// widget and its ancestors. Widgets and shortcuts of the window see every key first.
class EditingShortcutWindow : public QWidget
{
    Q_OBJECT
public:
    explicit EditingShortcutWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Window);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
