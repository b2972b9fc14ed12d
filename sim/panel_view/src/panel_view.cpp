/*
 * Draws the simulated front LED panel and back panel into one pixel buffer owned by the caller,
 * then hands it to png_writer. panel_view_compose clears the buffer and lets compose_front and
 * compose_back fill their own areas, both finding their place through pixel_at. No state is kept
 * between calls. The buffer must hold PANEL_VIEW_WIDTH * PANEL_VIEW_HEIGHT * 3 bytes, as no size
 * is passed along.
 */
#include <sim/panel_view/panel_view.h>

#include <math.h>
#include <string.h>

#include <png_writer/png_writer.h>

namespace {

constexpr uint32_t kBytesPerPixel = 3;

/* Pixel (x, y) of an LED's cell lies on its dot: within 3.5 pixels of the
 * cell's centre, measured from pixel centres (in half pixels, so integer). */
bool on_dot(uint32_t x, uint32_t y) {
    // Both offsets are odd, from -7 to 7, and 49 is 3.5 pixels squared in half-pixel units. Pixel
    // (1, 2) gives 25 + 9 = 34 and is lit; (1, 1) gives 50 and stays dark, as does the cell's
    // whole outer ring.
    int32_t dx = static_cast<int32_t>(2 * x + 1) - static_cast<int32_t>(PANEL_VIEW_FRONT_SCALE);
    int32_t dy = static_cast<int32_t>(2 * y + 1) - static_cast<int32_t>(PANEL_VIEW_FRONT_SCALE);
    return dx * dx + dy * dy <= 49;
}

uint8_t* pixel_at(uint8_t* pixels, uint32_t x, uint32_t y) {
    return pixels + (static_cast<size_t>(y) * PANEL_VIEW_WIDTH + x) * kBytesPerPixel;
}

void compose_front(const PanelViewScreens* screens, uint8_t* pixels) {
    for(uint32_t row = 0; row < LED_PANEL_HEIGHT; row++) {
        for(uint32_t column = 0; column < LED_PANEL_WIDTH; column++) {
            const uint16_t* rgb = screens->front[row][column];
            uint8_t bgr[3] = {
                panel_view_channel_to_8bit(rgb[2]),
                panel_view_channel_to_8bit(rgb[1]),
                panel_view_channel_to_8bit(rgb[0]),
            };
            for(uint32_t y = 0; y < PANEL_VIEW_FRONT_SCALE; y++) {
                for(uint32_t x = 0; x < PANEL_VIEW_FRONT_SCALE; x++) {
                    // Pixels off the dot are skipped, not painted, so they keep the black that
                    // panel_view_compose laid down.
                    if(on_dot(x, y)) {
                        memcpy(
                            pixel_at(
                                pixels,
                                PANEL_VIEW_FRONT_X + column * PANEL_VIEW_FRONT_SCALE + x,
                                PANEL_VIEW_FRONT_Y + row * PANEL_VIEW_FRONT_SCALE + y
                            ),
                            bgr,
                            sizeof(bgr)
                        );
                    }
                }
            }
        }
    }
}

void compose_back(const PanelViewScreens* screens, uint8_t* pixels) {
    for(uint32_t y = 0; y < PANEL_VIEW_BACK_HEIGHT; y++) {
        uint8_t* line = pixel_at(pixels, PANEL_VIEW_BACK_X, PANEL_VIEW_BACK_Y + y);
        const uint8_t* levels = screens->back + (y / PANEL_VIEW_BACK_SCALE) * SSD1320_MODEL_WIDTH;
        for(uint32_t x = 0; x < PANEL_VIEW_BACK_WIDTH; x++) {
            /* Levels 0..15 spread evenly over 0..255. */
            memset(line + x * kBytesPerPixel, (levels[x / PANEL_VIEW_BACK_SCALE] & 0x0F) * 17, kBytesPerPixel);
        }
    }
}

} // namespace

uint8_t panel_view_channel_to_8bit(uint16_t value) {
    // 0 gives 0, 65535 gives 255 and 32768 gives 199. The quotient never exceeds 1, so the rounded
    // result fits a byte.
    return static_cast<uint8_t>(lround(255.0 * pow(value / 65535.0, 1.0 / 2.8)));
}

void panel_view_compose(const PanelViewScreens* screens, uint8_t* pixels) {
    // Must come first: the margins and the gaps between dots are written nowhere else.
    memset(pixels, 0, static_cast<size_t>(PANEL_VIEW_WIDTH) * PANEL_VIEW_HEIGHT * kBytesPerPixel);
    compose_front(screens, pixels);
    compose_back(screens, pixels);
}

bool panel_view_write_png(const char* path, const uint8_t* pixels, char* error, size_t error_size) {
    return png_frame_write(
        path, PngFrameFormatRgb888, PANEL_VIEW_WIDTH, PANEL_VIEW_HEIGHT, 0, pixels, error, error_size
    );
}
