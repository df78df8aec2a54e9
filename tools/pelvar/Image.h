// An 8-bit RGB picture in memory, with the few drawing operations the spectrogram needs, and
// PNG output through libpng.
#ifndef PELVAR_TOOLS_IMAGE_H
#define PELVAR_TOOLS_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelvar_tool {

struct Rgb {
    uint8_t r, g, b;
};

class Image {
public:
    Image(int width, int height, Rgb background);

    int Width() const { return width; }
    int Height() const { return height; }
    void Set(int x, int y, Rgb colour);  // ignores pixels outside
    Rgb Get(int x, int y) const;
    void FillRect(int x, int y, int w, int h, Rgb colour);
    void Frame(int x, int y, int w, int h, Rgb colour);  // one-pixel outline

    // Writes the picture as PNG to the open descriptor `fd`; `name` labels the messages.
    // Throws ToolError (I/O) with the system's reason when a write fails; prints nothing.
    void WritePng(int fd, const std::string& name) const;

private:
    int width;
    int height;
    std::vector<uint8_t> pixels;  // rows top to bottom, RGB
};

}  // namespace pelvar_tool

#endif
