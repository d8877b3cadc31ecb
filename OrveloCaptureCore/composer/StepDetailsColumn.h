#pragma once

#include "tours/TourLocalMetadata.h"
#include "ui/SystemSymbol.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class ComposerSession;
class QAbstractButton;
class QComboBox;
class QLabel;
class QStackedWidget;
class RXIcon;
class TokenLabel;

// A yes/no property of a step as a small capsule: "Fragile: Yes" in amber, "Modal: No"
// in the faint colour.
class FlagPill : public QWidget
{
    Q_OBJECT
public:
    FlagPill(const QString &label, QWidget *parent = nullptr);

    static QString textFor(const QString &label, bool value);
    QString text() const { return textFor(m_label, m_value); }
    bool value() const { return m_value; }
    void setValue(bool value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    bool m_value = false;
};

// The composer's right column: the selected step's screenshot and tooltip position,
// which it changes through the session, and what the recording noted about the step
// (trigger, context, flags). Folded, it is a narrow rail that opens it again.
class StepDetailsColumn : public QWidget
{
    Q_OBJECT
public:
    static inline const QString placeholderText = QStringLiteral("Select a step to edit its details.");
    static inline const QString railTip = QStringLiteral("Show step details");

    struct ShotChoice
    {
        QString shotId;
        QString label;
        bool operator==(const ShotChoice &) const = default;
    };
    // Every screenshot, sections left out: "Screenshot 2 · Login" with the custom name,
    // else the label, else the number alone.
    static QList<ShotChoice> shotChoices(const TourLocalMetadata &tour);
    static const QStringList &tooltipPositions();

    struct Context
    {
        SystemSymbol symbol;
        QString text;
    };
    static Context contextOf(const TourLocalStep &step);

    explicit StepDetailsColumn(ComposerSession &session, QWidget *parent = nullptr);

    // Parts, for tests.
    QWidget *rail() const { return m_rail; }
    QAbstractButton *foldButton() const { return m_fold; }
    QLabel *stepNumberLabel() const;
    QWidget *placeholder() const { return m_placeholder; }
    QWidget *details() const { return m_details; }
    QComboBox *shotPicker() const { return m_shotPicker; }
    QComboBox *positionPicker() const { return m_positionPicker; }
    QLabel *triggerLabel() const;
    QLabel *contextLabel() const;
    RXIcon *contextIcon() const { return m_contextIcon; }
    FlagPill *fragilePill() const { return m_fragile; }
    FlagPill *modalPill() const { return m_modal; }

private:
    QWidget *makeExpanded();
    QWidget *makeDetails();
    QWidget *row(QWidget *parent, const QString &label, int labelWidth, bool readOnly, QWidget *content);
    void refresh();
    std::optional<int> selection() const;

    ComposerSession &m_session;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_rail = nullptr;
    QAbstractButton *m_fold = nullptr;
    TokenLabel *m_stepNumber = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_details = nullptr;
    QComboBox *m_shotPicker = nullptr;
    QComboBox *m_positionPicker = nullptr;
    QList<ShotChoice> m_shownChoices;
    TokenLabel *m_trigger = nullptr;
    RXIcon *m_contextIcon = nullptr;
    TokenLabel *m_context = nullptr;
    FlagPill *m_fragile = nullptr;
    FlagPill *m_modal = nullptr;
};
