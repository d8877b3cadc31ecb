#pragma once

#include "mainwindow/SearchResultItem.h"
#include "shell/MainSection.h"

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

class GlobalSearchDelegate;

// The state of the main window's search: the text, the hits shown and the highlighted
// one. Every change of the text scans the delegate's three lists afresh; nothing is
// indexed or stored. GUI thread only.
class GlobalSearch : public QObject
{
    Q_OBJECT
public:
    static constexpr int maximumResults = 8;

    GlobalSearch(GlobalSearchDelegate &delegate, std::function<void(MainSection)> selectSection,
                 QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    // A new text runs the search; the same text does nothing.
    void setText(const QString &text);

    const QList<SearchResultItem> &results() const { return m_results; }
    // Set by the search, not by keyboard focus: the dropdown may show.
    bool isActive() const { return m_active; }
    bool showsDropdown() const { return m_active && !m_results.isEmpty(); }
    std::optional<int> selectionIndex() const { return m_selection; }

    // Rebuilds the hits for `query`: SOPs, then screenshots, then recordings whose
    // titles hold it, the first eight of them.
    void performSearch(const QString &query);
    // Moves the highlight by `step`, clamped to the hits; false leaves the key to the
    // text input.
    bool moveSelection(int step);
    // Opens the highlighted hit; false when there is none.
    bool activateSelection();
    // Empties the search, switches to the hit's section and opens the hit there.
    void handleSelection(SearchResultItem item);
    // Empties the search and closes the dropdown.
    void reset();

    // The query as matched: spaces and tabs trimmed at both ends (line breaks stay),
    // composed (NFC) and lower-cased.
    static QString normalizedQuery(const QString &text);
    // `title` holds the normalised `query`, compared in the same form.
    static bool titleMatches(const QString &title, const QString &query);

Q_SIGNALS:
    void changed();
    // A hit is being opened: the text input gives up keyboard focus.
    void focusReleaseRequested();

private:
    GlobalSearchDelegate &m_delegate;
    std::function<void(MainSection)> m_selectSection;
    QString m_text;
    QList<SearchResultItem> m_results;
    bool m_active = false;
    std::optional<int> m_selection;
};
