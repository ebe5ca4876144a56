// The system-error texts of the Windows utility classes: the pipe code builds its
// exception messages from them.
#pragma once

#include "talk_base/pipe/StringStorage.h"

namespace talk_base {

// "<system text> (<code>)", the system text with its trailing line break as the system
// gives it; "<<Cannot get text error describing>> (<code>)" for a code without text.
// The code is passed in: there is no per-thread last error here.
void getLastErrorText(StringStorage* out, unsigned code);

// "<prefix> (<text of getLastErrorText>)".
void formatSystemError(const char16_t* prefix, StringStorage* out, unsigned code);

}  // namespace talk_base
