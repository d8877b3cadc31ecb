#pragma once

#include "updates/UpdateChannel.h"

#include <QPointer>
#include <QWidget>

class OVSwitch;
class SetRow;
class TokenLabel;
class UpdateChannelController;

// The About page's "Update channel:" row: the channel followed and, only while the
// server allows preview, its hint and the switch that chooses it. It follows the
// controller's state and asks for one refresh each time it is shown.
class UpdateChannelRow : public QWidget
{
    Q_OBJECT
public:
    static inline const QString label = QStringLiteral("Update channel:");
    static inline const QString previewHint =
        QStringLiteral("Preview releases arrive a few days before everyone else gets them.");
    static inline const QString switchTitle = QStringLiteral("Get new versions early (Preview)");

    explicit UpdateChannelRow(UpdateChannelController &channels, QWidget *parent = nullptr);

    // The row as shown now; rebuilt when whether preview is allowed changes.
    SetRow *row() const { return m_row; }
    TokenLabel *channelName() const { return m_name; }
    // Null while preview is not allowed.
    OVSwitch *previewSwitch() const { return m_switch; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void present(const UpdateChannelState &state);

    QPointer<UpdateChannelController> m_channels;
    SetRow *m_row = nullptr;
    TokenLabel *m_name = nullptr;
    OVSwitch *m_switch = nullptr;
    bool m_shownPreview = false;
};
