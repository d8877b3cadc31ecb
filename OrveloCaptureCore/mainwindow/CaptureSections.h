#pragma once

#include "capture/CaptureMenuView.h"
#include "history/CaptureGalleryActions.h"

#include <QWidget>

#include <functional>

class CaptureCoordinator;
class CaptureEditors;
class HotkeyBindingTable;

// What the main window's screenshot and record sections are built over. The
// application gives its one capture coordinator and editors; without them the
// screenshot section comes from the environment's makeSectionContent hook.
struct CaptureSections
{
    CaptureCoordinator *coordinator = nullptr;
    CaptureEditors *editors = nullptr;
    // The shortcuts the capture buttons show; none shows none.
    const HotkeyBindingTable *hotkeys = nullptr;
    CaptureMenuActions menuActions;
    CaptureGalleryActions galleryActions;

    // The recording menu and the recordings gallery over the recording coordinator,
    // made by screen recording; an empty one leaves its place empty, and without both
    // the record section comes from makeSectionContent.
    std::function<QWidget *(QWidget *parent)> makeRecordMenu;
    std::function<QWidget *(QWidget *parent)> makeRecordingGallery;

    bool hasScreenshotSection() const { return coordinator && editors; }
    bool hasRecordSection() const { return makeRecordMenu || makeRecordingGallery; }
};
