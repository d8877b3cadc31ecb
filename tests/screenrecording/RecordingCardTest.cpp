#include "screenrecording/RecordingCard.h"

#include "history/ThumbnailTile.h"
#include "support/Utf8.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include <QAbstractButton>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

namespace {

class RecordingCardTest : public ::testing::Test
{
protected:
    RecordingCardTest() { FontRegistrar::registerAll(); }

    RecordingHistoryEntry entryFor(const QString &name, const QString &type, double duration)
    {
        RecordingHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.name = name;
        entry.mediaType = type;
        entry.mediaPath = dir.filePath(name + u'.' + type);
        entry.thumbnailPath = dir.filePath(name + s(".jpg"));
        entry.timestamp = QDateTime::currentDateTime();
        entry.duration = duration;
        entry.previewVersion = QUuid::createUuid();
        return entry;
    }

    // A card whose actions record their names; `trimmable` gives it a trim action.
    std::unique_ptr<RecordingCard> makeCard(const RecordingHistoryEntry &entry, bool trimmable)
    {
        RecordingCard::Actions actions;
        actions.onPlay = [this] { calls << s("play"); };
        actions.onReveal = [this] { calls << s("reveal"); };
        if (trimmable)
            actions.onTrim = [this] { calls << s("trim"); };
        actions.onDelete = [this] { calls << s("delete"); };
        auto card = std::make_unique<RecordingCard>(entry, GalleryDateBucket::today, actions);
        card->resize(240, card->heightForWidth(240));
        card->setDragRunner([this](QMimeData *data, const QImage &preview) {
            dragFormats.append(data->formats());
            dragged.append(data->urls());
            previews.append(preview.size());
            delete data;
        });
        card->show();
        return card;
    }

    static QStringList tooltips(const QList<QAbstractButton *> &chips)
    {
        QStringList tips;
        for (const QAbstractButton *chip : chips)
            tips << chip->toolTip();
        return tips;
    }

    // The menu's texts ("-" for a separator); triggers every item in order.
    static QStringList runMenu(RecordingCard &card)
    {
        std::unique_ptr<QMenu> menu(card.makeContextMenu(nullptr));
        QStringList texts;
        for (QAction *action : menu->actions()) {
            texts << (action->isSeparator() ? s("-") : action->text());
            if (!action->isSeparator())
                action->trigger();
        }
        return texts;
    }

    // Press on `widget` and move far enough to start a drag.
    static void dragFrom(QWidget *widget)
    {
        const QPoint start = widget->rect().center();
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(30, 30)),
                         QPointF(widget->mapToGlobal(start + QPoint(30, 30))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 30));
    }

    // A click on the caption, away from the play button, chips and handle.
    static void clickCaption(RecordingCard &card)
    {
        QTest::mouseClick(&card, Qt::LeftButton, Qt::NoModifier, QPoint(20, card.height() - 10));
    }

    QTemporaryDir dir;
    QStringList calls;
    QList<QStringList> dragFormats;
    QList<QList<QUrl>> dragged;
    QList<QSize> previews;
};

} // namespace

