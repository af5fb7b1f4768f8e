// Text from outside (a sensor's line, a device's message) as a terminal
// may show it: control characters would move the cursor, clear the screen
// or set the window's title, so they are printed escaped.
#pragma once

#include <string>

namespace bench {

// `text` with every byte that is not printable UTF-8 escaped: "\r", "\n",
// "\t", else "\x1B"; C0 and C1 controls, DEL and bytes of no valid UTF-8
// character. Printable UTF-8 ("温度", "°C") stays as it is.
std::string ForTerminal(const std::string& text);

}  // namespace bench
