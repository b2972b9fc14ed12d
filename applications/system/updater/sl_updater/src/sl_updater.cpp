#include <updater/sl_updater/sl_updater.h>

#include <stdlib.h>
#include <string.h>

#include <vorn_hal_power.h>
#include <vorn_hal_serial.h>
#include <vorn_hal_serial_control.h>

#include "sl_updater_i.h"
#include <storage/storage.h>
#include <updater/helpers/kermit.h>
#include <vorn/core/check.h>
#include <vorn/core/event_loop.h>
#include <vorn/core/event_loop_tick.h>
#include <vorn/core/event_loop_timer.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>
#include <vorn/core/stream_buffer.h>
#include <vorn/core/string.h>

#define TAG "SlUpdater"

#define SL_UPDATER_RX_BUFFER_SIZE 512u
#define SL_UPDATER_IDLE_TIMEOUT_MS 3000u
#define SL_UPDATER_TICK_MS 100u
#define SL_UPDATER_START_BAUD_RATE 115200u
#define SL_UPDATER_AUTO_BAUD_TIMEOUT_MS 13000u
#define SL_UPDATER_IMAGE_TYPE_DELAY_MS 10u
#define SL_UPDATER_KERMIT_TIMEOUT_S 2u

typedef struct {
    const char* choice; /* the bootloader's menu key */
    uint32_t baudrate;
} SlUpdaterBaudeRate;

static const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUD_THROTTLE_COUNT] = {
    {"4", 921600},
    {"3", 460800},
    {"2", 230400},
    {"5", 115200},
    {"1", 38400},
    {"0", 9600},
};

struct SlUpdater {
    VornEventLoop* event_loop;
    VornStreamBuffer* rx_buffer;
    VornString* rx_string;
    VornHalSerialHandle* serial_handle;
    VornEventLoopTimer* idle_timer;
    /* The watchdog's interval from now on. Timer requests take effect on
     * the loop's next pass, so a restart right after a start would still
     * see the old interval: every (re)start names this one. */
    uint32_t idle_interval_ms;
    /* When the last receive event was handled: the silence the watchdog
     * measures starts there, after whatever the event made this side send
     * (a data packet takes seconds at the slow rows). */
    uint32_t idle_since_tick;
    uint8_t install_timeout_seconds;
    bool is_stack_image;
    uint8_t baud_throttle;
    Si917BootloaderState bootloader_state;
    Si917BootloaderMode bootloader_mode;
    Storage* storage;
    File* firmware_file;
    Kermit* kermit;
    SlUpdaterProgressCallback progress_callback;
    void* progress_callback_context;
    /* Set by the interrupt when rx_buffer was full and a byte was lost. */
    volatile bool rx_overflow;
};

size_t sl_updater_prompt_find(const char* text, size_t size, const char* prompt) {
    vorn_check(text != nullptr && prompt != nullptr);
    const size_t length = strlen(prompt);
    if(length > size) {
        return SIZE_MAX;
    }
    for(size_t i = 0; i + length <= size; i++) {
        if(memcmp(text + i, prompt, length) == 0) {
            return i;
        }
    }
    return SIZE_MAX;
}

bool sl_updater_prompt_match(VornString* rx_string, const char* prompt) {
    if(sl_updater_prompt_find(vorn_string_get_cstr(rx_string), vorn_string_size(rx_string), prompt) == SIZE_MAX) {
        return false;
    }
    vorn_string_left(rx_string, 0);
    return true;
}

void sl_updater_rx_text_limit(VornString* rx_string) {
    const size_t size = vorn_string_size(rx_string);
    if(size > SL_UPDATER_RX_TEXT_LIMIT) {
        vorn_string_right(rx_string, size - SL_UPDATER_RX_TEXT_KEEP);
    }
}

static void sl_updater_report(SlUpdater* instance, SlUpdaterProgressPhase phase, uint8_t percentage) {
    if(instance->progress_callback != nullptr) {
        instance->progress_callback(phase, percentage, instance->progress_callback_context);
    }
}

static void sl_updater_send(SlUpdater* instance, const char* text) {
    vorn_hal_serial_tx(instance->serial_handle, reinterpret_cast<const uint8_t*>(text), strlen(text), VornWaitForever);
}

static void sl_updater_send_char(SlUpdater* instance, char c) {
    const uint8_t byte = static_cast<uint8_t>(c);
    vorn_hal_serial_tx(instance->serial_handle, &byte, 1, VornWaitForever);
}