TEST_F(RecordingCardTest, TitleIsTheKindWordOfDatedNamesAndTheNameOtherwise)
{
    const struct
    {
        const char *name;
        const char *title;
    } rows[] = {
        {"Recording-2025-03-04 10.11.12", "Recording"},
        // The store's name for a second recording of the same second.
        {"Recording-2025-03-04 10.11.12 2", "Recording"},
        {"Screen Recording 2025-03-04 at 10.11.12", "Screen Recording"},
        {"Holiday clip", "Holiday clip"},
        {"recording-2025-03-04 10.11.12", "recording-2025-03-04 10.11.12"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto card = makeCard(entryFor(s(row.name), s("mp4"), 3), true);
        EXPECT_EQ(card->title(), s(row.title));
        EXPECT_EQ(card->titleLine()->toolTip(), s(row.name)) << "the full name on hover";
        EXPECT_EQ(card->timeText(),
                  GalleryDateBuckets::timeLabel(GalleryDateBucket::today, card->entry().timestamp));
    }
}

TEST_F(RecordingCardTest, WhatEachKindOfRecordingOffers)
{
    // Only cards given a trim action trim; a click trims them and plays the others.
    const struct
    {
        const char *type;
        double duration;
        bool trimmable;
        const char *durationText; // "" for no pill
        const char *typeText;
        QStringList chips;
        QStringList menu;
        QStringList clickCalls;
    } rows[] = {
        {"mp4",
         61.4,
         true,
         "1:01",
         "MP4",
         {s("Trim"), s("Reveal in file manager"), s("Delete")},
         {s("Trim\u2026"), s("Play"), s("Reveal in file manager"), s("-"), s("Delete")},
         {s("trim")}},
        {"gif",
         0,
         false,
         "",
         "GIF",
         {s("Reveal in file manager"), s("Delete")},
         {s("Play"), s("Reveal in file manager"), s("-"), s("Delete")},
         {s("play")}},
        {"mov",
         1.5,
         false,
         "0:02",
         "MOV",
         {s("Reveal in file manager"), s("Delete")},
         {s("Play"), s("Reveal in file manager"), s("-"), s("Delete")},
         {s("play")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.type);
        auto card = makeCard(
            entryFor(s("Recording-2025-03-04 10.11.12"), s(row.type), row.duration), row.trimmable);
        EXPECT_EQ(card->durationPill() != nullptr, row.duration > 0);
        EXPECT_EQ(card->durationText(), s(row.durationText));
        EXPECT_EQ(card->typeText(), s(row.typeText));
        EXPECT_EQ(card->canTrim(), row.trimmable);

        clickCaption(*card);
        EXPECT_EQ(calls, row.clickCalls);
        calls.clear();
        // The play button plays, whatever a click on the card does.
        QTest::mouseClick(card->playButton(), Qt::LeftButton);
        EXPECT_EQ(calls, QStringList{s("play")});
        EXPECT_EQ(card->playButton()->toolTip(), s("Play"));
        calls.clear();

        card->setHovered(true);
        EXPECT_EQ(tooltips(card->chips()), row.chips);
        QStringList chipCalls;
        for (QAbstractButton *chip : card->chips())
            QTest::mouseClick(chip, Qt::LeftButton);
        chipCalls = calls;
        calls.clear();
        QStringList expectedChipCalls = row.trimmable ? QStringList{s("trim")} : QStringList{};
        expectedChipCalls << s("reveal") << s("delete");
        EXPECT_EQ(chipCalls, expectedChipCalls);

        EXPECT_EQ(runMenu(*card), row.menu);
        QStringList expectedMenuCalls = row.trimmable ? QStringList{s("trim")} : QStringList{};
        expectedMenuCalls << s("play") << s("reveal") << s("delete");
        EXPECT_EQ(calls, expectedMenuCalls);
        calls.clear();
    }
}

TEST_F(RecordingCardTest, BadgeTellsTrimmedFromUntrimmed)
{
    RecordingHistoryEntry entry = entryFor(s("Recording-2025-03-04 10.11.12"), s("mp4"), 4);
    auto fresh = makeCard(entry, true);
    EXPECT_EQ(fresh->badgeGlyph(), s("\u25CF"));
    EXPECT_EQ(fresh->badgeColor(), OV::orange.resolved(fresh.get()));
    entry.isTrimmed = true;
    auto trimmed = makeCard(entry, true);
    EXPECT_EQ(trimmed->badgeGlyph(), s("\u2702"));
    EXPECT_EQ(trimmed->badgeColor(), OV::sky.resolved(trimmed.get()));
}

TEST_F(RecordingCardTest, HoverShowsChipsAndTheHandleInPlaceOfTheType)
{
    auto card = makeCard(entryFor(s("Recording-2025-03-04 10.11.12"), s("mp4"), 4), true);
    EXPECT_EQ(card->borderColor(), OV::lineSoft.resolved(card.get()));
    for (QAbstractButton *chip : card->chips())
        EXPECT_FALSE(chip->isVisible());
    EXPECT_FALSE(card->dragHandle()->isVisible());
    EXPECT_TRUE(card->typePill()->isVisible());
    EXPECT_TRUE(card->durationPill()->isVisible());
    // Until a thumbnail is there, the tile shows the play glyph.
    EXPECT_TRUE(card->tile()->placeholder()->isVisible());

    card->setHovered(true);
    EXPECT_EQ(card->borderColor(), OV::sky.resolved(card.get()));
    for (QAbstractButton *chip : card->chips())
        EXPECT_TRUE(chip->isVisible());
    EXPECT_TRUE(card->dragHandle()->isVisible());
    EXPECT_EQ(card->dragHandle()->toolTip(), s("Drag out\u2026"));
    EXPECT_FALSE(card->typePill()->isVisible());
    EXPECT_TRUE(card->durationPill()->isVisible());
    // Chips at the top right, the handle at the bottom right, the play button centred.
    EXPECT_GT(card->chips().last()->mapTo(card.get(), QPoint()).x(), card->width() / 2);
    EXPECT_LT(card->chips().first()->mapTo(card.get(), QPoint()).y(), card->tile()->height() / 2);
    EXPECT_GT(card->dragHandle()->mapTo(card.get(), QPoint()).y(), card->tile()->height() / 2);
    const QPoint playCentre = card->playButton()->geometry().center();
    EXPECT_LE(std::abs(playCentre.x() - card->width() / 2), 1);
    EXPECT_LE(std::abs(playCentre.y() - card->tile()->height() / 2), 1);

    card->setHovered(false);
    EXPECT_FALSE(card->dragHandle()->isVisible());
    EXPECT_TRUE(card->typePill()->isVisible());
}

TEST_F(RecordingCardTest, TheHandleDragsOutTheFileByItsURLOnly)
{
    const RecordingHistoryEntry entry = entryFor(s("Recording-2025-03-04 10.11.12"), s("mp4"), 4);
    QFile media(entry.mediaPath);
    ASSERT_TRUE(media.open(QIODevice::WriteOnly));
    media.write(QByteArray(4096, 'x'));
    media.close();
    QImage thumbnail(256, 160, QImage::Format_RGB32);
    thumbnail.fill(Qt::darkMagenta);
    ASSERT_TRUE(thumbnail.save(entry.thumbnailPath, "JPEG"));

    auto card = makeCard(entry, true);
    card->setHovered(true);
    dragFrom(card->tile());
    EXPECT_TRUE(dragged.isEmpty()) << "the card itself starts no drag";
    dragFrom(card->dragHandle());
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragFormats[0], QStringList{s("text/uri-list")})
        << "no bytes of the file, only its URL";
    EXPECT_EQ(dragged[0], QList<QUrl>{QUrl::fromLocalFile(entry.mediaPath)});
    EXPECT_EQ(previews[0], QSize(150, 94));
    EXPECT_TRUE(calls.isEmpty()) << "dragging is not clicking";

    // A recording that is gone offers nothing; its missing thumbnail gives the chip.
    QFile::remove(entry.mediaPath);
    QFile::remove(entry.thumbnailPath);
    dragFrom(card->dragHandle());
    ASSERT_EQ(dragged.size(), 2);
    EXPECT_TRUE(dragged[1].isEmpty());
    EXPECT_EQ(previews[1], QSize(25, 25));
}
