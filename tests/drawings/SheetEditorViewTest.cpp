// The sheet window's pieces that need no model: how a held change is worded and which
// answers it offers, the offline banner's sentence, and the footer over given states.

#include "drawings/viewer/DrawingEditorFooter.h"
#include "drawings/viewer/MarkupDecisionText.h"
#include "drawings/viewer/OfflineCopyBanner.h"
#include "support/Utf8.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"
#include "ui/OVButton.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

std::string str(const QString &text)
{
    return text.toStdString();
}

using Choices = QList<std::pair<MarkupDecision, QString>>;

MarkupOp op(qint64 seq, MarkupOpKind kind, MarkupOpState state,
            std::optional<MarkupServerInfo> server = std::nullopt,
            std::optional<QString> lastError = std::nullopt)
{
    MarkupOp op;
    op.seq = seq;
    op.sheetRevisionId = 40;
    op.uuid = s("uuid-%1").arg(seq);
    op.kind = kind;
    op.state = state;
    op.server = std::move(server);
    op.lastError = std::move(lastError);
    return op;
}

MarkupServerInfo answer(std::optional<qint64> currentRevision = std::nullopt,
                        std::optional<QString> status = std::nullopt,
                        std::optional<QString> message = std::nullopt)
{
    MarkupServerInfo info;
    info.currentSheetRevisionId = currentRevision;
    info.status = std::move(status);
    info.message = std::move(message);
    return info;
}

std::vector<std::string> labels(const Choices &choices)
{
    std::vector<std::string> out;
    for (const auto &[decision, label] : choices)
        out.push_back(str(rawValue(decision) + s("=") + label));
    return out;
}

} // namespace

