#include "history/CaptureSource.h"

#include <cmath>

namespace {

QString sizeText(const QRectF &rect)
{
    const auto whole = [](qreal v) { return QString::number(qint64(std::trunc(std::abs(v)))); };
    return whole(rect.width()) + QChar(0x00D7) + whole(rect.height());
}

} // namespace

QString CaptureSource::description() const
{
    struct Describe
    {
        QString operator()(const FullDisplay &) const { return QStringLiteral("Full Display"); }
        QString operator()(const Window &w) const
        {
            return QStringLiteral("Window: ") + w.window.title.value_or(QStringLiteral("Untitled"));
        }
        QString operator()(const Region &r) const { return QStringLiteral("Region ") + sizeText(r.rect); }
        QString operator()(const PreviousRegion &r) const
        {
            return QStringLiteral("Previous Region ") + sizeText(r.rect);
        }
        QString operator()(const Custom &c) const { return c.description; }
    };
    return std::visit(Describe{}, m_value);
}
