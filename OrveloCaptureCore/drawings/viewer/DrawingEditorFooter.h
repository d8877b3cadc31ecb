#pragma once

// moc cannot parse the standard <concepts> header that the markup op includes; the
// signals below use only the decision enum.
#ifndef Q_MOC_RUN
#include "drawings/MarkupOp.h"
#endif
#include "drawings/MarkupDecision.h"
#include "ui/TokenFill.h"

#include <optional>

#include <QList>
#include <QString>

class OVButton;
class QScrollArea;
class QVBoxLayout;
class TokenLabel;

// The strip below a sheet: what is still only on this computer, a problem with keeping
// markups, and one row per held change with its answers. It shows the state it is given
// and reports the user's choices; it keeps nothing else.
class DrawingEditorFooter : public TokenFill
{
    Q_OBJECT
public:
    struct State
    {
        bool ready = false;
        QList<MarkupOp> decisions;
        qint64 waiting = 0;
        bool syncing = false;
        std::optional<QString> problem;
    };

    explicit DrawingEditorFooter(QWidget *parent = nullptr);

    // Hides the whole footer unless the sheet is ready and something is worth saying.
    void show(const State &state);
    using TokenFill::show;

    // Superseded changes whose server answer names the current revision: what "Move all"
    // would move.
    static int movableCount(const QList<MarkupOp> &decisions);

Q_SIGNALS:
    void sendNowClicked();
    void moveAllClicked();
    void decisionChosen(qint64 seq, MarkupDecision decision);

private:
    void showDecisions(const QList<MarkupOp> &decisions);

    TokenLabel *m_problem = nullptr;
    TokenLabel *m_status = nullptr;
    OVButton *m_moveAll = nullptr;
    OVButton *m_sendNow = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<MarkupOp> m_shown;
};
