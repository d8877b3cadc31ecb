#pragma once

#include "history/CaptureHistoryEntry.h"
#include "history/GalleryCardBase.h"

#include <functional>

// One screenshot in the main window's gallery: its thumbnail with the re-editable
// badge and type tags, and below it a title made from the document's name and the
// capture time. While hovered it shows the reveal, copy and delete chips and a handle
// that drags the flattened image out as a PNG file. A single click opens the editor;
// the context menu offers the same actions.
class GalleryCard : public GalleryCardBase
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onOpenEditor;
        std::function<void()> onCopy;
        std::function<void()> onReveal;
        std::function<void()> onDelete;
    };

    GalleryCard(const CaptureHistoryEntry &entry, GalleryDateBucket bucket, Actions actions,
                QWidget *parent = nullptr);
    ~GalleryCard() override;

    const CaptureHistoryEntry &entry() const { return m_entry; }

    QWidget *flagBadge() const { return badge(); }
    QWidget *typeTag() const { return cornerPill(); }
    QWidget *typeLabel() const { return typePill(); }

protected:
    void clicked() override;
    // "Annotate", "Copy", "Reveal in file manager", a separator, "Delete".
    QList<MenuItem> menuItems() const override;

private:
    CaptureHistoryEntry m_entry;
    Actions m_actions;
};
