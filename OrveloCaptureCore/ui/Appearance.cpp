#include "ui/Appearance.h"

#include "ui/OV.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace {

const char *const appearanceProperty = "orveloAppearance";

std::optional<Appearance> explicitAppearance(const QObject *object)
{
    const QVariant value = object->property(appearanceProperty);
    if (!value.isValid())
        return std::nullopt;
    return value.toBool() ? Appearance::Dark : Appearance::Light;
}

void setExplicitAppearance(QObject *object, std::optional<Appearance> appearance)
{
    object->setProperty(appearanceProperty,
                        appearance ? QVariant(*appearance == Appearance::Dark) : QVariant());
}

void sendAppearanceChange(QWidget *root)
{
    QEvent event(appearanceChangeEventType());
    QCoreApplication::sendEvent(root, &event);
    const QList<QWidget *> descendants = root->findChildren<QWidget *>();
    for (QWidget *widget : descendants) {
        QEvent childEvent(appearanceChangeEventType());
        QCoreApplication::sendEvent(widget, &childEvent);
    }
}

} // namespace

Appearance appearanceOf(const QWidget *widget)
{
    // Like the palette, an appearance is inherited within a window, not across windows.
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (const auto own = explicitAppearance(w))
            return *own;
    }
    return applicationAppearance();
}

void setAppearanceOverride(QWidget *widget, std::optional<Appearance> appearance)
{
    setExplicitAppearance(widget, appearance);
    widget->setPalette(appearance ? paletteFor(*appearance) : QPalette());
    sendAppearanceChange(widget);
}

Appearance applicationAppearance()
{
    if (!qApp)
        return Appearance::Light;
    return explicitAppearance(qApp).value_or(Appearance::Light);
}

void setApplicationAppearance(Appearance appearance)
{
    setExplicitAppearance(qApp, appearance);
    QApplication::setPalette(paletteFor(appearance));
    // Qt re-resolves the palettes of shown windows only; hidden ones (not yet shown, or
    // closed and kept) would keep the old palette and hand it to their children.
    const QList<QWidget *> all = QApplication::allWidgets();
    for (QWidget *widget : all) {
        QEvent paletteChange(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(widget, &paletteChange);
    }
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        sendAppearanceChange(window);
}

QPalette paletteFor(Appearance a)
{
    QPalette palette;
    const auto set = [&](QPalette::ColorRole role, const OVDynamicColor &token) {
        palette.setColor(QPalette::All, role, token.resolved(a));
    };
    set(QPalette::Window, OV::paper);
    set(QPalette::WindowText, OV::ink);
    set(QPalette::Base, OV::surface);
    set(QPalette::AlternateBase, OV::surface2);
    set(QPalette::Text, OV::ink);
    set(QPalette::PlaceholderText, OV::inkFaint);
    set(QPalette::Button, OV::surface);
    set(QPalette::ButtonText, OV::ink);
    set(QPalette::BrightText, OV::onAccent);
    set(QPalette::Highlight, OV::accent);
    set(QPalette::HighlightedText, OV::onAccent);
    set(QPalette::Link, OV::accent);
    set(QPalette::LinkVisited, OV::accent);
    set(QPalette::ToolTipBase, OV::surface);
    set(QPalette::ToolTipText, OV::ink);
    set(QPalette::Light, OV::surface);
    set(QPalette::Midlight, OV::surface2);
    set(QPalette::Mid, OV::lineSoft);
    set(QPalette::Dark, OV::inkFaint);
    set(QPalette::Shadow, OV::line);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, OV::inkFaint.resolved(a));
    return palette;
}

QEvent::Type appearanceChangeEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool isAppearanceRefreshEvent(const QEvent *event)
{
    return event->type() == appearanceChangeEventType() || event->type() == QEvent::ParentChange;
}
