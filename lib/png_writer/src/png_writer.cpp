/*
 * Moves frames between memory and PNG files through libpng's simplified API, which does the
 * encoding, decoding and colour conversion. Writing is a single call on the caller's pixels, while
 * reading opens the file, checks its colour type, decodes with an alpha channel and then strips it
 * where the format has none. Failures return false with a message in the caller's buffer. A
 * successful read hands the caller a heap buffer to be released with png_frame_free.
 */
#include <png_writer/png_writer.h>

#include <png.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Returns false in every case, so that callers can report and leave in one statement. A message
// too long for the buffer is cut and still terminated.
static bool fail(char* error, size_t error_size, const char* format, ...) {
    if(error && error_size) {
        va_list args;
        va_start(args, format);
        vsnprintf(error, error_size, format, args);
        va_end(args);
    }
    return false;
}

static png_uint_32 simplified_format(PngFrameFormat format) {
    return format == PngFrameFormatRgb888 ? PNG_FORMAT_BGR
           : format == PngFrameFormatL8   ? PNG_FORMAT_GRAY
                                          : PNG_FORMAT_BGRA;
}

uint32_t png_frame_format_bpp(PngFrameFormat format) {
    return format == PngFrameFormatRgb888 ? 3 : format == PngFrameFormatL8 ? 1 : 4;
}

bool png_frame_write(
    const char* path,
    PngFrameFormat format,
    uint32_t width,
    uint32_t height,
    uint32_t stride,
    const uint8_t* pixels,
    char* error,
    size_t error_size
) {
    if(width == 0 || height == 0 || !pixels)
        return fail(error, error_size, "%s: empty frame", path);
    if(stride == 0)
        stride = width * png_frame_format_bpp(format);
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = simplified_format(format);
    if(!png_image_write_to_file(&image, path, 0, pixels, (png_int_32)stride, nullptr))
        return fail(error, error_size, "%s: %s", path, image.message);
    return true;
}

bool png_frame_read(const char* path, PngFrameFormat format, PngFrame* frame, char* error, size_t error_size) {
    // Cleared before anything can fail, so after a failed read pixels is NULL and png_frame_free
    // may still be called.
    memset(frame, 0, sizeof(*frame));
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path))
        return fail(error, error_size, "%s: %s", path, image.message);
    bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    if(colour != (format != PngFrameFormatL8)) {
        // A successful begin leaves decoder state in the image, so leaving before the finishing
        // call has to release it; the finishing call does so itself, even on failure.
        png_image_free(&image);
        return fail(
            error, error_size, "%s: a %s PNG, not %s", path, colour ? "colour" : "grey", colour ? "grey" : "colour"
        );
    }
    /* Read with alpha so that a transparent pixel is caught, not blended. */
    png_uint_32 read_format = simplified_format(format) | PNG_FORMAT_FLAG_ALPHA;
    image.format = read_format;
    // Four channels for RGB888 and BGRA8888, two for L8, so a 2 x 2 RGB888 frame is decoded into
    // 16 bytes though it ends up using 12.
    uint32_t channels = PNG_IMAGE_SAMPLE_CHANNELS(read_format);
    size_t size = (size_t)image.width * image.height * channels;
    uint8_t* buffer = (uint8_t*)malloc(size);
    if(!buffer) {
        png_image_free(&image);
        return fail(error, error_size, "%s: out of memory", path);
    }
    if(!png_image_finish_read(&image, nullptr, buffer, 0, nullptr)) {
        free(buffer);
        return fail(error, error_size, "%s: %s", path, image.message);
    }
    /* Drop the alpha channel in place, after checking it is opaque; BGRA8888
     * keeps it. */
    uint32_t bpp = png_frame_format_bpp(format);
    size_t pixels = (size_t)image.width * image.height;
    for(size_t i = 0; bpp < channels && i < pixels; i++) {
        // Alpha comes last in a pixel, right after the bpp bytes that are kept: offset 3 for
        // RGB888, 1 for L8.
        if(buffer[i * channels + bpp] != 0xFF) {
            free(buffer);
            return fail(error, error_size, "%s: pixel %zu is not opaque", path, i);
        }
        // Source and target may overlap: pixel 1 of RGB888 moves from bytes 4-6 to 3-5. Going
        // forwards is what makes this work, as the target never passes pixels still to be read.
        memmove(buffer + i * bpp, buffer + i * channels, bpp);
    }
    frame->format = format;
    frame->width = image.width;
    frame->height = image.height;
    frame->pixels = buffer;
    return true;
}

// Frees the pixels and not the frame struct, which belongs to the caller. With the pointer
// cleared, a second call does nothing.
void png_frame_free(PngFrame* frame) {
    free(frame->pixels);
    frame->pixels = nullptr;
}
