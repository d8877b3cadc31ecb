#pragma once

#include "ui/RX.h"

#include <QList>
#include <QStringView>

#include <optional>
#include <QWidget>

class CategoryTreePicker;
class ComposerSession;
class TagsEditor;
class FocusableTextField;
class InlineRichTextEditor;
class QHBoxLayout;
class RenderedRichText;

// The "SOP Info" panel of the composer: the SOP's title, summary, description,
// category, tags and address. Every edit goes to the session at once, which writes it;
// the panel keeps only which of its editors is open.
class SopInfoPanel : public QWidget
{
    Q_OBJECT
public:
    static inline const QString titlePlaceholder = QStringLiteral("Untitled SOP");
    static inline const QString summaryPlaceholder = QStringLiteral("Add a one-line summary\u2026");
    static inline const QString descriptionPlaceholder = QStringLiteral("Describe this SOP\u2026");
    static inline const QString urlPlaceholder = QStringLiteral("https://\u2026");

    explicit SopInfoPanel(ComposerSession &session, QWidget *parent = nullptr);

    // A stored text without its markup, trimmed; entities are left as they are.
    static QString plainText(QStringView text);

    // Parts, for tests.
    FocusableTextField *titleField() const { return m_title; }
    FocusableTextField *summaryField() const { return m_summary; }
    FocusableTextField *urlField() const { return m_url; }
    RenderedRichText *description() const { return m_description; }
    // The description's editor while it is open, else null.
    InlineRichTextEditor *descriptionEditor() const { return m_descriptionEditor; }
    bool isEditingDescription() const { return m_descriptionEditor != nullptr; }

    // The description's editor is the session's to open and close, so that a step's
    // text and the description are never edited in place together.
    void openDescriptionEditor();
    void closeDescriptionEditor();

    CategoryTreePicker *categoryPicker() const { return m_category; }
    TagsEditor *tagsEditor() const { return m_tags; }

private:
    void refresh();
    void refreshCatalogs();
    void followEditingState();
    void showDescriptionEditor();
    void hideDescriptionEditor();
    QWidget *propRow(const QString &label, RX icon, QWidget *content);

    ComposerSession &m_session;
    FocusableTextField *m_title = nullptr;
    FocusableTextField *m_summary = nullptr;
    FocusableTextField *m_url = nullptr;
    RenderedRichText *m_description = nullptr;
    InlineRichTextEditor *m_descriptionEditor = nullptr;
    QHBoxLayout *m_descriptionRow = nullptr;
    CategoryTreePicker *m_category = nullptr;
    TagsEditor *m_tags = nullptr;
    // What the picker and the editor show, so that other edits leave them alone.
    std::optional<qint64> m_shownCategory;
    QList<qint64> m_shownTags;
};
