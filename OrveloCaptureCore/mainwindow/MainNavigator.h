#pragma once

#include "shell/MainSection.h"

#include <QObject>

#include <optional>

// A request to switch one main window to a section. Each main window view makes its
// own and is its only holder; parts shown inside the window (search results, the SOP
// library) set a request, and the window takes it and clears it again.
class MainNavigator : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<MainSection> requestedSection() const { return m_requestedSection; }
    // Setting the value it already holds tells nobody.
    void setRequestedSection(std::optional<MainSection> section);

Q_SIGNALS:
    void requestedSectionChanged();

private:
    std::optional<MainSection> m_requestedSection;
};
