#pragma once

#include "platform/PermissionProbe.h"

#include <QList>
#include <QMap>

// A permission probe that answers what the test sets and records every request to
// open the desktop's settings.
class ScriptedPermissions final : public PermissionProbe
{
public:
    using Permission = PermissionProbe::Permission;

    bool isGranted(Permission permission) const override { return m_granted.value(permission); }
    bool openSettings(Permission permission) override
    {
        opened.append(permission);
        return true;
    }
    void set(Permission permission, bool granted) { m_granted[permission] = granted; }

    QList<Permission> opened;

private:
    QMap<Permission, bool> m_granted;
};