TEST(MarkupDecisionText, WordsEachHeldChangeByTheFirstRuleThatFits)
{
    using K = MarkupOpKind;
    using S = MarkupOpState;
    using D = MarkupDecision;
    const QString together = s("Choose which version to keep. Nothing is lost until you choose.");
    const QString refused = s("The server refused this change.");
    const struct
    {
        const char *name;
        MarkupOp op;
        QString title;
        QString body;
        Choices choices;
    } cases[] = {
        {"comment in conflict, nothing said",
         op(1, K::Comment, S::Conflict),
         s("Comment: not added"),
         s("The server refused this comment."),
         {{D::Dismiss, s("Discard")}}},
        {"comment superseded with a current revision",
         op(2, K::Comment, S::Superseded, answer(41, std::nullopt, s("Comments are closed."))),
         s("Comment: not added"),
         s("Comments are closed."),
         {{D::Dismiss, s("Discard")}}},
        {"delete in conflict",
         op(3, K::Delete, S::Conflict, answer()),
         s("Deleted markup: someone else changed it too"),
         together,
         {{D::KeepMine, s("Delete anyway")}, {D::KeepServer, s("Keep theirs")}}},
        {"update in conflict",
         op(4, K::Update, S::Conflict),
         s("Changed markup: someone else changed it too"),
         together,
         {{D::KeepMine, s("Keep mine")},
          {D::KeepServer, s("Keep theirs")},
          {D::KeepBoth, s("Keep both")}}},
        {"superseded, a current revision named",
         op(5, K::Create, S::Superseded, answer(41)),
         s("New markup: this sheet has a newer revision"),
         s("Move it to the current revision, or keep it on this computer for now."),
         {{D::Retarget, s("Move to current revision")}, {D::Dismiss, s("Discard")}}},
        {"superseded, the answer names no revision",
         op(6, K::Update, S::Superseded, answer(std::nullopt, s("voided"))),
         s("Changed markup: this revision was voided"),
         s("There is no current revision to move it to. It stays on this computer until you "
           "discard it."),
         {{D::Dismiss, s("Discard")}}},
        {"superseded without an answer",
         op(7, K::Delete, S::Superseded),
         s("Deleted markup: this revision was voided"),
         s("There is no current revision to move it to. It stays on this computer until you "
           "discard it."),
         {{D::Dismiss, s("Discard")}}},
        {"rejected delete, status gone",
         op(8, K::Delete, S::Rejected, answer(std::nullopt, s("gone"))),
         s("Deleted markup: deleted by someone else"),
         refused,
         {{D::Dismiss, s("Dismiss")}}},
        {"rejected delete, status Gone is any other word",
         op(9, K::Delete, S::Rejected, answer(std::nullopt, s("Gone"))),
         s("Deleted markup: not saved"),
         refused,
         {{D::Dismiss, s("Dismiss")}}},
        {"rejected update gone: the answer's message wins over the last error",
         op(10, K::Update, S::Rejected, answer(std::nullopt, s("gone"), s("It was removed.")),
            s("HTTP 410")),
         s("Changed markup: deleted by someone else"),
         s("It was removed."),
         {{D::SaveAsCopy, s("Save as my own copy")}, {D::Dismiss, s("Discard")}}},
        {"rejected create: an answer without message falls to the last error",
         op(11, K::Create, S::Rejected, answer(std::nullopt, s("invalid")), s("Shape too large.")),
         s("New markup: not saved"),
         s("Shape too large."),
         {{D::SaveAsCopy, s("Save as my own copy")}, {D::Dismiss, s("Discard")}}},
        {"rejected create, nothing said at all",
         op(12, K::Create, S::Rejected),
         s("New markup: not saved"),
         refused,
         {{D::SaveAsCopy, s("Save as my own copy")}, {D::Dismiss, s("Discard")}}},
        {"another account's comment",
         [] {
             MarkupOp made =
                 op(14, K::Comment, S::Pending, answer(std::nullopt, s("another_user")));
             made.user = s("Ana Site");
             return made;
         }(),
         s("Comment: made by another account"),
         s("This change was made while Ana Site was signed in. It is sent when that account "
           "signs in again, unless you send it as yours."),
         {{D::KeepMine, s("Send as mine")}, {D::Dismiss, s("Discard")}}},
        {"another account's update, the account not known",
         op(15, K::Update, S::Pending, answer(std::nullopt, s("another_user"))),
         s("Changed markup: made by another account"),
         s("This change was made under another account. It is sent when that account signs "
           "in again, unless you send it as yours."),
         {{D::KeepMine, s("Send as mine")}, {D::Dismiss, s("Discard")}}},
        {"a state that is not held counts as refused",
         op(13, K::Update, S::Pending),
         s("Changed markup: not saved"),
         refused,
         {{D::SaveAsCopy, s("Save as my own copy")}, {D::Dismiss, s("Discard")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MarkupDecisionWording wording = MarkupDecisionText::describe(c.op);
        EXPECT_EQ(str(wording.title), str(c.title));
        EXPECT_EQ(str(wording.body), str(c.body));
        EXPECT_EQ(labels(wording.choices), labels(c.choices));
    }
}

TEST(OfflineCopyBanner, SentenceDatesTheCopyInTheLocalesMediumDateAndShortTime)
{
    // Local time, so the expected clock reading holds in any time zone.
    const QDateTime asOf(QDate(2026, 12, 18), QTime(14, 5));
    const QString tail = s(". Your markups are kept on this computer and sent when you're back "
                           "online. It may not be the latest revision.");
    const struct
    {
        QLocale locale;
        QString format;
        QString when;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), s("MMM d, yyyy"),
         s("Dec 18, 2026 2:05 PM")},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), s("d MMM yyyy"),
         s("18 Dec 2026 14:05")},
        {QLocale(QLocale::German, QLocale::Germany), s("d. MMM yyyy"), s("18. Dez. 2026 14:05")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(str(c.locale.name()));
        EXPECT_EQ(str(OfflineCopyBanner::mediumDateFormat(c.locale)), str(c.format));
        EXPECT_EQ(str(OfflineCopyBanner::text(s("C"), asOf, c.locale)),
                  str(s("Offline copy \u2014 rev C as of ") + c.when + tail));
    }

    // A copy dated in another zone is read on this computer's clock.
    const QDateTime elsewhere = asOf.toOffsetFromUtc(asOf.offsetFromUtc() + 5 * 3600);
    ASSERT_NE(elsewhere.time(), asOf.time());
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_EQ(str(OfflineCopyBanner::text(s("C"), elsewhere, british)),
              str(OfflineCopyBanner::text(s("C"), asOf, british)));
}

