// The program's logo, drawn in the corner of every printed page.
#pragma once
#include <QImage>

namespace sirmon {

QImage programLogo();

} // namespace sirmon
