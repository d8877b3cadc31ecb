#pragma once

#include "drawings/MarkupDecision.h"
#include "drawings/MarkupOp.h"

#include <utility>

#include <QList>
#include <QString>

// How the footer words one held change and which answers it offers, in button order.
struct MarkupDecisionWording
{
    QString title;
    QString body;
    QList<std::pair<MarkupDecision, QString>> choices;

    friend bool operator==(const MarkupDecisionWording &, const MarkupDecisionWording &) = default;
};

namespace MarkupDecisionText {

// Pure: the same op always gives the same wording.
MarkupDecisionWording describe(const MarkupOp &op);

} // namespace MarkupDecisionText
