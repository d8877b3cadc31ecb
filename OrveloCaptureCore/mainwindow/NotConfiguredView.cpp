#include "mainwindow/NotConfiguredView.h"

#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenLabel.h"

#include <QVBoxLayout>

namespace {

constexpr qreal largeTitleSize = 26;
constexpr qreal notConfiguredHeadlineSize = 13;
constexpr qreal notConfiguredCaptionSize = 11;

QFont headlineFont()
{
    QFont font = OrveloType::system(notConfiguredHeadlineSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

NotConfiguredView::NotConfiguredView(std::function<void()> openSettings, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto *symbol = new RXIcon(systemSymbolGlyph(SystemSymbol::link), largeTitleSize, OV::inkSoft, this);
    symbol->setObjectName(QStringLiteral("symbol"));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto *title = new TokenLabel(QStringLiteral("Connect to Orvelo"), OV::ink, headlineFont(), this);
    title->setObjectName(QStringLiteral("title"));
    column->addWidget(title, 0, Qt::AlignHCenter);

    auto *explanation =
        new TokenLabel(QStringLiteral("Set your server URL and API key in Settings."), OV::inkSoft,
                       OrveloType::system(notConfiguredCaptionSize), this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    m_button = new OVButton(QStringLiteral("Open Settings"), OVButtonStyle{OVButtonKind::primary}, this);
    m_button->setObjectName(QStringLiteral("openSettings"));
    if (openSettings)
        connect(m_button, &QAbstractButton::clicked, this, [openSettings] { openSettings(); });
    column->addWidget(m_button, 0, Qt::AlignHCenter);
}
