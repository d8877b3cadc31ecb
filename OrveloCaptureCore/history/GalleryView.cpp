#include "history/GalleryView.h"

#include "history/CaptureGalleryActions.h"
#include "ui/OV.h"
#include "ui/TokenFill.h"

#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int contentPadding = 16;
constexpr int galleryGroupSpacing = 14;

} // namespace

GalleryView::GalleryView(const QString &objectName, const Texts &texts, QWidget *parent)
    : QScrollArea(parent), m_texts(texts)
{
    setObjectName(objectName);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The scrolled content on the section's surface colour.
    auto *content = new TokenFill(OV::surface, this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    column->setSpacing(galleryGroupSpacing);
    m_recent = new GalleryGroupView(QStringLiteral("Recent"), texts.recentHint, texts.recentEmpty,
                                    content);
    m_saved =
        new GalleryGroupView(QStringLiteral("Saved"), texts.savedHint, texts.savedEmpty, content);
    column->addWidget(m_recent);
    column->addWidget(m_saved);
    column->addStretch(1);
    setWidget(content);

    // Both groups open the one folder.
    for (GalleryGroupView *group : {m_recent, m_saved})
        connect(group, &GalleryGroupView::viewAllClicked, this, [this] { openFolder(); });
}

GalleryView::~GalleryView()
{
    // The gallery's own part is gone by now: the alert closing tells it nothing.
    if (m_alert) {
        disconnect(m_alert.data(), nullptr, this, nullptr);
        delete m_alert.data();
    }
}

QMessageBox *GalleryView::deleteAlert() const
{
    return m_alert.data();
}

QList<GalleryCardBase *> GalleryView::shownCards() const
{
    QList<GalleryCardBase *> shown;
    for (GalleryGroupView *group : {m_recent, m_saved}) {
        for (GalleryCardGrid *grid : group->grids()) {
            for (QWidget *card : grid->cards())
                shown.append(static_cast<GalleryCardBase *>(card));
        }
    }
    return shown;
}

void GalleryView::confirmDelete(std::function<void(bool confirmed)> answered)
{
    if (m_alert)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, m_texts.deleteTitle, m_texts.deleteTitle,
                                  QMessageBox::NoButton, this);
    alert->setInformativeText(m_texts.deleteMessage);
    alert->addButton(QMessageBox::Cancel);
    QPushButton *remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    m_alert = alert;
    CaptureGalleryActions::openConfirmation(alert, remove, this,
                                            [this, answered = std::move(answered)](bool confirmed) {
                                                m_alert = nullptr;
                                                answered(confirmed);
                                            });
}
