#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class EditingShortcutPanel;
class OdooAPIClient;
class TourPickerView;

// Opens the picker of server SOPs in its own small window, one at a time: every open
// replaces the window with a fresh one, so search, selection and list start anew.
// "Import" closes the window first and then hands the chosen ids on. Made by the
// application on first use and kept for the life of the process; GUI thread only.
class TourPickerWindowController : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient;
        // Downloads the chosen server tours into the library, in the background.
        std::function<void(QList<qint64> ids)> importTours;
    };

    explicit TourPickerWindowController(Dependencies dependencies, QObject *parent = nullptr);
    ~TourPickerWindowController() override;

    void open();
    // The open picker window and its view; null while none is open.
    EditingShortcutPanel *window() const;
    TourPickerView *view() const;

private:
    void closeWindow();
    void windowWillClose();

    Dependencies m_deps;
    QPointer<EditingShortcutPanel> m_window;
    QPointer<TourPickerView> m_view;
};
