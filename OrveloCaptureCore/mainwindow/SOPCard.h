#pragma once

#include "tours/TourListEntry.h"
#include "ui/Appearance.h"
#include "ui/RX.h"
#include "ui/SystemSymbol.h"

#include <optional>

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QPainter;
class SopUploadProgress;

// The sync badge of a library card: its label, tooltip and symbol; the capsule is
// green for a synced SOP and amber otherwise, whatever the label says.
struct SOPSyncBadge
{
    QString text;
    QString help;
    SystemSymbol symbol;
    bool synced = false;

    friend bool operator==(const SOPSyncBadge &, const SOPSyncBadge &) = default;
};

// What one card of the SOP library shows for its entry, and how it is drawn. The card
// is painted by the library grid (SOPCardGrid), which owns hover, clicks and sheets;
// these are the rules and the drawing, so they can be checked without a grid.
namespace SOPCard {

// Uploading (the progress text) before synced, before a pending personal-data check,
// before not synced. `progress` may be null.
SOPSyncBadge syncBadge(const TourListEntry &entry, const SopUploadProgress *progress);
// Signed in, and the SOP has a server id whose copy the user may delete.
bool canDeleteRemote(const TourListEntry &entry, bool signedIn);
// The summary when not empty, else the modification time in the locale's short form.
QString subtitle(const TourListEntry &entry);
// "Open “<name>”", or in selection mode "Select …" / "Deselect …".
QString toolTip(const TourListEntry &entry, bool selectionMode, bool isSelected);
// "<n> steps", one included.
QString stepsText(int stepCount);

// Geometry, in design points. Every card is as tall as height(); its width is the
// grid cell's. Rectangles are in the coordinates of `card`, the card's own rectangle.
constexpr qreal cornerRadius = 8;
constexpr qreal thumbnailHeight = 94;
constexpr qreal buttonSize = 25;

int height();

// The hover buttons, left to right.
enum class Button { edit, reveal, remove };

struct ButtonInfo
{
    Button button;
    RX glyph;
    QString help;
};
// Edit ("Edit SOP"), reveal ("Reveal in file manager") and delete ("Delete SOP").
const QList<ButtonInfo> &buttons();

QRectF buttonRect(const QRectF &card, Button button);
QRectF selectionMarkRect(const QRectF &card);
// The badge is as wide as its text needs, up to the card's width less the insets.
QRectF badgeRect(const QRectF &card, const SOPSyncBadge &badge);
QRectF stepsRect(const QRectF &card, int stepCount);

// What a card shows besides its entry.
struct Look
{
    SOPSyncBadge badge;
    // Null draws the placeholder window.
    QImage thumbnail;
    bool selectionMode = false;
    bool isSelected = false;
    bool hovered = false;
    // The hover button held down, drawn dimmed.
    std::optional<Button> pressed;
    Appearance appearance = Appearance::Light;
};

// The hover buttons show only on a hovered card outside selection mode.
bool showsButtons(const Look &look);
// The hover button under `point`, when they show.
std::optional<Button> buttonAt(const QRectF &card, const QPointF &point, const Look &look);

void paint(QPainter &painter, const QRectF &card, const TourListEntry &entry, const Look &look);
// The miniature window drawn in place of a thumbnail that is missing or unreadable.
void paintPlaceholder(QPainter &painter, const QRectF &area, Appearance appearance);

} // namespace SOPCard
