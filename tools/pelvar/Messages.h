// Everything the tool says on stderr goes through here, as one line "pelvar: ...". Parts of a
// message come from outside (file names, schedule fields, text from the input's header), so
// control characters are shown escaped: a message can never move the cursor, retitle or
// recolour the terminal.
#ifndef PELVAR_TOOLS_MESSAGES_H
#define PELVAR_TOOLS_MESSAGES_H

#include <string>

namespace pelvar_tool {

// `text` with every control character (C0, DEL, C1) and every byte that is not part of valid
// UTF-8 written as \xNN; printable UTF-8 passes unchanged.
std::string Printable(const std::string& text);

void PrintError(const std::string& message);
void PrintWarning(const std::string& message);

}  // namespace pelvar_tool

#endif
