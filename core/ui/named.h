// Gives a control the name the program's code and tests find it by.
#pragma once
#include "core/ui/language.h"

#include <QLatin1String>

namespace sirmon {

template <typename W>
W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The same for a control that the language file translates, with its class
// in the program's component naming ("TLabel", "TBitBtn", ...).
template <typename W>
W *named(W *w, const char *name, const char *componentClassName)
{
    setComponentClass(named(w, name), componentClassName);
    return w;
}

} // namespace sirmon
