// The product word the recorder puts in its status reply and its Bluetooth name.
#pragma once

namespace sirmon {

inline constexpr char ProductWord[] = "Vistu";

} // namespace sirmon