static void sl_updater_stop(SlUpdater* instance) {
    VORN_LOG_I(TAG, "Stopping event loop, state: %d", static_cast<int>(instance->bootloader_state));
    vorn_event_loop_stop(instance->event_loop);
}

static uint32_t sl_updater_install_timeout_ms(const SlUpdater* instance) {
    return static_cast<uint32_t>(instance->install_timeout_seconds) * 1000u;
}

/* Kermit I/O */

static int32_t kermit_comms_send(void* context, const uint8_t* buffer, size_t length) {
    SlUpdater* instance = static_cast<SlUpdater*>(context);
    VORN_LOG_T(TAG, "Sending %d bytes", static_cast<int>(length));
    vorn_hal_serial_tx(instance->serial_handle, buffer, length, VornWaitForever);
    return static_cast<int32_t>(length);
}

static int32_t kermit_src_file_read(void* context, uint8_t* buffer, size_t length) {
    SlUpdater* instance = static_cast<SlUpdater*>(context);
    size_t read = storage_file_read(instance->firmware_file, buffer, length);
    FS_Error error = storage_file_get_error(instance->firmware_file);
    if(error != FSE_OK) {
        /* A short read must not pass for the end of the image. */
        VORN_LOG_E(TAG, "Failed to read firmware file: %s", storage_error_get_desc(error));
        return -1;
    }
    const uint64_t position = storage_file_tell(instance->firmware_file);
    const uint64_t size = storage_file_size(instance->firmware_file);
    /* The image is exactly its size: no end before it, no bytes after. */
    if((read == 0 && position != size) || position > size) {
        VORN_LOG_E(
            TAG,
            "Firmware file read stopped at %llu of %llu bytes",
            static_cast<unsigned long long>(position),
            static_cast<unsigned long long>(size)
        );
        return -1;
    }
    if(instance->progress_callback != nullptr && read > 0) {
        sl_updater_report(
            instance, SlUpdaterProgressPhaseUploading, static_cast<uint8_t>(position * 100u / (size + 1u))
        );
    }
    return static_cast<int32_t>(read);
}

static const KermitIo kermit_io = {kermit_src_file_read, kermit_comms_send};

/* Serial interrupt: bytes into rx_buffer, never waiting. */
static void sl_updater_serial_rx_callback(VornHalSerialHandle* handle, VornHalSerialRxEvent events, void* context) {
    SlUpdater* instance = static_cast<SlUpdater*>(context);
    vorn_check(handle == instance->serial_handle);
    if(events & VornHalSerialRxEventData) {
        while(vorn_hal_serial_rx_available(handle)) {
            uint8_t byte = vorn_hal_serial_rx(handle);
            if(vorn_stream_buffer_send(instance->rx_buffer, &byte, 1, 0) != 1) {
                instance->rx_overflow = true;
            }
        }
    }
}

