/* The simulated SiWx917 bootloader's dialogue (see siwx917_model.h): menus,
 * speed change, image type and slot, the Kermit transfer and the install.
 * It knows no clock and no line: it takes the bytes it sampled one at a
 * time and acts through Siwx917BootloaderIo. One object is one boot into the
 * bootloader. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <sim/siwx917/siwx917_model.h>

typedef struct {
    void (*send)(void* context, const uint8_t* data, size_t size);
    /* The line's speed from now on, both ways. */
    void (*set_baud)(void* context, uint32_t baud);
    /* Arms the one timer `ms` from now, replacing any armed time. */
    void (*set_timer)(void* context, uint32_t ms);
    void (*cancel_timer)(void* context);
    /* The transfer ended or the verdict was given: the record is worth
     * saving. */
    void (*milestone)(void* context);
} Siwx917BootloaderIo;

typedef struct Siwx917Bootloader Siwx917Bootloader;

/* `silent`: this session stays silent from options->silent_step on.
 * `installs` counts installs across sessions (failing_installs); it and
 * `session` must outlive the object. Nothing happens until start. */
Siwx917Bootloader* siwx917_bootloader_alloc(
    const Siwx917Options* options,
    bool silent,
    uint32_t* installs,
    const Siwx917BootloaderIo* io,
    void* context,
    Siwx917Session* session
);
void siwx917_bootloader_free(Siwx917Bootloader* bootloader);

/* Reset was just released: 115200 baud, the banner after boot_ms. */
void siwx917_bootloader_start(Siwx917Bootloader* bootloader);
void siwx917_bootloader_feed(Siwx917Bootloader* bootloader, uint8_t byte);
/* The armed timer fell due. */
void siwx917_bootloader_timer(Siwx917Bootloader* bootloader);