TEST(OfflineCopyBanner, MediumDateKeepsDayMonthAndYearWithoutTheWeekday)
{
    const QDate day(2026, 12, 18);
    for (const QLocale &locale :
         {QLocale(QLocale::French, QLocale::France), QLocale(QLocale::Japanese, QLocale::Japan),
          QLocale(QLocale::Spanish, QLocale::Spain), QLocale(QLocale::Dutch, QLocale::Netherlands),
          QLocale(QLocale::Polish, QLocale::Poland), QLocale::c()}) {
        SCOPED_TRACE(str(locale.name()));
        const QString format = OfflineCopyBanner::mediumDateFormat(locale);
        EXPECT_FALSE(format.contains(s("ddd"))) << str(format);
        const QString shown = locale.toString(day, format);
        EXPECT_TRUE(shown.contains(s("18"))) << str(shown);
        EXPECT_TRUE(shown.contains(s("2026"))) << str(shown);
        EXPECT_FALSE(shown.contains(locale.dayName(5, QLocale::LongFormat))) << str(shown);
    }
}

namespace {

// Lays `widget` out at `width` and its height for that width, as a window would, without
// putting anything on the shared test display.
void layOut(QWidget &widget, int width)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.setVisible(true);
    for (int pass = 0; pass < 3; ++pass) {
        widget.resize(width, widget.hasHeightForWidth() ? widget.heightForWidth(width)
                                                        : widget.sizeHint().height());
        QCoreApplication::sendPostedEvents();
        widget.layout()->activate();
    }
}

class DrawingEditorFooterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    DrawingEditorFooterTest() { footer.setAttribute(Qt::WA_DontShowOnScreen); }

    DrawingEditorFooter::State readyWith(QList<MarkupOp> decisions, qint64 waiting = 0)
    {
        DrawingEditorFooter::State state;
        state.ready = true;
        state.decisions = std::move(decisions);
        state.waiting = waiting;
        return state;
    }
    template <typename T> T *part(const char *name) { return footer.findChild<T *>(s(name)); }
    bool shown(const QWidget *widget) const { return widget && widget->isVisibleTo(&footer); }
    QWidget *row(qint64 seq) { return footer.findChild<QWidget *>(s("decision-%1").arg(seq)); }

    DrawingEditorFooter footer;
};

} // namespace

TEST_F(DrawingEditorFooterTest, ShowsOnlyWhenReadyAndSomethingIsWorthSaying)
{
    const QList<MarkupOp> held{op(1, MarkupOpKind::Update, MarkupOpState::Conflict)};
    const struct
    {
        const char *name;
        DrawingEditorFooter::State state;
        bool visible;
        QString status;
        bool problemShown;
    } cases[] = {
        {"ready, changes waiting",
         {true, {}, 3, false, std::nullopt},
         true,
         s("3 markup changes kept on this computer until Orvelo has them"),
         false},
        {"not ready, changes waiting", {false, {}, 3, false, std::nullopt}, false, {}, false},
        {"ready, nothing to say", {true, {}, 0, false, std::nullopt}, false, {}, false},
        {"ready, a problem only",
         {true, {}, 0, false, s("Sign in to keep markups.")},
         true,
         s("All markups are saved on Orvelo"),
         true},
        {"ready, a held change only",
         {true, held, 0, false, std::nullopt},
         true,
         s("All markups are saved on Orvelo"),
         false},
        {"not ready, a held change and a problem",
         {false, held, 0, false, s("Problem")},
         false,
         {},
         false},
        {"ready, one change waiting while syncing",
         {true, {}, 1, true, std::nullopt},
         true,
         s("1 markup change kept on this computer until Orvelo has them"),
         false},
    };
    // One footer through every state: each must undo what the one before showed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        footer.show(c.state);
        ASSERT_EQ(!footer.isHidden(), c.visible);
        if (!c.visible)
            continue;
        EXPECT_EQ(str(part<QLabel>("footerStatus")->text()), str(c.status));
        EXPECT_EQ(shown(part<QLabel>("footerProblem")), c.problemShown);
        if (c.problemShown) {
            EXPECT_EQ(part<QLabel>("footerProblem")->text(), *c.state.problem);
        }
        EXPECT_EQ(shown(part<QScrollArea>("decisionList")), !c.state.decisions.isEmpty());
    }
}