/* The dialogue step of the current state over the text received so far. */
static void sl_updater_step(SlUpdater* instance) {
    VornString* rx = instance->rx_string;
    const SlUpdaterBaudeRate* row = &sl_updater_baudrate[instance->baud_throttle];
    switch(instance->bootloader_state) {
    case Si917BootloaderStateInit:
        if(sl_updater_prompt_match(rx, "Enter 'U'")) {
            sl_updater_send_char(instance, 'U');
            VORN_LOG_I(TAG, "Leader sent: %c", 'U');
            instance->bootloader_state = Si917BootloaderStateBoot;
        }
        break;
    case Si917BootloaderStateBoot:
        if(sl_updater_prompt_match(rx, "Change UART Baud Rate\r\n")) {
            sl_updater_send_char(instance, 'b');
            VORN_LOG_I(TAG, "UART Baud Rate change request sent: %c", 'b');
            instance->bootloader_state = Si917BootloaderStateChangeBaudRate;
        }
        break;
    case Si917BootloaderStateChangeBaudRate:
        if(sl_updater_prompt_match(rx, "5 115200\r\n")) {
            VornHalSerialHandle* handle = instance->serial_handle;
            sl_updater_send(instance, row->choice);
            VORN_LOG_I(TAG, "UART Baud Rate speed request sent: %s", row->choice);
            vorn_hal_serial_set_baud_rate(handle, row->baudrate);
            VORN_LOG_I(TAG, "Reference baud set %ld", static_cast<long>(vorn_hal_serial_get_baud_rate(handle)));
            sl_updater_send_char(instance, 'U');
            if(vorn_hal_serial_set_auto_baud_rate(
                   handle, VornHalSerialAutoBaudRateMode0x55Frame, SL_UPDATER_AUTO_BAUD_TIMEOUT_MS
               )) {
                VORN_LOG_I(TAG, "Baud rate auto set %ld", static_cast<long>(vorn_hal_serial_get_baud_rate(handle)));
            } else {
                VORN_LOG_E(TAG, "Baud rate auto set failed");
            }
            instance->bootloader_state = Si917BootloaderStateChangeBaudRateNewLeader;
        }
        break;
    case Si917BootloaderStateChangeBaudRateNewLeader:
        sl_updater_send_char(instance, 'U');
        VORN_LOG_I(TAG, "New Leader sent: %c", 'U');
        if(sl_updater_prompt_match(rx, "Baud Rate was updated successfully!")) {
            VORN_LOG_I(TAG, "BL baud rate set to %ld", static_cast<long>(row->baudrate));
            instance->bootloader_state = Si917BootloaderStateSetImageType;
        }
        break;
    case Si917BootloaderStateSetImageType:
        if(sl_updater_prompt_match(rx, "Enter Next Command")) {
            const char type = instance->is_stack_image ? 'B' : '4';
            vorn_delay_ms(SL_UPDATER_IMAGE_TYPE_DELAY_MS);
            sl_updater_send_char(instance, type);
            VORN_LOG_I(TAG, "Image type set to: %c", type);
            instance->bootloader_state = Si917BootloaderStateSetImageSlot;
        }
        break;
    case Si917BootloaderStateSetImageSlot:
        if(sl_updater_prompt_match(
               rx, instance->is_stack_image ? "Enter Wireless Image No(0-f)" : "Enter M4 Image No(1-f)"
           )) {
            const char slot = instance->is_stack_image ? '0' : '1';
            sl_updater_send_char(instance, slot);
            VORN_LOG_I(TAG, "Image slot set to: %c", slot);
            instance->bootloader_state = Si917BootloaderStateKermitInit;
        }
        break;
    case Si917BootloaderStateKermitInit:
        /* The trailing space belongs to the NWP prompt. */
        if(sl_updater_prompt_match(
               rx, instance->is_stack_image ? "Send NWP firmware(*.rps) " : "Send MCU firmware(*.rps)"
           )) {
            VORN_LOG_W(TAG, "Kermit init");
            instance->bootloader_state = Si917BootloaderStateKermitSend;
            if(!kermit_start(instance->kermit, SL_UPDATER_KERMIT_TIMEOUT_S)) {
                VORN_LOG_E(TAG, "Kermit error");
                sl_updater_stop(instance);
            }
        }
        break;
    case Si917BootloaderStateKermitSend:
        if(kermit_is_active(instance->kermit)) {
            if(!vorn_string_empty(rx)) {
                bool fed = kermit_feed_serial_data(
                    instance->kermit, reinterpret_cast<const uint8_t*>(vorn_string_get_cstr(rx)), vorn_string_size(rx)
                );
                vorn_string_left(rx, 0);
                if(!fed) {
                    VORN_LOG_E(TAG, "Kermit error");
                    sl_updater_stop(instance);
                }
            }
            break;
        }
        VORN_LOG_I(TAG, "Kermit upload complete");
        instance->bootloader_state = Si917BootloaderStateWaitInstall;
        sl_updater_report(instance, SlUpdaterProgressPhaseAwaitingInstall, 0);
        /* The text of this event may hold the verdict already. */
        [[fallthrough]];
    case Si917BootloaderStateWaitInstall:
        if(sl_updater_prompt_match(rx, "Upgradation Successful")) {
            VORN_LOG_W(TAG, "Install success");
            instance->bootloader_state = Si917BootloaderStateInstallSuccess;
            sl_updater_stop(instance);
        } else if(sl_updater_prompt_match(rx, "Upgradation Failed")) {
            VORN_LOG_E(TAG, "Install failed");
            instance->bootloader_state = Si917BootloaderStateInstallFail;
            sl_updater_stop(instance);
        }
        break;
    case Si917BootloaderStateInstallSuccess:
    case Si917BootloaderStateInstallFail:
        sl_updater_stop(instance);
        break;
    default:
        VORN_LOG_E(TAG, "Invalid state: %d", static_cast<int>(instance->bootloader_state));
        sl_updater_stop(instance);
        break;
    }
}

