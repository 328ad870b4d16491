#include "core/ui/programlogo.h"

// The resource lives in a static library: it is registered on first use.
static void initLogoResource() { Q_INIT_RESOURCE(logo); }

namespace sirmon {

QImage programLogo()
{
    static const bool registered = (initLogoResource(), true);
    (void)registered;
    return QImage(QStringLiteral(":/sirmon/logo.png"));
}

} // namespace sirmon
