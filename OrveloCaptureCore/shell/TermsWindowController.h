#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The terms window shown before first use: the whole text, "Decline" (Escape) and
// "Accept" (Return). It cannot be closed from its title bar; accepting closes it,
// declining leaves it up while the application quits.
class TermsWindowController : public QObject
{
    Q_OBJECT
public:
    // Shows the window unless one is already up.
    static void present(std::function<void()> onAccept, std::function<void()> onDecline);
    // The window of the live controller, if any (for tests and activation).
    static QWidget *currentWindow();

private:
    TermsWindowController(std::function<void()> onAccept, std::function<void()> onDecline);
    ~TermsWindowController() override;

    void accept();
    void decline();
    void close();

    QPointer<QWidget> m_window;
    std::function<void()> m_onAccept;
    std::function<void()> m_onDecline;
};
