#include "composer/SopInfoPanel.h"

#include "api/OdooAPIClient.h"
#include "composer/ComposerSession.h"
#include "composer/RenderedRichText.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/SettingsHome.h"
#include "support/Utf8.h"
#include "tours/TourLocalStore.h"
#include "ui/FocusableTextEdit.h"
#include "ui/FocusableTextField.h"
#include "ui/InlineRichTextEditor.h"
#include "ui/RichTextArea.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QThreadPool>

namespace {

// The panel over a session of a stored SOP, shown in a window of its own.
class SopInfoPanelTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override { qputenv("ORVELO_TOURS_ROOT", (home.path() + s("/tours")).toUtf8()); }
    void TearDown() override
    {
        panel.reset();
        session.reset();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(10);
        qunsetenv("ORVELO_TOURS_ROOT");
    }

    SopInfoPanel &open(const std::function<void(TourLocalMetadata &)> &stored)
    {
        auto store = awaitTask(TourLocalStore::createBlank(clock));
        awaitTask(store->updateMetadata(stored));
        ComposerSession::Dependencies deps;
        deps.clock = clock;
        session = std::make_unique<ComposerSession>(store, std::nullopt, ComposerSession::SavedCallback(), deps);
        awaitTask(session->load());
        panel = std::make_unique<SopInfoPanel>(*session);
        panel->resize(360, 400);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return *panel;
    }

    // Types `text` at the end of the field, as the user would.
    void typeInto(FocusableTextField *field, const QString &text)
    {
        auto *line = qobject_cast<QLineEdit *>(field->control());
        ASSERT_NE(line, nullptr);
        panel->activateWindow();
        line->setFocus();
        line->end(false);
        QTest::keyClicks(line, text);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<ComposerSession> session;
    std::unique_ptr<SopInfoPanel> panel;
};

} // namespace

TEST(SopInfoPanelText, PlainTextDropsTagsAndTrimsButKeepsEntities)
{
    const struct
    {
        const char *stored;
        const char *shown;
    } cases[] = {
        {"", ""},
        {" \n\t", ""},
        {"<b>Monthly</b> close ", "Monthly close"},
        {"<p class=\"lead\"> a </p>", "a"},
        {"a &amp; b", "a &amp; b"},
        {"1 < 2", "1 < 2"},
        {"line one\nline two", "line one\nline two"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SopInfoPanel::plainText(s(c.stored)), s(c.shown)) << c.stored;
}

TEST_F(SopInfoPanelTest, TheFirstEditOfTheSummaryStoresTheWholeFieldWithoutMarkup)
{
    SopInfoPanel &info = open([](TourLocalMetadata &m) {
        m.name = s("Invoicing");
        m.summary = s("<b>Monthly</b> close ");
    });
    EXPECT_EQ(info.summaryField()->text(), s("Monthly close"));
    // Shown is not stored: the stored form stays until the user changes it.
    EXPECT_EQ(session->metadata().summary, s("<b>Monthly</b> close "));
    EXPECT_FALSE(session->hasUnsavedChanges());

    typeInto(info.summaryField(), s("s"));
    EXPECT_EQ(session->metadata().summary, s("Monthly closes"));
    EXPECT_TRUE(session->hasUnsavedChanges());
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->store()->metadata().summary == s("Monthly closes"); }));
}

TEST_F(SopInfoPanelTest, TitleAndAddressChangeOnlyWhenTheUserEditsThem)
{
    SopInfoPanel &info = open([](TourLocalMetadata &m) {
        m.name = s("Invoicing");
        m.url = s("https://erp.example.com/odoo");
    });
    // A change from elsewhere is shown and not saved again.
    session->edit([](TourLocalMetadata &m) { m.url = s("https://here.example.com/odoo"); });
    EXPECT_EQ(info.urlField()->text(), s("https://here.example.com/odoo"));

    typeInto(info.titleField(), s(" 2"));
    EXPECT_EQ(session->metadata().name, s("Invoicing 2"));
    typeInto(info.urlField(), s("/sales"));
    EXPECT_EQ(session->metadata().url, s("https://here.example.com/odoo/sales"));

    // Clearing the title keeps an empty name; the field shows its placeholder.
    auto *title = qobject_cast<QLineEdit *>(info.titleField()->control());
    title->setFocus();
    title->selectAll();
    QTest::keyClick(title, Qt::Key_Backspace);
    EXPECT_EQ(session->metadata().name, QString());
    EXPECT_EQ(title->placeholderText(), SopInfoPanel::titlePlaceholder);
}

TEST_F(SopInfoPanelTest, AClickOnTheDescriptionOpensItsEditorWhichSavesEveryChange)
{
    SopInfoPanel &info = open([](TourLocalMetadata &m) { m.description = s("<p>   </p>"); });
    EXPECT_EQ(info.description()->rendering(), RenderedRichText::Rendering::Placeholder);
    EXPECT_EQ(info.description()->placeholder(), SopInfoPanel::descriptionPlaceholder);

    QTest::mouseClick(info.description(), Qt::LeftButton);
    ASSERT_TRUE(info.isEditingDescription());
    EXPECT_FALSE(info.description()->isVisible());
    QTextEdit *text = info.descriptionEditor()->textArea()->textView();
    text->setFocus();
    QTest::keyClicks(text, s("Close the month"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->metadata().description == s("Close the month"); }));
    EXPECT_TRUE(session->hasUnsavedChanges());

    // Editing a step's text in place closes the description's editor, and opening the
    // description again closes the step's.
    session->edit([](TourLocalMetadata &m) {
        TourShot shot;
        shot.id = s("A");
        m.shots.append(shot);
        TourLocalStep step;
        step.shotId = s("A");
        m.steps.append(step);
    });
    session->beginStepTextEdit(0);
    EXPECT_FALSE(info.isEditingDescription());
    QTest::mouseClick(info.description(), Qt::LeftButton);
    EXPECT_TRUE(info.isEditingDescription());
    EXPECT_FALSE(session->inlineEditingStep());

    info.closeDescriptionEditor();
    EXPECT_FALSE(info.isEditingDescription());
    EXPECT_TRUE(info.description()->isVisible());
    EXPECT_EQ(info.description()->rendering(), RenderedRichText::Rendering::PlainText);
}
