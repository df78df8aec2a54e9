/*
 * Writes each message to stderr as one line, with bytes that a terminal might act on escaped.
 * Printable walks the text and asks PrintableSequence at each position for the length of a
 * well-formed printable character; it copies that many bytes, or escapes a single byte when the
 * answer is 0. Newlines are escaped too, which keeps a message on one line.
 */
#include "Messages.h"

#include <cstdint>
#include <cstdio>

namespace pelvar_tool {

namespace {

// Length of the valid UTF-8 sequence of a printable character at `at`, 0 if there is none.
size_t PrintableSequence(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // Indexed by length. E0 80 AF decodes to 0x2F, below the 0x800 that three bytes must reach, so
    // it is refused.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;                                // overlong, beyond Unicode, or a surrogate
    if (code >= 0x80 && code <= 0x9F) return 0;  // C1 controls (CSI among them)
    return length;
}

void Print(const char* kind, const std::string& message) {
    std::fprintf(stderr, "pelvar: %s%s\n", kind, Printable(message).c_str());
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = PrintableSequence(text, at);
        if (length > 0) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<uint8_t>(text[at]));
        shown += escaped;
        // Steps over one byte only, so a valid character right after a broken lead byte is still
        // shown.
        ++at;
    }
    return shown;
}

void PrintError(const std::string& message) {
    Print("", message);
}

void PrintWarning(const std::string& message) {
    Print("warning: ", message);
}

}  // namespace pelvar_tool
