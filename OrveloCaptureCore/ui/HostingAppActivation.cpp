#include "ui/HostingAppActivation.h"

namespace {

std::function<void()> &activation()
{
    static std::function<void()> installed;
    return installed;
}

} // namespace

void activateHostingApp()
{
    if (activation())
        activation()();
}

void setHostingAppActivation(std::function<void()> activate)
{
    activation() = std::move(activate);
}