static void sl_updater_idle_timer_set(SlUpdater* instance, uint32_t interval_ms) {
    instance->idle_interval_ms = interval_ms;
    vorn_event_loop_timer_start(instance->idle_timer, interval_ms);
}

static void sl_updater_rx_handler(VornEventLoopObject* object, void* context) {
    (void)object;
    SlUpdater* instance = static_cast<SlUpdater*>(context);
    sl_updater_idle_timer_set(instance, instance->idle_interval_ms);
    uint8_t byte;
    while(vorn_stream_buffer_receive(instance->rx_buffer, &byte, 1, 0) == 1) {
        vorn_string_push_back(instance->rx_string, static_cast<char>(byte));
    }
    if(instance->rx_overflow) {
        /* A lost byte breaks the dialogue or the transfer: the caller
         * retries the whole attempt. */
        VORN_LOG_E(TAG, "Receive buffer full, byte dropped");
        sl_updater_stop(instance);
    } else {
        sl_updater_step(instance);
        sl_updater_rx_text_limit(instance->rx_string);
    }
    instance->idle_since_tick = vorn_get_tick();
}

/* Silence on the line: 3 s at any step; after the upload, 3 s and then the
 * install timeout. */
static void sl_updater_idle_timer_callback(void* context) {
    SlUpdater* instance = static_cast<SlUpdater*>(context);
    if(vorn_get_tick() - instance->idle_since_tick < instance->idle_interval_ms) {
        /* Expired during a long receive event; the restart it asked for
         * takes effect on the loop's next pass. */
        return;
    }
    const uint32_t install_timeout_ms = sl_updater_install_timeout_ms(instance);
    if(instance->bootloader_state == Si917BootloaderStateWaitInstall &&
       instance->idle_interval_ms != install_timeout_ms) {
        sl_updater_idle_timer_set(instance, install_timeout_ms);
        VORN_LOG_I(TAG, "Setting install timeout to %d seconds", static_cast<int>(instance->install_timeout_seconds));
        return;
    }
    VORN_LOG_W(TAG, "Watchdog expired");
    sl_updater_stop(instance);
}

/* Install progress: the share of the install timeout passed since the last
 * byte. */
static void sl_updater_tick_callback(void* context) {
    SlUpdater* instance = static_cast<SlUpdater*>(context);
    const uint32_t interval = vorn_event_loop_timer_get_interval(instance->idle_timer);
    if(instance->bootloader_state != Si917BootloaderStateWaitInstall || interval == 0 ||
       interval != sl_updater_install_timeout_ms(instance)) {
        return;
    }
    const uint32_t remaining = vorn_event_loop_timer_get_remaining_time(instance->idle_timer);
    sl_updater_report(
        instance, SlUpdaterProgressPhaseAwaitingInstall, static_cast<uint8_t>((interval - remaining) * 100u / interval)
    );
}

/* Text of an earlier attempt must not answer this one's prompts. */
static void sl_updater_rx_flush(SlUpdater* instance) {
    uint8_t byte;
    while(vorn_stream_buffer_receive(instance->rx_buffer, &byte, 1, 0) == 1) {
    }
    vorn_string_left(instance->rx_string, 0);
    instance->rx_overflow = false;
}

static SlUpdaterStatus sl_update_inner_run(SlUpdater* instance, uint8_t baud_throttle) {
    instance->baud_throttle = baud_throttle;
    kermit_reset_state(instance->kermit);
    sl_updater_rx_flush(instance);

    VornHalSerialHandle* handle = vorn_hal_serial_control_acquire(VornHalSerialIdUsart2);
    if(handle == nullptr) {
        VORN_LOG_E(TAG, "Serial port is busy");
        return SlUpdaterStatusFailure;
    }
    sl_updater_idle_timer_set(instance, SL_UPDATER_IDLE_TIMEOUT_MS);
    instance->bootloader_state = Si917BootloaderStateInit;

    instance->serial_handle = handle;
    vorn_hal_serial_init(handle, SL_UPDATER_START_BAUD_RATE);
    vorn_hal_serial_set_rx_callback(handle, sl_updater_serial_rx_callback, instance);
    vorn_hal_serial_async_rx_start(handle, false);

    vorn_hal_power_reset_917(true);
    sl_updater_send_char(instance, '\0');
    instance->idle_since_tick = vorn_get_tick();

    vorn_event_loop_run(instance->event_loop);

    SlUpdaterStatus status =
        instance->bootloader_state == Si917BootloaderStateInstallSuccess ? SlUpdaterStatusOk : SlUpdaterStatusFailure;
    vorn_event_loop_timer_stop(instance->idle_timer);
    vorn_hal_power_reset_917(false);
    vorn_hal_serial_async_rx_stop(handle);
    vorn_hal_serial_set_rx_callback(handle, nullptr, nullptr);
    vorn_hal_serial_control_release(handle);
    instance->serial_handle = nullptr;
    return status;
}

