#pragma once

#include "capture/OverlayWindow.h"

#include <functional>

#include <QRectF>

class RegionSelectorView;

// One region selector panel: covers one screen and hosts its RegionSelectorView.
// Teardown (hiding, releasing the keyboard) happens once, whichever way out comes
// first; the view's selection and cancel reach the panel's own callbacks after it.
class RegionSelectorWindow : public OverlayWindow
{
    Q_OBJECT
public:
    // `stillImage`: the screen under the panel, when the caller has taken it already.
    explicit RegionSelectorWindow(const QRect &screenFrame, QImage stillImage = QImage(), QWidget *parent = nullptr);

    RegionSelectorView *selectorView() const { return m_view; }

    std::function<void(const QRectF &)> onSelection;
    std::function<void()> onCancel;
    std::function<void()> onSelectionDidBegin;
    // Sees every key the panel receives first; returns true when it used the key.
    // The keyboard is held by one panel, so this is where the session decides which
    // screen a key is for.
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> keyMonitor;

    bool isTornDown() const { return m_isTornDown; }
    void tearDown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    RegionSelectorView *m_view;
    bool m_isTornDown = false;
};
