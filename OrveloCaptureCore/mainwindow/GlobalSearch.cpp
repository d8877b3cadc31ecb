#include "mainwindow/GlobalSearch.h"

#include "foundation/RunDetached.h"
#include "mainwindow/GlobalSearchDelegate.h"

#include <algorithm>

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcSearch, "com.orvelo.capture.GlobalSearch")

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString comparable(const QString &text)
{
    // Composed first, so "é" typed as one character matches one stored as e + accent.
    return text.normalized(QString::NormalizationForm_C).toLower();
}

} // namespace

GlobalSearch::GlobalSearch(GlobalSearchDelegate &delegate,
                           std::function<void(MainSection)> selectSection, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_selectSection(std::move(selectSection))
{
}

void GlobalSearch::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    performSearch(text);
}

QString GlobalSearch::normalizedQuery(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return comparable(text.mid(begin, end - begin));
}

bool GlobalSearch::titleMatches(const QString &title, const QString &query)
{
    return comparable(title).contains(query);
}

void GlobalSearch::performSearch(const QString &query)
{
    m_selection.reset();
    const QString q = normalizedQuery(query);
    if (q.isEmpty()) {
        m_results.clear();
        m_active = false;
        Q_EMIT changed();
        return;
    }
    m_active = true;

    QList<SearchResultItem> hits;
    const auto full = [&hits] { return hits.size() >= maximumResults; };
    for (const TourListEntry &entry : m_delegate.tourEntries()) {
        if (full())
            break;
        if (titleMatches(entry.name, q))
            hits.append(SearchResultItem::forTour(entry));
    }
    for (const CaptureHistoryEntry &entry : m_delegate.captureEntries()) {
        if (full())
            break;
        if (titleMatches(entry.sourceDescription, q))
            hits.append(SearchResultItem::forCapture(entry));
    }
    for (const RecordingHistoryEntry &entry : m_delegate.recordingEntries()) {
        if (full())
            break;
        if (titleMatches(entry.name, q))
            hits.append(SearchResultItem::forRecording(entry));
    }
    m_results = std::move(hits);
    Q_EMIT changed();
}

bool GlobalSearch::moveSelection(int step)
{
    if (!m_active || m_results.isEmpty())
        return false;
    const int last = int(m_results.size()) - 1;
    if (!m_selection)
        m_selection = step <= 0 ? last : 0;
    else
        m_selection = std::clamp(*m_selection + step, 0, last);
    Q_EMIT changed();
    return true;
}

bool GlobalSearch::activateSelection()
{
    if (m_selection && *m_selection >= 0 && *m_selection < m_results.size()) {
        handleSelection(m_results[*m_selection]);
        return true;
    }
    const bool active = !m_results.isEmpty();
    if (active != m_active) {
        m_active = active;
        Q_EMIT changed();
    }
    return false;
}

void GlobalSearch::reset()
{
    m_text.clear();
    m_results.clear();
    m_active = false;
    m_selection.reset();
    Q_EMIT changed();
}

void GlobalSearch::handleSelection(SearchResultItem item)
{
    reset();
    Q_EMIT focusReleaseRequested();
    switch (item.kind) {
    case SearchResultItem::Kind::capture: {
        m_selectSection(MainSection::screenshot);
        if (!item.captureEntryID)
            return;
        const QList<CaptureHistoryEntry> captures = m_delegate.captureEntries();
        const auto found = std::find_if(captures.begin(), captures.end(), [&](const auto &entry) {
            return entry.id == *item.captureEntryID;
        });
        // A screenshot deleted since the search only shows the section.
        if (found != captures.end())
            m_delegate.openCaptureInInlineEditor(*found);
        return;
    }
    case SearchResultItem::Kind::recording:
        m_selectSection(MainSection::record);
        return;
    case SearchResultItem::Kind::tour: {
        m_selectSection(MainSection::sop);
        if (item.sopEntryID) {
            const QList<TourListEntry> tours = m_delegate.tourEntries();
            const auto found = std::find_if(tours.begin(), tours.end(), [&](const auto &entry) {
                return entry.id == *item.sopEntryID;
            });
            if (found != tours.end()) {
                runDetached(m_delegate.openTourEntry(*found), lcSearch(), "Opening an SOP");
                return;
            }
        }
        // An SOP gone from the library opens from the server when it has a copy there.
        if (item.tourId)
            runDetached(m_delegate.openTourForEditing(*item.tourId), lcSearch(),
                        "Opening a server SOP");
        return;
    }
    }
}
