// What a user reads in the running application speaks of a Linux desktop: no Mac
// words left over ("Retina", "menu bar", "Dock", "Finder", the ⌘ key).

#include "RunningAppFixture.h"
#include "settingswindow/SettingsPanel.h"
#include "settingswindow/SettingsView.h"
#include "shell/MainSection.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>

namespace {

const QRegularExpression macWords(QStringLiteral(
    "Retina|[Mm]enu bar|\\bDock\\b|Finder|⌘|⌥|⌃|this Mac\\b|System Settings|System Preferences"));

// Texts that name the Mac on purpose; none yet.
const QSet<QString> allowed = {};

void addText(QSet<QString> &texts, const QString &text)
{
    if (!text.trimmed().isEmpty())
        texts.insert(text);
}

// Every text property, accessible text, action and list item of `root`'s tree.
void collect(QWidget *root, QSet<QString> &texts)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : std::as_const(widgets)) {
        const QMetaObject *meta = widget->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // Names and styles are the code's, never shown.
            if (qstrcmp(property.name(), "objectName") == 0 ||
                qstrcmp(property.name(), "styleSheet") == 0)
                continue;
            if (property.typeId() == QMetaType::QString)
                addText(texts, property.read(widget).toString());
            else if (property.typeId() == QMetaType::QStringList)
                for (const QString &text : property.read(widget).toStringList())
                    addText(texts, text);
        }
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget)) {
            addText(texts, accessible->text(QAccessible::Name));
            addText(texts, accessible->text(QAccessible::Description));
        }
        for (QAction *action : widget->actions()) {
            addText(texts, action->text());
            addText(texts, action->toolTip());
        }
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                addText(texts, combo->itemText(i));
        }
    }
}

class UserVisibleWordingTest : public RunningAppFixture
{
};

TEST_F(UserVisibleWordingTest, NoMacWordsInTheWindowsSectionsSettingsTabsAndEditor)
{
    signIn();
    launch();
    QSet<QString> texts;
    for (const MainSection section : MainSections::allCases()) {
        delegate->openMainWindow(section);
        ASSERT_TRUE(QTest::qWaitFor([this] { return mainWindowShown(); }, 10000));
        QTest::qWait(50);
        if (section != MainSection::settings) {
            collect(mainWindow(), texts);
            continue;
        }
        auto *view = mainWindow()->findChild<SettingsView *>();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (view = mainWindow()->findChild<SettingsView *>()); }, 5000));
        for (SettingsSidebarItem *item : view->sidebarItems()) {
            QTest::mouseClick(item, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->panel()->tab() == item->tab(); }, 5000));
            collect(mainWindow(), texts);
        }
    }
    // The annotation editor, as a capture document opened from the file manager shows it.
    openSketchDocument();
    // Menus and windows shown beside the main window (tray menu, menu bar menus).
    for (QWidget *topLevel : QApplication::topLevelWidgets())
        collect(topLevel, texts);
    ASSERT_GT(texts.size(), 100) << "too few texts found to say anything";

    QStringList offending;
    for (const QString &text : std::as_const(texts)) {
        if (macWords.match(text).hasMatch() && !allowed.contains(text))
            offending.append(text);
    }
    offending.sort();
    EXPECT_TRUE(offending.isEmpty()) << offending.join(QStringLiteral("\n")).toStdString();
}

} // namespace
