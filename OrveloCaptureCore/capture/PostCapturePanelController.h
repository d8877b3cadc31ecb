#pragma once

#include "history/CaptureResult.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Clock;
class QTemporaryDir;

// What the post-capture panel hands to the rest of the application. An empty entry
// disables its button.
struct CaptureHUDActions
{
    // Opens the annotation editor window on the capture (no history entry given).
    std::function<void(const CaptureResult &)> annotate;
    // Offers the image in a save dialog; reports its own failures.
    std::function<void(const QImage &)> save;
    // Keeps the capture floating on screen as a pinned panel.
    std::function<void(const CaptureResult &)> pin;
    // A failed user action: the title names it, the message says why. Shows a warning
    // dialog when empty.
    std::function<void(const QString &title, const QString &message)> alert;
};

// The model behind one post-capture panel: the capture, where its actions go, and
// the panel's dismissal. Lives as long as the panel. GUI thread only.
class CaptureHUDController : public QObject
{
    Q_OBJECT
public:
    static inline const QString copyFailedTitle = QStringLiteral("Could not copy screenshot");
    static inline const QString shareFailedTitle = QStringLiteral("Could not share screenshot");

    // `shareFolder` is the private folder share files are written to; it must outlive
    // what the share targets do with them, so the panel's owner keeps it.
    CaptureHUDController(CaptureResult result, CaptureHUDActions actions, Clock &clock,
                         QTemporaryDir *shareFolder, std::function<void()> onDismiss,
                         QObject *parent = nullptr);

    const CaptureResult &result() const { return m_result; }
    const CaptureHUDActions &actions() const { return m_actions; }

    // Told when the pointer enters (true) or leaves (false) the panel.
    std::function<void(bool)> onHoverChange;
    void setHovered(bool hovered);

    // The six actions of the panel. Annotate, Save and Pin close the panel; Copy closes
    // it once the clipboard holds the PNG, and keeps it open with an alert otherwise.
    void annotate();
    void copy();
    void save();
    void pin();
    void dismiss();

    // Writes the capture as "Capture <timestamp>.png" into the private share folder,
    // replacing an earlier file of that name, and returns its path; on failure alerts
    // and returns nothing. The panel stays open either way.
    QCoro::Task<std::optional<QString>> prepareShareFile();

    // Where a share file can go. Linux has no system share sheet: the file is offered
    // to the clipboard (to paste into a chat or a file manager), the desktop's default
    // application and, where xdg-utils is installed, a new e-mail.
    enum class ShareTarget { CopyFile, OpenWithDefaultApplication, Email };
    static QString title(ShareTarget target);
    // The targets this desktop offers, in menu order.
    static QList<ShareTarget> availableShareTargets();
    // Hands the file to the target; alerts and returns false when it could not.
    bool share(ShareTarget target, const QString &path);

private:
    void alert(const QString &title, const QString &message) const;

    CaptureResult m_result;
    CaptureHUDActions m_actions;
    Clock &m_clock;
    QTemporaryDir *m_shareFolder;
    std::function<void()> m_onDismiss;
};