TEST_F(DrawingEditorFooterTest, MoveAllOnlyForTwoOrMoreChangesNamingACurrentRevision)
{
    using K = MarkupOpKind;
    using S = MarkupOpState;
    const struct
    {
        const char *name;
        QList<MarkupOp> decisions;
        int movable;
    } cases[] = {
        {"one superseded with a current revision",
         {op(1, K::Create, S::Superseded, answer(41))},
         0},
        {"two superseded, one names a revision",
         {op(1, K::Create, S::Superseded, answer(41)), op(2, K::Update, S::Superseded, answer())},
         0},
        {"two superseded, one without an answer",
         {op(1, K::Create, S::Superseded, answer(41)), op(2, K::Update, S::Superseded)},
         0},
        {"conflicts naming a revision are not superseded",
         {op(1, K::Create, S::Conflict, answer(41)), op(2, K::Update, S::Rejected, answer(41))},
         0},
        {"two superseded naming revisions",
         {op(1, K::Create, S::Superseded, answer(41)), op(2, K::Delete, S::Superseded, answer(42))},
         2},
        {"three among other held changes",
         {op(1, K::Create, S::Superseded, answer(41)), op(2, K::Update, S::Conflict),
          op(3, K::Update, S::Superseded, answer(41)),
          op(4, K::Comment, S::Superseded, answer(41))},
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        footer.show(readyWith(c.decisions));
        auto *moveAll = part<OVButton>("moveAllButton");
        ASSERT_TRUE(moveAll);
        EXPECT_EQ(shown(moveAll), c.movable >= 2);
        if (c.movable >= 2) {
            EXPECT_EQ(str(moveAll->text()),
                      str(s("Move all %1 to the current revision").arg(c.movable)));
            EXPECT_EQ(moveAll->buttonStyle().kind, OVButtonKind::primary);
        }
    }
}

TEST_F(DrawingEditorFooterTest, SendingIsDisabledWhileMoveAllStaysPressable)
{
    const QList<MarkupOp> movable{
        op(1, MarkupOpKind::Create, MarkupOpState::Superseded, answer(41)),
        op(2, MarkupOpKind::Update, MarkupOpState::Superseded, answer(41))};
    QSignalSpy sends(&footer, &DrawingEditorFooter::sendNowClicked);
    QSignalSpy moves(&footer, &DrawingEditorFooter::moveAllClicked);
    auto *send = part<OVButton>("sendNowButton");
    auto *moveAll = part<OVButton>("moveAllButton");

    DrawingEditorFooter::State state = readyWith(movable, 2);
    state.syncing = true;
    footer.show(state);
    EXPECT_EQ(str(send->text()), str(s("Sending\u2026")));
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->buttonStyle().kind, OVButtonKind::normal);
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(sends.count(), 0);
    ASSERT_TRUE(moveAll->isEnabled());
    QTest::mouseClick(moveAll, Qt::LeftButton);
    EXPECT_EQ(moves.count(), 1);

    state.syncing = false;
    footer.show(state);
    EXPECT_EQ(str(send->text()), str(s("Send now")));
    ASSERT_TRUE(send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(sends.count(), 1);
}

TEST_F(DrawingEditorFooterTest, EachRowsButtonsReportTheirOpAndDecision)
{
    footer.show(readyWith({op(7, MarkupOpKind::Update, MarkupOpState::Conflict),
                           op(9, MarkupOpKind::Create, MarkupOpState::Superseded, answer(41))}));
    ASSERT_TRUE(row(7) && row(9));

    // Buttons in the wording's order; only Discard-like answers are plain.
    const auto buttonsOf = [](QWidget *row) {
        std::vector<std::string> out;
        for (auto *button : row->findChildren<OVButton *>()) {
            out.push_back(
                str(button->objectName() + s("=") + button->text() +
                    (button->buttonStyle().kind == OVButtonKind::primary ? s(" primary")
                                                                         : s(" normal"))));
            EXPECT_TRUE(button->buttonStyle().small);
        }
        return out;
    };
    EXPECT_EQ(buttonsOf(row(7)), (std::vector<std::string>{"keepMine=Keep mine primary",
                                                           "keepServer=Keep theirs primary",
                                                           "keepBoth=Keep both primary"}));
    EXPECT_EQ(buttonsOf(row(9)),
              (std::vector<std::string>{"retarget=Move to current revision primary",
                                        "dismiss=Discard normal"}));

    // The model answers a choice at once with new state; the clicked row goes meanwhile.
    std::vector<std::pair<qint64, MarkupDecision>> chosen;
    QObject::connect(&footer, &DrawingEditorFooter::decisionChosen, &footer,
                     [&](qint64 seq, MarkupDecision decision) {
                         chosen.emplace_back(seq, decision);
                         footer.show(readyWith(
                             {op(9, MarkupOpKind::Create, MarkupOpState::Superseded, answer(41))}));
                     });
    QTest::mouseClick(row(7)->findChild<OVButton *>(s("keepServer")), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].first, 7);
    EXPECT_EQ(chosen[0].second, MarkupDecision::KeepServer);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(row(7));

    QTest::mouseClick(row(9)->findChild<OVButton *>(s("dismiss")), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1].first, 9);
    EXPECT_EQ(chosen[1].second, MarkupDecision::Dismiss);
}

