/*
 * Keeps a picture as packed RGB bytes, draws into it, and encodes it as PNG to a descriptor.
 * FillRect and Frame end in Set, whose bounds check does their clipping. WritePng gives libpng one
 * PngOutput as both its error and its I/O pointer: PngWrite sends the encoded bytes to the
 * descriptor, and a failure there or inside libpng goes through PngError, which jumps back into
 * WritePng to become an IoError.
 */
#include "Image.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "ToolError.h"

namespace pelvar_tool {

Image::Image(int w, int h, Rgb background)
    : width(w), height(h), pixels(static_cast<size_t>(w) * h * 3) {
    // Set reads the size and writes the pixels, so all three members must be initialised before
    // this call.
    FillRect(0, 0, w, h, background);
}

void Image::Set(int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    // Widened to size_t before multiplying. With width 100, x 5 and y 2 the offset is (2 * 100 +
    // 5) * 3 = 615.
    uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

// Has no bounds check, unlike Set: the caller must keep x and y inside the picture.
Rgb Image::Get(int x, int y) const {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

void Image::FillRect(int x, int y, int w, int h, Rgb colour) {
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) Set(column, row, colour);
}

void Image::Frame(int x, int y, int w, int h, Rgb colour) {
    FillRect(x, y, w, 1, colour);
    FillRect(x, y + h - 1, w, 1, colour);
    FillRect(x, y, 1, h, colour);
    FillRect(x + w - 1, y, 1, h, colour);
}

namespace {

// What went wrong inside libpng, for the one message the tool prints: the system's reason
// when a write failed, else libpng's own words. libpng prints nothing itself.
struct PngOutput {
    int fd;
    int writeError = 0;
    char message[128] = "";
};

extern "C" void PngError(png_structp png, png_const_charp message) {
    PngOutput* output = static_cast<PngOutput*>(png_get_error_ptr(png));
    std::snprintf(output->message, sizeof(output->message), "%s", message);
    png_longjmp(png, 1);
}

extern "C" void PngWarning(png_structp, png_const_charp) {}

extern "C" void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    PngOutput* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    while (size > 0) {
        const ssize_t written = write(output->fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A return of 0 sets no errno, so EIO is recorded instead. png_error does not return,
            // so the steps below see only a positive count, which may be less than size.
            output->writeError = written < 0 ? errno : EIO;
            png_error(png, "write failed");
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

extern "C" void PngFlush(png_structp) {}

}  // namespace

void Image::WritePng(int fd, const std::string& name) const {
    PngOutput output{fd};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        throw IoError("cannot write '" + name + "': out of memory");
    }
    // libpng reports errors by longjmp; nothing with a destructor lives between here and there.
    if (setjmp(png_jmpbuf(png))) {
        // The jump skipped the clean-up at the end. Both pointers were set before setjmp and not
        // changed since, so they still hold their values here.
        png_destroy_write_struct(&png, &info);
        throw IoError("cannot write '" + name + "': " +
                      (output.writeError ? std::strerror(output.writeError)
                                         : std::string("PNG encoding failed: ") + output.message));
    }
    png_set_write_fn(png, &output, PngWrite, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&pixels[static_cast<size_t>(y) * width * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

}  // namespace pelvar_tool
