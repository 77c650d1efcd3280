// Choosing the display backend, and PNG pictures of window pixels.
#include "display/Display.h"
#include "display/Script.h"

#include <Platform/Toolbox.h>

#include <png.h>

#include <Platform/TemporaryFile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace display {

// Picks and builds the display backend, holds script lines appended from inside the process, and
// saves window pixels as PNG. CreateBackend acts on ChooseBackend's answer and reads
// HITOOLBOX_DISPLAY again to tell a forced SDL from a guessed one. PlatformHeadlessScript parses
// lines through AppendScript into gAppended, where they stay until TakeAppendedScript moves them
// out. WritePNG reorders the pixels, has WriteRows encode them into a temporary file, and commits
// that file only once it is completely written.
Choice ChooseBackend() {
    const char *forced = std::getenv("HITOOLBOX_DISPLAY");
    if (forced && *forced) {
        if (std::strcmp(forced, "sdl") == 0) return Choice::Sdl;
        if (std::strcmp(forced, "headless") == 0) return Choice::Headless;
        std::fprintf(stderr, "HIToolbox: HITOOLBOX_DISPLAY=%s is neither sdl nor headless; ignored\n", forced);
    }
    const char *x = std::getenv("DISPLAY");
    const char *wl = std::getenv("WAYLAND_DISPLAY");
    if ((x && *x) || (wl && *wl)) return Choice::Sdl;
    return Choice::Headless;
}

std::unique_ptr<Backend> CreateBackend(ToolboxView &toolbox) {
    if (ChooseBackend() == Choice::Sdl) {
        std::string why = "the SDL2 display is not built in";
        // A weak function that was not linked in has a null address, so it must be tested before
        // the call; why then keeps its initial text.
        if (&CreateSdlBackend != nullptr) {
            std::unique_ptr<Backend> b = CreateSdlBackend(toolbox, &why);
            if (b) return b;
        }
        const char *forced = std::getenv("HITOOLBOX_DISPLAY");
        if (forced && std::strcmp(forced, "sdl") == 0) {
            // Asked for real windows and none can appear: waiting for input would wait for ever.
            std::fprintf(stderr, "HIToolbox: HITOOLBOX_DISPLAY=sdl, but %s; ending with status 1\n", why.c_str());
            // _exit runs no stdio cleanup, so buffered output would be lost without these flushes.
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(1);
        }
        std::fprintf(stderr, "HIToolbox: %s; running headless\n", why.c_str());
    }
    return CreateHeadlessBackend(toolbox);
}

namespace {
std::vector<ScriptCommand> gAppended;
}  // namespace

// Parses into a separate list first, so a bad line leaves gAppended as it was.
bool AppendScript(const std::string &lines, std::string *error) {
    std::vector<ScriptCommand> more;
    if (!ParseScript(lines, &more, error)) return false;
    gAppended.insert(gAppended.end(), more.begin(), more.end());
    return true;
}

// Adds to the end of *out and empties the list, so each command is handed over once; on false *out
// is untouched.
bool TakeAppendedScript(std::vector<ScriptCommand> *out) {
    if (gAppended.empty()) return false;
    out->insert(out->end(), gAppended.begin(), gAppended.end());
    gAppended.clear();
    return true;
}

namespace {
// Frees the libpng structs on every return from WriteRows, including the early one where info is
// still null.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// libpng requires that an error handler does not return. The text goes into the string given to
// png_create_write_struct, and the jump lands at the setjmp in WriteRows.
void PngError(png_structp png, png_const_charp msg) {
    auto *err = static_cast<std::string *>(png_get_error_ptr(png));
    if (err) *err = msg;
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Writes the picture to an open file; false with *error on failure. Separate from the caller so that
// setjmp/longjmp cross no C++ objects that need destroying.
bool WriteRows(FILE *f, const PixelView &pixels, png_bytep *rows, std::string *error) {
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, PngError, PngWarning);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    // Must come before the calls below, which may fail by jumping back here. w is filled in before
    // this point, so its values are still defined after a jump.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, f);
    png_set_IHDR(w.png, w.info, png_uint_32(pixels.width), png_uint_32(pixels.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows);
    png_write_end(w.png, nullptr);
    return true;
}
}  // namespace

bool WritePNG(const std::string &path, const PixelView &pixels, std::string *error) {
    std::string ignored;
    if (!error) error = &ignored;
    if (!pixels.base || pixels.width <= 0 || pixels.height <= 0 || pixels.rowBytes < pixels.width * 4) {
        *error = "no pixels";
        return false;
    }
    // Bytes A, R, G, B in memory become R, G, B, A.
    std::vector<png_byte> rgba(size_t(pixels.width) * size_t(pixels.height) * 4);
    // These pointers lead into rgba, which must not be resized while they are in use.
    std::vector<png_bytep> rows(size_t(pixels.height));
    for (int y = 0; y < pixels.height; ++y) {
        const uint8_t *src = pixels.base + size_t(y) * size_t(pixels.rowBytes);
        png_bytep dst = &rgba[size_t(y) * size_t(pixels.width) * 4];
        for (int x = 0; x < pixels.width; ++x) {
            dst[4 * x + 0] = src[4 * x + 1];
            dst[4 * x + 1] = src[4 * x + 2];
            dst[4 * x + 2] = src[4 * x + 3];
            dst[4 * x + 3] = src[4 * x + 0];
        }
        rows[size_t(y)] = dst;
    }
    platform::TemporaryFile temp;
    int err = temp.Create(path, 0644);
    if (err != 0) {
        *error = "cannot create a file beside " + path + ": " + std::strerror(err);
        return false;
    }
    // fclose closes the descriptor it was given, so the stream gets a duplicate and temp keeps its
    // own for Commit.
    const int fd = dup(temp.Fd());
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        *error = std::strerror(errno);
        return false;
    }
    bool ok = WriteRows(f, pixels, rows.data(), error);
    // Buffered data may fail to reach a full disk only here or in fclose, so both results count;
    // fclose runs even after a failure.
    ok = ok && std::fflush(f) == 0;
    if (std::fclose(f) != 0) ok = false;
    if (ok && (err = temp.Commit()) != 0) {
        *error = std::string("cannot put the picture at ") + path + ": " + std::strerror(err);
        ok = false;
    }
    if (!ok && error->empty()) *error = "cannot write " + path;
    return ok;
}

}  // namespace display

// True means the lines parsed, not that they have been played. Null counts as an empty script.
Boolean PlatformHeadlessScript(const char *lines) {
    std::string error;
    if (display::AppendScript(lines ? lines : "", &error)) return true;
    std::fprintf(stderr, "HIToolbox: appended script line %s\n", error.c_str());
    return false;
}
