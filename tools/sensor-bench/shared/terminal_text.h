// Text from outside (a sensor's line, a device's message) as a terminal
// may show it: control characters would move the cursor, clear the screen
// or set the window's title, so they are printed escaped.
#pragma once

#include <string>

namespace bench {

// `text` with every byte that is not printable UTF-8 escaped: "\r", "\n",
// "\t", else "\x1B"; C0 and C1 controls, DEL and bytes of no valid UTF-8
// character; "\u202E" for the controls that reorder what follows them (a
// right-to-left override). Printable UTF-8 ("温度", "°C") stays as it is.
std::string ForTerminal(const std::string& text);

// A message of several lines (an error with a parser's report under it) as
// ForTerminal shows it, its line breaks kept.
std::string LinesForTerminal(const std::string& text);

}  // namespace bench
