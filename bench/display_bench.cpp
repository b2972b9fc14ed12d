// Both displays on the simulated board for one simulated minute: once with
// the display services idle, once with a new random frame for each panel
// every 8 ms (as the GUI will draw). Each minute runs in a process of its
// own (a device boots once a process); the parent times it and prints
// simulated seconds per wall second for both and their ratio.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <back_display/back_display.h>
#include <front_display/front_display.h>
#include <kernel/kernel.h>
#include <kernel/kernel_host.h>
#include <vorn/core/kernel.h>
#include <vorn/core/record.h>

#include "device_main.h"
#include "sim_back_display.h"
#include "sim_front_panel.h"
#include "sim_irq.h"

namespace {

constexpr double kSimulatedSeconds = 60.0;
constexpr uint32_t kFramePeriodMs = 8;
constexpr size_t kFrontFrameBytes = 72 * 16 * 3;
constexpr size_t kBackFrameBytes = 160 * 80;
static_assert(kFrontFrameBytes % 8 == 0 && kBackFrameBytes % 8 == 0, "frames are whole random steps");

/* What a child reports through its pipe. */
struct MinuteReport {
    uint64_t frames_drawn;
    uint64_t front_frames; /* whole frames the LED panel model received */
    uint32_t front_events; /* device events of the front panel peripherals */
    uint32_t back_bytes;   /* data bytes the SSD1320 model took */
};

int report_fd = -1;
uint64_t frames_drawn;

/* Fills `bytes` from a xorshift generator, eight bytes a step: cheap next
 * to the draws it feeds. */
void fill_random(uint64_t* state, uint8_t* bytes, size_t size) {
    for(size_t i = 0; i < size; i += sizeof(uint64_t)) {
        *state ^= *state << 13;
        *state ^= *state >> 7;
        *state ^= *state << 17;
        memcpy(bytes + i, state, sizeof(uint64_t));
    }
}

/* The GUI's stand-in: draws both panels every 8 ms, on a fixed cadence
 * whatever the draws take. */
int32_t draw_thread(void* context) {
    (void)context;
    static uint8_t front[kFrontFrameBytes];
    static uint8_t back[kBackFrameBytes];
    uint64_t random = 20270101;
    auto* front_display = static_cast<FrontDisplaySrv*>(vorn_record_open(RECORD_FRONT_DISPLAY));
    auto* back_display = static_cast<BackDisplaySrv*>(vorn_record_open(RECORD_BACK_DISPLAY));
    uint32_t next = vorn_get_tick();
    for(;;) {
        fill_random(&random, front, sizeof(front));
        fill_random(&random, back, sizeof(back));
        front_display_draw(front_display, front);
        back_display_draw(back_display, back);
        frames_drawn++;
        next += kFramePeriodMs;
        int32_t ahead = static_cast<int32_t>(next - vorn_get_tick());
        if(ahead > 0) {
            vorn_delay_tick(static_cast<uint32_t>(ahead));
        }
    }
}

void on_time_limit(void* context) {
    (void)context;
    kernel_host_stop();
}

void on_stop(void* context) {
    (void)context;
    MinuteReport report = {frames_drawn, 0, sim_front_panel_get_state().events, 0};
    sim_front_panel_inspect([&report](const LedPanelModel* panel) {
        report.front_frames = led_panel_model_counts(panel).frames;
    });
    if(Ssd1320Model* model = sim_back_display_get_model()) {
        report.back_bytes = ssd1320_model_get_state(model).data_bytes;
    }
    bool sent = write(report_fd, &report, sizeof(report)) == static_cast<ssize_t>(sizeof(report));
    _exit(sent ? 0 : 1);
}

/* The child: the device with the build's services and, when drawing, one
 * more thread that draws. */
[[noreturn]] void run_minute(bool drawing) {
    static VantrelInternalApplication services[16];
    size_t count = VANTREL_SERVICES_COUNT;
    if(count + 1 > sizeof(services) / sizeof(services[0])) {
        _exit(1);
    }
    for(size_t i = 0; i < count; i++) {
        services[i] = VANTREL_SERVICES[i];
    }
    if(drawing) {
        services[count++] = {draw_thread, "DisplayBench", "display_bench", 4096, VantrelInternalApplicationFlagDefault};
    }
    static VantrelServiceTable table;
    table = {services, count, VANTREL_ON_SYSTEM_START, VANTREL_ON_SYSTEM_START_COUNT};

    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO); /* the device's console */
    kernel_init();
    kernel_host_set_clock(KernelHostClockVirtual);
    kernel_host_set_stop_handler(on_stop, nullptr);
    kernel_host_event_schedule(static_cast<uint64_t>(kSimulatedSeconds * 1e9), SimIrqTimeLimit, on_time_limit, nullptr);
    vorn_device_main(&table);
    _exit(1);
}

/* Runs one minute in a child; its wall time in seconds, or a negative
 * number when it failed. */
double time_minute(bool drawing, MinuteReport* report) {
    int fds[2];
    if(pipe(fds) != 0) {
        return -1;
    }
    fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if(child == 0) {
        close(fds[0]);
        report_fd = fds[1];
        run_minute(drawing);
    }
    close(fds[1]);
    bool got = read(fds[0], report, sizeof(*report)) == static_cast<ssize_t>(sizeof(*report));
    close(fds[0]);
    int status = 0;
    bool ended = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return got && ended ? wall : -1;
}

} // namespace

int main() {
    MinuteReport idle = {}, drawing = {};
    double idle_wall = time_minute(false, &idle);
    double drawing_wall = time_minute(true, &drawing);
    if(idle_wall <= 0 || drawing_wall <= 0) {
        fprintf(stderr, "display_bench: a simulated minute did not finish\n");
        return 1;
    }
    double idle_speed = kSimulatedSeconds / idle_wall;
    double drawing_speed = kSimulatedSeconds / drawing_wall;
    printf("display_bench: one simulated minute of both panels on the simulated board\n");
    printf(
        "  idle services:            %8.1f simulated s per wall s (%.3f s wall; %llu LED frames, %u front panel "
        "events, %u SSD1320 bytes)\n",
        idle_speed,
        idle_wall,
        static_cast<unsigned long long>(idle.front_frames),
        idle.front_events,
        idle.back_bytes
    );
    printf(
        "  a frame every %u ms:       %8.1f simulated s per wall s (%.3f s wall; %llu frames drawn, %llu LED frames, "
        "%u front panel events, %u SSD1320 bytes)\n",
        kFramePeriodMs,
        drawing_speed,
        drawing_wall,
        static_cast<unsigned long long>(drawing.frames_drawn),
        static_cast<unsigned long long>(drawing.front_frames),
        drawing.front_events,
        drawing.back_bytes
    );
    printf(
        "  idle / drawing:           %8.2f (aim: drawing at least 100 x real time: %s)\n",
        idle_speed / drawing_speed,
        drawing_speed >= 100.0 ? "met" : "NOT met"
    );
    return 0;
}
