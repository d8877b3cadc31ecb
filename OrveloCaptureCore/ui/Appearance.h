#pragma once

#include <optional>

#include <QEvent>
#include <QPalette>

class QWidget;

// The two looks every colour token has. Which one a widget is drawn in comes from the
// nearest widget (itself or an ancestor) that carries an explicit appearance, else from
// the application's appearance: the same inheritance as a view's effective appearance.
enum class Appearance { Light, Dark };

Appearance appearanceOf(const QWidget *widget);

// Pins `widget` and its descendants to one appearance (nothing returns them to the
// application's). Their palette follows, and kit widgets repaint.
void setAppearanceOverride(QWidget *widget, std::optional<Appearance> appearance);

Appearance applicationAppearance();
// Sets the appearance of every widget without an override of its own, together with the
// application palette, so plain Qt widgets follow as well.
void setApplicationAppearance(Appearance appearance);

// The Qt palette of an appearance, built from the colour tokens.
QPalette paletteFor(Appearance appearance);

// Sent to a widget and its descendants whenever their effective appearance may have
// changed; kit widgets refresh their palette and repaint on it.
QEvent::Type appearanceChangeEventType();

// True for the events after which a kit widget re-reads its appearance: the change
// event above, and being moved under another parent.
bool isAppearanceRefreshEvent(const QEvent *event);