TEST_F(DrawingEditorFooterTest, DecisionListGrowsWithItsRowsUpTo220)
{
    auto *list = part<QScrollArea>("decisionList");
    footer.show(readyWith({op(1, MarkupOpKind::Update, MarkupOpState::Conflict)}));
    layOut(footer, 560);
    const int oneRow = list->sizeHint().height();
    EXPECT_GT(oneRow, 40);
    EXPECT_LT(oneRow, 220);

    QList<MarkupOp> many;
    for (qint64 seq = 1; seq <= 12; ++seq)
        many.append(op(seq, MarkupOpKind::Update, MarkupOpState::Conflict));
    footer.show(readyWith(many));
    layOut(footer, 560);
    EXPECT_EQ(list->sizeHint().height(), 220);
    EXPECT_LE(list->height(), 220);
    EXPECT_GT(list->widget()->sizeHint().height(), 220);
}

TEST_F(DrawingEditorFooterTest, ScreenshotOfBannerAndFooterWithTwoDecisions)
{
    QWidget page;
    auto *stack = new QVBoxLayout(&page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *banner =
        new OfflineCopyBanner(s("C"), QDateTime(QDate(2026, 12, 18), QTime(14, 5)), &page);
    auto *shownFooter = new DrawingEditorFooter(&page);
    stack->addWidget(banner);
    stack->addWidget(shownFooter);
    DrawingEditorFooter::State state = readyWith(
        {op(3, MarkupOpKind::Update, MarkupOpState::Conflict),
         op(4, MarkupOpKind::Delete, MarkupOpState::Rejected, answer(std::nullopt, s("gone")))},
        2);
    shownFooter->show(state);
    layOut(page, 1180);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage shot = page.grab().toImage();
    ASSERT_TRUE(shot.save(dir.filePath(s("sheet-footer.png"))));
    ASSERT_FALSE(shot.isNull());

    // The banner is amber behind white text, and both rows show in full.
    const QColor amber = OV::amber.resolved(&page);
    const QImage bannerPart = shot.copy(banner->geometry());
    int amberPixels = 0;
    int whitePixels = 0;
    for (int y = 0; y < bannerPart.height(); ++y) {
        for (int x = 0; x < bannerPart.width(); ++x) {
            const QColor c = bannerPart.pixelColor(x, y);
            amberPixels += c == amber;
            whitePixels += c == QColor(Qt::white);
        }
    }
    EXPECT_GT(amberPixels, bannerPart.width() * bannerPart.height() / 2);
    EXPECT_GT(whitePixels, 50);
    auto *list = shownFooter->findChild<QScrollArea *>(s("decisionList"));
    EXPECT_GE(list->viewport()->height(),
              list->widget()->heightForWidth(list->viewport()->width()));
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(shot.height(), banner->height() + shownFooter->height());
}