SlUpdater* sl_updater_alloc(void) {
    VORN_LOG_I(TAG, "Starting");
    SlUpdater* instance = static_cast<SlUpdater*>(calloc(1, sizeof(SlUpdater)));
    instance->event_loop = vorn_event_loop_alloc();
    instance->rx_buffer = vorn_stream_buffer_alloc(SL_UPDATER_RX_BUFFER_SIZE, 1);
    instance->rx_string = vorn_string_alloc();
    instance->kermit = kermit_alloc(&kermit_io, instance);
    instance->storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    instance->firmware_file = storage_file_alloc(instance->storage);
    instance->idle_timer = vorn_event_loop_timer_alloc(
        instance->event_loop, sl_updater_idle_timer_callback, VornEventLoopTimerTypePeriodic, instance
    );
    vorn_event_loop_subscribe_stream_buffer(
        instance->event_loop, instance->rx_buffer, VornEventLoopEventIn, sl_updater_rx_handler, instance
    );
    vorn_event_loop_tick_set(instance->event_loop, SL_UPDATER_TICK_MS, sl_updater_tick_callback, instance);
    instance->install_timeout_seconds = 1;
    instance->baud_throttle = 0;
    instance->bootloader_state = Si917BootloaderStateInit;
    instance->bootloader_mode = Si917BootloaderModeDefault;
    return instance;
}

void sl_updater_free(SlUpdater* instance) {
    vorn_check(instance != nullptr);
    vorn_check(instance->serial_handle == nullptr);
    vorn_event_loop_timer_free(instance->idle_timer);
    vorn_event_loop_unsubscribe(instance->event_loop, instance->rx_buffer);
    vorn_stream_buffer_free(instance->rx_buffer);
    vorn_string_free(instance->rx_string);
    vorn_event_loop_tick_set(instance->event_loop, 0, nullptr, nullptr);
    vorn_event_loop_free(instance->event_loop);
    kermit_free(instance->kermit);
    storage_file_free(instance->firmware_file);
    vorn_record_close(RECORD_STORAGE);
    free(instance);
    VORN_LOG_I(TAG, "Stopped");
}

void sl_updater_set_progress_callback(SlUpdater* instance, SlUpdaterProgressCallback callback, void* context) {
    vorn_check(instance != nullptr);
    instance->progress_callback = callback;
    instance->progress_callback_context = context;
}

SlUpdaterStatus sl_updater_run(
    SlUpdater* instance,
    const char* firmware_path,
    bool is_stack_image,
    uint8_t install_timeout_seconds,
    uint8_t baud_throttle
) {
    vorn_check(instance != nullptr && firmware_path != nullptr);
    vorn_check(instance->serial_handle == nullptr);
    vorn_check(baud_throttle < SL_UPDATER_BAUD_THROTTLE_COUNT);
    instance->is_stack_image = is_stack_image;
    instance->install_timeout_seconds = install_timeout_seconds;
    if(!storage_file_open(instance->firmware_file, firmware_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORN_LOG_E(TAG, "Failed to open firmware file");
        storage_file_close(instance->firmware_file);
        return SlUpdaterStatusFileNotFound;
    }
    const uint64_t size = storage_file_size(instance->firmware_file);
    if(size > SL_UPDATER_MAX_IMAGE_SIZE) {
        VORN_LOG_E(
            TAG,
            "Firmware image of %llu bytes is larger than the co-processor's %llu",
            static_cast<unsigned long long>(size),
            static_cast<unsigned long long>(SL_UPDATER_MAX_IMAGE_SIZE)
        );
        storage_file_close(instance->firmware_file);
        return SlUpdaterStatusImageTooLarge;
    }
    SlUpdaterStatus status = sl_update_inner_run(instance, baud_throttle);
    storage_file_close(instance->firmware_file);
    return status;
}
