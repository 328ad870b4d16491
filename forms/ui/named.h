// Gives a control the name the program's code and tests find it by.
#pragma once
#include <QLatin1String>

namespace sirmon {

template <typename W>
W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace sirmon
