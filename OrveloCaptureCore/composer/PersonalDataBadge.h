#pragma once

#include "ui/OV.h"

#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class AnnotationDocument;
class ComposerSession;
class RXIcon;
class TokenLabel;
struct TourShot;

// The personal-data check's word on one screenshot, under its title in the outline:
// being checked, not checked, or how many items were hidden. It follows the running
// check, the record and every edit of the screenshot's open drawing.
class PersonalDataBadge : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { None, Checking, NotChecked, Hidden };

    struct Content
    {
        Kind kind = Kind::None;
        QString text;
        QString toolTip;
        OVDynamicColor color = OV::inkFaint;

        bool operator==(const Content &) const = default;
    };

    static inline const QString checkingText = QStringLiteral("Checking for personal data\u2026");
    static inline const QString notCheckedText = QStringLiteral("Not checked for personal data");
    static inline const QString notCheckedTip = QStringLiteral(
        "Nothing in this screenshot was covered. Open the SOP again to repeat the check, and "
        "look it over before you share it.");
    static inline const QString hiddenTip = QStringLiteral(
        "Personal data found in this screenshot was hidden automatically. Open the screenshot "
        "to remove a block that is not needed.");

    // What the badge shows for `shot`; `document` is the screenshot's open drawing, if any.
    static Content contentFor(const TourShot &shot, const QSet<QString> &checking,
                              const AnnotationDocument *document);
    // "1 item hidden", "2 items hidden".
    static QString hiddenText(qint64 count);

    PersonalDataBadge(ComposerSession &session, const QString &shotId, QWidget *parent = nullptr);

    // Reads the session again.
    void refresh();

    const Content &content() const { return m_content; }
    // Parts, for tests.
    RXIcon *symbol() const;
    TokenLabel *label() const { return m_label; }

private:
    void watchDocument();

    ComposerSession &m_session;
    const QString m_shotId;
    Content m_content;
    RXIcon *m_warning;
    RXIcon *m_hidden;
    TokenLabel *m_label;
    QPointer<AnnotationDocument> m_document;
    QMetaObject::Connection m_documentWatch;
};
