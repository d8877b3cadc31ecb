#include "composer/PersonalDataBadge.h"

#include "annotation/AnnotationDocument.h"
#include "composer/ComposerSession.h"
#include "foundation/CountedNoun.h"
#include "tours/SopPersonalDataCheckQueue.h"
#include "tours/TourShot.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenLabel.h"

#include <QHBoxLayout>

PersonalDataBadge::Content PersonalDataBadge::contentFor(const TourShot &shot, const QSet<QString> &checking,
                                                         const AnnotationDocument *document)
{
    if (checking.contains(shot.id))
        return {Kind::Checking, checkingText, QString(), OV::inkFaint};
    if (ComposerSession::waitsForPersonalDataCheck(shot))
        return {Kind::NotChecked, notCheckedText, notCheckedTip, OV::orange};
    // Without a stored count the shot has no verdict to show, whatever its drawing holds.
    if (!shot.autoHiddenCount)
        return {};
    const qint64 count = document ? document->autoRedactionCount() : *shot.autoHiddenCount;
    if (count <= 0)
        return {};
    return {Kind::Hidden, hiddenText(count), hiddenTip, OV::inkSoft};
}

QString PersonalDataBadge::hiddenText(qint64 count)
{
    return countedNoun(count, u"item") + QStringLiteral(" hidden");
}

PersonalDataBadge::PersonalDataBadge(ComposerSession &session, const QString &shotId, QWidget *parent)
    : QWidget(parent), m_session(session), m_shotId(shotId)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    m_warning = new RXIcon(systemSymbolGlyph(SystemSymbol::exclamationmarkTriangle), 9.5, OV::orange, this);
    m_hidden = new RXIcon(systemSymbolGlyph(SystemSymbol::eyeSlash), 9.5, OV::inkSoft, this);
    m_label = new TokenLabel(QString(), OV::inkFaint, OrveloType::poppins(10.5, QFont::Normal), this);
    row->addWidget(m_warning, 0, Qt::AlignVCenter);
    row->addWidget(m_hidden, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_warning->hide();
    m_hidden->hide();
    hide();

    connect(&session.checkQueue(), &SopPersonalDataCheckQueue::checkingChanged, this, &PersonalDataBadge::refresh);
    connect(&session, &ComposerSession::metadataChanged, this, &PersonalDataBadge::refresh);
    connect(&session, &ComposerSession::documentsChanged, this, &PersonalDataBadge::refresh);
    refresh();
}

RXIcon *PersonalDataBadge::symbol() const
{
    if (m_warning->isVisibleTo(this))
        return m_warning;
    return m_hidden->isVisibleTo(this) ? m_hidden : nullptr;
}

void PersonalDataBadge::watchDocument()
{
    AnnotationDocument *document = m_session.document(m_shotId).get();
    if (document == m_document)
        return;
    disconnect(m_documentWatch);
    m_document = document;
    // A block the user deletes lowers the count at once.
    if (document)
        m_documentWatch = connect(document, &AnnotationDocument::annotationsChanged, this, &PersonalDataBadge::refresh);
}

void PersonalDataBadge::refresh()
{
    watchDocument();
    const TourShot *shot = nullptr;
    for (const TourShot &candidate : m_session.metadata().shots) {
        if (candidate.id == m_shotId) {
            shot = &candidate;
            break;
        }
    }
    Content content = shot ? contentFor(*shot, m_session.checkQueue().checking(), m_document.data()) : Content{};
    // Every keystroke in the outline reaches here; only a change is drawn.
    if (content == m_content && m_label->text() == content.text)
        return;
    m_content = std::move(content);
    m_warning->setVisible(m_content.kind == Kind::NotChecked);
    m_hidden->setVisible(m_content.kind == Kind::Hidden);
    m_label->setText(m_content.text);
    m_label->setColor(m_content.color);
    setToolTip(m_content.toolTip);
    setVisible(m_content.kind != Kind::None);
}
