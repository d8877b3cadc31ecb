#include "mainwindow/SOPCard.h"

#include "toursync/SopUploadProgress.h"
#include "ui/FontRegistrar.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

TourListEntry entryWith(std::optional<qint64> serverId, bool needsSync, bool checkPending)
{
    TourListEntry entry;
    entry.id = QStringLiteral("tour-1");
    entry.name = QStringLiteral("Approve an invoice");
    entry.odooTourId = serverId;
    entry.needsSync = needsSync;
    entry.personalDataCheckPending = checkPending;
    return entry;
}

// Sets the default locale for one test and puts the previous one back.
class ScopedLocale
{
public:
    explicit ScopedLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST(SOPCardBadgeTest, UploadBeatsSyncedBeatsPendingCheckBeatsNotSynced)
{
    const QString notSyncedHelp = QStringLiteral("Saved on this computer only \u2014 open it and "
                                                 "press \u201CSync to Orvelo\u201D to upload");
    const QString pendingText = QStringLiteral("Waiting for the personal-data check");
    const QString uploading = QStringLiteral("Uploading 3 of 12 screenshots");
    const struct
    {
        const char *name;
        std::optional<qint64> serverId;
        bool needsSync;
        bool checkPending;
        bool uploadRunning;
        QString text;
        SystemSymbol symbol;
        bool green;
    } rows[] = {
        {"never uploaded", std::nullopt, false, false, false, QStringLiteral("Not synced"),
         SystemSymbol::exclamationmarkCircleFill, false},
        {"synced", 7, false, false, false, QStringLiteral("Synced"),
         SystemSymbol::checkmarkCircleFill, true},
        {"edited since its upload", 7, true, false, false, QStringLiteral("Not synced"),
         SystemSymbol::exclamationmarkCircleFill, false},
        {"edited, check pending", 7, true, true, false, pendingText,
         SystemSymbol::eyeSlashCircleFill, false},
        {"never uploaded, check pending", std::nullopt, false, true, false, pendingText,
         SystemSymbol::eyeSlashCircleFill, false},
        {"synced wins over a pending check", 7, false, true, false, QStringLiteral("Synced"),
         SystemSymbol::checkmarkCircleFill, true},
        {"synced and uploading", 7, false, false, true, uploading, SystemSymbol::arrowUpCircleFill,
         true},
        {"not synced and uploading", std::nullopt, false, false, true, uploading,
         SystemSymbol::arrowUpCircleFill, false},
        {"check pending and uploading", 7, true, true, true, uploading,
         SystemSymbol::arrowUpCircleFill, false},
    };
    SopUploadProgress progress;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const TourListEntry entry = entryWith(row.serverId, row.needsSync, row.checkPending);
        progress.set(entry.id, 3, row.uploadRunning ? std::optional<int>(12) : std::nullopt);
        const SOPSyncBadge badge = SOPCard::syncBadge(entry, &progress);
        EXPECT_EQ(badge.text, row.text);
        EXPECT_EQ(badge.symbol, row.symbol);
        EXPECT_EQ(badge.synced, row.green);
        if (row.uploadRunning) {
            EXPECT_EQ(badge.help, QStringLiteral("Uploading to Orvelo"));
        } else if (row.text == QStringLiteral("Not synced")) {
            EXPECT_EQ(badge.help, notSyncedHelp);
        }
    }
}

TEST(SOPCardBadgeTest, OnlyTheEntrysOwnUploadCountsAndClearingEndsIt)
{
    SopUploadProgress progress;
    const TourListEntry entry = entryWith(7, false, false);
    EXPECT_EQ(SOPCard::syncBadge(entry, nullptr).text, QStringLiteral("Synced"));

    progress.set(QStringLiteral("another tour"), 1, 4);
    EXPECT_EQ(SOPCard::syncBadge(entry, &progress).text, QStringLiteral("Synced"));

    progress.set(entry.id, 1, 4);
    EXPECT_EQ(SOPCard::syncBadge(entry, &progress).text,
              QStringLiteral("Uploading 1 of 4 screenshots"));
    progress.set(entry.id, 0, std::nullopt);
    const SOPSyncBadge done = SOPCard::syncBadge(entry, &progress);
    EXPECT_EQ(done.text, QStringLiteral("Synced"));
    EXPECT_EQ(done.help, QStringLiteral("Uploaded to Orvelo"));
}

