#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

class GlobalSearch;
class GlobalSearchDelegate;
class MainWindowView;
class QLineEdit;
class SearchDropdown;

// The search field of the main window's app bar: a magnifier, the text input and the
// shortcut's key cap on a translucent rounded plate. It owns the window's search and
// puts the dropdown of hits over the view's content, under its own right edge. Up and
// Down move the highlight and Return opens it; changing the window's section empties
// the search.
class GlobalSearchField : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fieldWidth = 240;
    static inline const QString placeholderText = QStringLiteral("Search captures, SOPs\u2026");

    GlobalSearchField(std::unique_ptr<GlobalSearchDelegate> delegate, MainWindowView &view,
                      QWidget *parent);
    ~GlobalSearchField() override;

    QLineEdit *input() const { return m_input; }
    GlobalSearch &search() const { return *m_search; }
    // Lives in the view; shown only while the search has hits to show.
    SearchDropdown *dropdown() const;
    // The key cap's text, in Linux notation.
    static QString shortcutText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void syncFromSearch();
    void placeDropdown();

    std::unique_ptr<GlobalSearchDelegate> m_delegate;
    QPointer<MainWindowView> m_view;
    GlobalSearch *m_search;
    QLineEdit *m_input;
    QPointer<SearchDropdown> m_dropdown;
};
