#include "composer/ComposerSaveControls.h"

#include "composer/ComposerSession.h"
#include "composer/ComposerStatusBadge.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/SystemSymbol.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const QString saveText = QStringLiteral("Save");
const QString savingText = QStringLiteral("Saving\u2026");
const QString saveShortcutText = QStringLiteral("Ctrl+S");

OVDynamicColor withOpacity(OVDynamicColor color, qreal opacity)
{
    QColor light = color.light();
    QColor dark = color.dark();
    light.setAlphaF(float(opacity));
    dark.setAlphaF(float(opacity));
    return OVDynamicColor(light, dark);
}

QHBoxLayout *row(QWidget *holder)
{
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return layout;
}

} // namespace

ComposerSaveControls::ComposerSaveControls(ComposerSession &session, std::function<void()> dismiss,
                                           QWidget *parent)
    : QWidget(parent), m_session(session), m_dismiss(std::move(dismiss))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_actionButtons = new QWidget(this);
    QHBoxLayout *buttons = row(m_actionButtons);
    m_save = OVButton::small(saveText, OVButtonKind::primary,
                         QStringLiteral("Save changes to this computer (.orvtour)  [Ctrl+S] \u2014 "
                                        "use \u201cSync to Orvelo\u201d to upload"),
                         m_actionButtons);
    m_save->setLabelIcon(RX(RX::save), 14, OV::onAccent);
    m_sync = OVButton::small(QStringLiteral("Sync to Orvelo"), OVButtonKind::normal,
                         QStringLiteral("Upload THIS SOP to Orvelo now (creates or updates it on "
                                        "the server)"),
                         m_actionButtons);
    m_sync->setLabelIcon(RX(RX::refresh), 14, OV::inkSoft);
    m_discard =
        OVButton::small(QStringLiteral("Discard"), OVButtonKind::normal, QString(), m_actionButtons);
    m_discard->setLabelIcon(systemSymbolGlyph(SystemSymbol::xmark), 12, OV::inkSoft);
    m_export = OVButton::small(QStringLiteral("Export"), OVButtonKind::normal,
                           QStringLiteral("Export this SOP as a portable .orvtour file you can "
                                          "share or import on another computer"),
                           m_actionButtons);
    m_export->setLabelIcon(systemSymbolGlyph(SystemSymbol::squareAndArrowUp), 12, OV::inkSoft);
    for (OVButton *button : {m_save, m_sync, m_discard, m_export})
        buttons->addWidget(button);
    column->addWidget(m_actionButtons);

    m_statusBadges = new QWidget(this);
    QHBoxLayout *badges = row(m_statusBadges);
    m_unsaved = new ComposerStatusBadge(
        OV::amber, QStringLiteral("Unsaved changes"),
        QStringLiteral("Unsaved local changes \u2014 press Save to write them to this computer"),
        m_statusBadges);
    m_syncState = new ComposerStatusBadge(OV::amber, QString(), QString(), m_statusBadges);
    badges->addWidget(m_unsaved);
    badges->addWidget(m_syncState);
    column->addWidget(m_statusBadges);

    connect(m_save, &QAbstractButton::clicked, this, &ComposerSaveControls::save);
    connect(m_sync, &QAbstractButton::clicked, this, [this] { m_session.saveToOdoo(); });
    connect(m_discard, &QAbstractButton::clicked, this, [this] {
        // The composer closes without waiting for a running save; the session finishes
        // it on its own.
        if (m_dismiss)
            m_dismiss();
    });
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_session.exportAsOrvTour(); });

    connect(&m_session, &ComposerSession::stateChanged, this, &ComposerSaveControls::refresh);
    connect(&m_session, &ComposerSession::metadataChanged, this, &ComposerSaveControls::refresh);
    refresh();
}

void ComposerSaveControls::save()
{
    if (!m_save->isEnabled())
        return;
    m_session.saveLocally();
}

bool ComposerSaveControls::event(QEvent *event)
{
    // The connection lives in the settings, which tell the session nothing: read it
    // again whenever the controls come into view.
    if (event->type() == QEvent::Show)
        refresh();
    return QWidget::event(event);
}

void ComposerSaveControls::refresh()
{
    const bool saving = m_session.isSaving();
    const bool canSave = m_session.canSave();

    m_save->setEnabled(canSave);
    m_save->setBusy(saving);
    m_save->setText(saving ? savingText : saveText);
    if (saving)
        m_save->setTrailingHint(QString());
    else
        m_save->setTrailingHint(saveShortcutText, OrveloType::face(OrveloFace::CutiveMono, 10.5),
                                withOpacity(OV::onAccent, 0.7));

    m_sync->setVisible(m_session.isSignedIn());
    m_sync->setEnabled(canSave);

    m_unsaved->setVisible(m_session.hasUnsavedChanges());
    const TourLocalMetadata &metadata = m_session.metadata();
    if (!metadata.odooTourId || metadata.needsSync)
        m_syncState->setContent(
            OV::amber, QStringLiteral("Not synced"),
            QStringLiteral("Saved on this computer only \u2014 press \u201cSync to Orvelo\u201d to "
                           "upload"));
    else
        m_syncState->setContent(OV::green, QStringLiteral("Synced"),
                                QStringLiteral("This SOP is uploaded to Orvelo"));
}
