// Full redraws of both displays with the install screen, and copies of both
// frame buffers, ROUNDS times each: gfx_bench.sh counts the instructions of
// each loop with callgrind. "gfx_bench redraw|copy ROUNDS"; it also prints
// the wall time of the loop.
#include <gfx/gfx.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx_panel.h"
#include "gfx_scenes.h"

// Kept out of line: the script counts inside these functions by name.
extern "C" __attribute__((noinline)) void gfx_bench_redraw(GfxPanel* front, GfxPanel* back, int rounds) {
    for(int i = 0; i < rounds; i++) {
        lv_display_invalidate_area(front->display, nullptr);
        lv_display_invalidate_area(back->display, nullptr);
        lv_refr_now(nullptr);
    }
}

extern "C" __attribute__((noinline)) void
gfx_bench_copy(const GfxPanel* front, const GfxPanel* back, uint8_t* out, int rounds) {
    for(int i = 0; i < rounds; i++) {
        memcpy(out, front->buffer.data(), front->buffer.size());
        memcpy(out + front->buffer.size(), back->buffer.data(), back->buffer.size());
        asm volatile("" : : "r"(out) : "memory");
    }
}

int main(int argc, char** argv) {
    bool redraw = argc == 3 && strcmp(argv[1], "redraw") == 0;
    if(argc != 3 || (!redraw && strcmp(argv[1], "copy") != 0) || atoi(argv[2]) <= 0) {
        fprintf(stderr, "usage: gfx_bench redraw|copy ROUNDS\n");
        return 64;
    }
    int rounds = atoi(argv[2]);
    lv_init();
    {
        GfxPanel front(72, 16, LV_COLOR_FORMAT_RGB888);
        GfxPanel back(160, 80, LV_COLOR_FORMAT_L8);
        InstallScreen screen;
        install_screen_build(front.display, back.display, &screen);
        install_screen_set_progress(&screen, 42, "Writing firmware");
        lv_refr_now(nullptr);
        std::vector<uint8_t> copy(front.buffer.size() + back.buffer.size());
        auto start = std::chrono::steady_clock::now();
        if(redraw)
            gfx_bench_redraw(&front, &back, rounds);
        else
            gfx_bench_copy(&front, &back, copy.data(), rounds);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        printf("%s: %lld ns per round\n", argv[1], (long long)(ns.count() / rounds));
    }
    lv_deinit();
    return 0;
}
