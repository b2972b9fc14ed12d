/* SlUpdater: uploads one firmware image into the SiWx917 co-processor
 * through its serial bootloader on USART2. A run resets the co-processor
 * into its bootloader, answers its menu, raises the line speed, chooses the
 * image type and slot, sends the image with Kermit and waits for the
 * bootloader's verdict; at the end the co-processor is reset into its
 * firmware and the port released.
 *
 * The dialogue runs on an event loop of the thread that allocates the object
 * (a VornThread); every call comes from that thread. Retries are the
 * caller's: a failed run may be repeated, e.g. at a slower speed row. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SlUpdaterProgressPhaseUploading = 0,
    SlUpdaterProgressPhaseAwaitingInstall = 1,
    SlUpdaterProgressPhaseNone = 2,
} SlUpdaterProgressPhase;

/* On the running thread, with a percentage of the phase. */
typedef void (*SlUpdaterProgressCallback)(SlUpdaterProgressPhase phase, uint8_t percentage, void* context);

typedef enum {
    SlUpdaterStatusOk = 0,
    SlUpdaterStatusFileNotFound = 1,
    SlUpdaterStatusFailure = 2,
    SlUpdaterStatusImageTooLarge = 3,
} SlUpdaterStatus;

/* The largest image the co-processor takes: 4 MiB, the smallest flash a
 * SiWx917 comes with, which also holds the other image and the bootloader,
 * so no real image comes near it. A larger one is refused before the first
 * session. */
#define SL_UPDATER_MAX_IMAGE_SIZE (4ull << 20)

typedef enum {
    Si917BootloaderStateInit = 0,
    Si917BootloaderStateBoot = 1,
    Si917BootloaderStateChangeBaudRate = 2,
    Si917BootloaderStateChangeBaudRateNewLeader = 3,
    Si917BootloaderStateChangeBaudRateSuccess = 4, /* not entered */
    Si917BootloaderStateSetImageType = 5,
    Si917BootloaderStateSetImageSlot = 6,
    Si917BootloaderStateKermitInit = 7,
    Si917BootloaderStateKermitSend = 8,
    Si917BootloaderStateWaitInstall = 9,
    Si917BootloaderStateInstallSuccess = 10,
    Si917BootloaderStateInstallFail = 11,
} Si917BootloaderState;

typedef enum {
    Si917BootloaderModeDefault = 0,
} Si917BootloaderMode;

/* Rows of the speed table, fastest first: the `baud_throttle` of a run. */
#define SL_UPDATER_BAUD_THROTTLE_COUNT 6u

typedef struct SlUpdater SlUpdater;

/* Opens the "storage" record (waits until it exists). */
SlUpdater* sl_updater_alloc(void);
void sl_updater_free(SlUpdater* instance);

/* NULL: no reports. */
void sl_updater_set_progress_callback(SlUpdater* instance, SlUpdaterProgressCallback callback, void* context);

/* Uploads the image at `firmware_path`: the radio stack (NWP) with
 * `is_stack_image`, else the M4 firmware. The bootloader may stay silent for
 * 3 s at any step, and for `install_timeout_seconds` more after the upload.
 * `baud_throttle` is a row below SL_UPDATER_BAUD_THROTTLE_COUNT (0: 921600,
 * 1: 460800, 2: 230400, 3: 115200, 4: 38400, 5: 9600 baud). A missing image
 * is SlUpdaterStatusFileNotFound and one above SL_UPDATER_MAX_IMAGE_SIZE
 * SlUpdaterStatusImageTooLarge, both without a session; anything else that
 * goes wrong, a read error or an image that ends before its size included,
 * is SlUpdaterStatusFailure. */
SlUpdaterStatus sl_updater_run(
    SlUpdater* instance,
    const char* firmware_path,
    bool is_stack_image,
    uint8_t install_timeout_seconds,
    uint8_t baud_throttle
);

#ifdef __cplusplus
}
#endif
