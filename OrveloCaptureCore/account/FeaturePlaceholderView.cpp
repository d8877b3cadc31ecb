#include "account/FeaturePlaceholderView.h"

#include "account/AccountViewKit.h"
#include "account/AuthGate.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/TokenLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

FeaturePlaceholderView::Content FeaturePlaceholderView::content(MainSection section)
{
    switch (section) {
    case MainSection::screenshot:
        return {RX::crop, QStringLiteral("Screenshot"),
                QStringLiteral("Log in to take screenshots with Orvelo Desktop, annotate them and "
                               "keep them in one gallery.")};
    case MainSection::record:
        return {RX::vidicon, QStringLiteral("Record"),
                QStringLiteral("Log in to record your screen, a window or a region \u2014 with "
                               "audio, camera and live captions.")};
    case MainSection::sop:
        return {RX::route, QStringLiteral("SOP"),
                QStringLiteral("Log in to create standard operating procedures and save them to "
                               "Orvelo.")};
    case MainSection::dailyReport:
        return {RX::clipboard, QStringLiteral("Report"),
                QStringLiteral("Log in to write your daily construction report \u2014 site "
                               "activities, crew and photos.")};
    case MainSection::drawings:
        return {RX::file, QStringLiteral("Drawings"),
                QStringLiteral("Log in to browse your project's current drawing set and keep it "
                               "available offline.")};
    case MainSection::settings:
        return {RX::settings3, QStringLiteral("Settings"),
                QStringLiteral("Log in to change your Orvelo Desktop settings.")};
    case MainSection::about:
        break;
    }
    return {RX::information, QStringLiteral("About"),
            QStringLiteral("Log in to use Orvelo Desktop.")};
}

FeaturePlaceholderView::FeaturePlaceholderView(MainSection section, AuthGate &gate, QWidget *parent)
    : QWidget(parent), m_section(section)
{
    setObjectName(QStringLiteral("featurePlaceholder"));
    const Content shown = content(section);

    auto *background = AccountViewKit::surface(this);
    auto *host = new QVBoxLayout(this);
    host->setContentsMargins(0, 0, 0, 0);
    host->addWidget(background);

    auto *layout = new QVBoxLayout(background);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    layout->addStretch(1);

    auto *glyph = new RXIcon(shown.glyph, 40, OV::inkFaint, background);
    glyph->setObjectName(QStringLiteral("placeholderGlyph"));
    layout->addWidget(glyph, 0, Qt::AlignHCenter);

    auto *title =
        new TokenLabel(shown.title, OV::ink, OrveloType::poppins(18, QFont::Bold), background);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    layout->addWidget(title, 0, Qt::AlignHCenter);

    auto *sentence = new TokenLabel(shown.sentence, OV::inkSoft,
                                    OrveloType::poppins(13, QFont::Normal), background);
    sentence->setObjectName(QStringLiteral("placeholderSentence"));
    sentence->setWordWrap(true);
    sentence->setAlignment(Qt::AlignHCenter);
    sentence->setMaximumWidth(380);
    // Centred by stretches, not by an alignment flag: an aligned item gets the height
    // of its preferred width, one line here, whatever width it ends up with.
    auto *sentenceRow = new QHBoxLayout;
    sentenceRow->addStretch(1);
    sentenceRow->addWidget(sentence, 100);
    sentenceRow->addStretch(1);
    layout->addLayout(sentenceRow);

    layout->addSpacing(4);
    auto *login =
        new OVButton(QStringLiteral("Log in"), {OVButtonKind::primary, false}, background);
    login->setObjectName(QStringLiteral("placeholderLogin"));
    layout->addWidget(login, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // Only the section is cleared: a message the gate holds shows again on the sign-in
    // screen.
    connect(login, &QAbstractButton::clicked, this,
            [&gate] { gate.setPlaceholderSection(std::nullopt); });
}
