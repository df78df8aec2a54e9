// A tiny built-in bitmap font (5x7 pixels per glyph, one pixel of spacing, two more rows for
// descenders), enough to label
// the spectrogram's axes without a font library.
#ifndef PELVAR_TOOLS_BITMAPFONT_H
#define PELVAR_TOOLS_BITMAPFONT_H

#include <string>

#include "Image.h"

namespace pelvar_tool {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;
constexpr int kGlyphDescent = 2;  // rows below the baseline for g, p, q and y

enum class TextDirection { kRight, kUp };

// Width in pixels of `text` drawn at `scale`. Its height is kGlyphHeight × scale above the
// baseline, plus kGlyphDescent × scale below it for letters with descenders.
int TextWidth(const std::string& text, int scale);

// Draws `text` with (x, y) as its top-left corner (kRight), or as its bottom-left corner with
// the text running upward (kUp), each font pixel a scale × scale square.
void DrawText(Image& image, int x, int y, const std::string& text, int scale, Rgb colour,
              TextDirection direction = TextDirection::kRight);

}  // namespace pelvar_tool

#endif