TEST(SOPCardRulesTest, ServerCopyIsOfferedOnlyWhenAllFourHold)
{
    const struct
    {
        const char *name;
        bool signedIn;
        std::optional<qint64> serverId;
        bool serverAllows;
        bool offered;
    } rows[] = {
        {"all hold", true, 42, true, true},
        {"signed out", false, 42, true, false},
        {"never uploaded", true, std::nullopt, true, false},
        {"server refuses", true, 42, false, false},
        {"none hold", false, std::nullopt, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TourListEntry entry = entryWith(row.serverId, false, false);
        entry.canDeleteOnServer = row.serverAllows;
        EXPECT_EQ(SOPCard::canDeleteRemote(entry, row.signedIn), row.offered);
    }
}

TEST(SOPCardRulesTest, SubtitleIsTheSummaryElseTheAbbreviatedDateAndShortTime)
{
    const ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    TourListEntry entry = entryWith(std::nullopt, false, false);
    entry.lastModifiedAt = QDateTime(QDate(2026, 12, 15), QTime(9, 33));

    entry.summary = QStringLiteral("Month-end close");
    EXPECT_EQ(SOPCard::subtitle(entry), QStringLiteral("Month-end close"));
    // Shown as written: a summary of spaces is still a summary.
    entry.summary = QStringLiteral("  ");
    EXPECT_EQ(SOPCard::subtitle(entry), QStringLiteral("  "));

    entry.summary.clear();
    EXPECT_EQ(SOPCard::subtitle(entry), QStringLiteral("Dec 15, 2026 at ") +
                                            QLocale().toString(QTime(9, 33), QLocale::ShortFormat));
    EXPECT_TRUE(SOPCard::subtitle(entry).startsWith(QStringLiteral("Dec 15, 2026 at 9:33")));

    // Stored in UTC, shown in local time.
    entry.lastModifiedAt = QDateTime(QDate(2026, 12, 15), QTime(9, 33)).toUTC();
    EXPECT_TRUE(SOPCard::subtitle(entry).startsWith(QStringLiteral("Dec 15, 2026 at 9:33")));
}

TEST(SOPCardRulesTest, StepsReadStepsForEveryCount)
{
    EXPECT_EQ(SOPCard::stepsText(0), QStringLiteral("0 steps"));
    EXPECT_EQ(SOPCard::stepsText(1), QStringLiteral("1 step"));
    EXPECT_EQ(SOPCard::stepsText(12), QStringLiteral("12 steps"));
}

TEST(SOPCardRulesTest, ToolTipOpensOrSelectsByMode)
{
    const TourListEntry entry = entryWith(std::nullopt, false, false);
    const struct
    {
        bool selectionMode;
        bool isSelected;
        QString tip;
    } rows[] = {
        {false, false, QStringLiteral("Open \u201CApprove an invoice\u201D")},
        {false, true, QStringLiteral("Open \u201CApprove an invoice\u201D")},
        {true, false, QStringLiteral("Select \u201CApprove an invoice\u201D")},
        {true, true, QStringLiteral("Deselect \u201CApprove an invoice\u201D")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tip.toStdString());
        EXPECT_EQ(SOPCard::toolTip(entry, row.selectionMode, row.isSelected), row.tip);
    }
}

TEST(SOPCardRulesTest, HoverButtonsReadEditRevealDeleteAndShowOnlyWhenHoveredOutsideSelection)
{
    FontRegistrar::registerAll();
    QStringList helps;
    for (const SOPCard::ButtonInfo &info : SOPCard::buttons())
        helps << info.help;
    EXPECT_EQ(helps,
              (QStringList{QStringLiteral("Edit SOP"), QStringLiteral("Reveal in file manager"),
                           QStringLiteral("Delete SOP")}));

    const QRectF card(10, 20, 240, SOPCard::height());
    const QPointF onDelete = SOPCard::buttonRect(card, SOPCard::Button::remove).center();
    // Right-aligned, 6 from the edges, left to right.
    EXPECT_EQ(SOPCard::buttonRect(card, SOPCard::Button::remove).topRight(),
              QPointF(card.right() - 6, card.top() + 6));
    EXPECT_LT(SOPCard::buttonRect(card, SOPCard::Button::edit).right(),
              SOPCard::buttonRect(card, SOPCard::Button::reveal).left());

    SOPCard::Look look;
    EXPECT_EQ(SOPCard::buttonAt(card, onDelete, look), std::nullopt) << "not hovered";
    look.hovered = true;
    EXPECT_EQ(SOPCard::buttonAt(card, onDelete, look), SOPCard::Button::remove);
    look.selectionMode = true;
    EXPECT_EQ(SOPCard::buttonAt(card, onDelete, look), std::nullopt) << "selection mode";
}
