#include <vorn_hal_serial_control.h>

#include <string.h>

#include "vorn_hal_serial_i.h"
#include <vorn/core/check.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/message_queue.h>
#include <vorn/core/thread.h>

// With the queue full, further callers wait for a free place rather than fail.
#define SERIAL_CONTROL_QUEUE_LENGTH 8u
#define SERIAL_CONTROL_STACK_SIZE 768u
#define SERIAL_CONTROL_LOG_BAUD_MIN 9600u
#define SERIAL_CONTROL_LOG_BAUD_MAX 4000000u
#define SERIAL_CONTROL_LOG_DEFAULT_ID VornHalSerialIdUsart6
#define SERIAL_CONTROL_LOG_DEFAULT_BAUD 230400u
/* Bit 0 of a request's lock: the request is done. */
#define SERIAL_CONTROL_DONE 1u

// serial_control_process accepts values up to the logging type, so a type added after it needs
// that check raised as well.
typedef enum {
    VornHalSerialControlMessageTypeStop = 0,
    VornHalSerialControlMessageTypeAcquire = 1,
    VornHalSerialControlMessageTypeRelease = 2,
    VornHalSerialControlMessageTypeIsBusy = 3,
    VornHalSerialControlMessageTypeLogging = 4,
} VornHalSerialControlMessageType;

typedef struct {
    VornHalSerialId id;
    uint32_t baud_rate;
} VornHalSerialControlLogging;

/* Acquire: input VornHalSerialId*, output VornHalSerialHandle**.
 * Release: input VornHalSerialHandle*. IsBusy: input VornHalSerialId*,
 * output bool*. Logging: input VornHalSerialControlLogging*. */
typedef struct {
    VornHalSerialControlMessageType type;
    VornEventFlag* api_lock; /* NULL: nobody waits */
    void* input;
    void* output;
} VornHalSerialControlMessage;

// Clients receive pointers into handles, and a handle's in_use is set only while a client holds
// it. The log's own use does not set it, so a port carrying the log can still be acquired.
typedef struct {
    bool initialized;
    VornHalSerialHandle handles[VornHalSerialIdMax];
    VornMessageQueue* queue;
    VornThread* thread;
    VornHalSerialId log_config_serial_id; /* VornHalSerialIdMax: logging off */
    uint32_t log_config_serial_baud_rate;
    VornLogHandler log_handler;
    VornHalSerialHandle* log_serial; /* the port carrying the log, or NULL */
} VornHalSerialControl;

static VornHalSerialControl serial_control;

static void serial_control_log_write(const uint8_t* data, size_t size, void* context) {
    // vorn_hal_serial_tx fails its check on a size of 0, so empty writes are dropped here.
    if(size > 0) {
        vorn_hal_serial_tx(static_cast<VornHalSerialHandle*>(context), data, size, VornWaitForever);
    }
}

/* Takes the log off its port, if any, and puts it on `handle`, if given. */
static void serial_control_log_set_handle(VornHalSerialHandle* handle) {
    if(serial_control.log_serial) {
        // The handler goes first: a log write to a port already deinitialised would crash in
        // vorn_hal_serial_tx.
        vorn_log_remove_handler(serial_control.log_handler);
        vorn_hal_serial_deinit(serial_control.log_serial);
        serial_control.log_serial = NULL;
    }
    if(handle) {
        serial_control.log_serial = handle;
        // Here the port has to be ready before the handler is added. When `handle` already carried
        // the log, it was deinitialised above, so this init applies a new baud rate.
        vorn_hal_serial_init(handle, serial_control.log_config_serial_baud_rate);
        serial_control.log_handler = VornLogHandler{serial_control_log_write, handle};
        vorn_log_add_handler(serial_control.log_handler);
    }
}

static void serial_control_acquire(const VornHalSerialControlMessage* message) {
    VornHalSerialId id = *static_cast<const VornHalSerialId*>(message->input);
    VornHalSerialHandle** output = static_cast<VornHalSerialHandle**>(message->output);
    VornHalSerialHandle* handle = &serial_control.handles[id];
    // A port held by a client is refused at once with NULL; nobody is put in line for it.
    if(handle->in_use) {
        *output = NULL;
        return;
    }
    if(id == serial_control.log_config_serial_id) {
        // The log must leave the port before the client gets it, or the client's own
        // vorn_hal_serial_init would fail on a port that is still initialised.
        serial_control_log_set_handle(NULL);
    }
    handle->in_use = true;
    *output = handle;
}

static void serial_control_release(const VornHalSerialControlMessage* message) {
    VornHalSerialHandle* handle = static_cast<VornHalSerialHandle*>(message->input);
    vorn_check(handle->in_use);
    /* A client may give the port back without ever initialising it, or
     * after deinitialising it itself. */
    if(vorn_hal_serial_is_initialized(handle)) {
        // Needed before the log can return below, since that initialises the port again.
        vorn_hal_serial_deinit(handle);
    }
    handle->in_use = false;
    if(handle->id == serial_control.log_config_serial_id) {
        // Uses the baud rate stored now, which may have been changed while the client held the
        // port.
        serial_control_log_set_handle(handle);
    }
}

static void serial_control_logging(const VornHalSerialControlMessage* message) {
    const VornHalSerialControlLogging* logging = static_cast<const VornHalSerialControlLogging*>(message->input);
    // Stored even when a client holds the port. In that case the log goes off altogether, leaving
    // its former port too, and starts on the new one when the client releases it.
    serial_control.log_config_serial_id = logging->id;
    serial_control.log_config_serial_baud_rate = logging->baud_rate;
    // The range test guards the table access: VornHalSerialIdMax, meaning off, is not a valid
    // index.
    if(logging->id < VornHalSerialIdMax && !serial_control.handles[logging->id].in_use) {
        serial_control_log_set_handle(&serial_control.handles[logging->id]);
    } else {
        serial_control_log_set_handle(NULL);
    }
}

/* Runs one request and answers it; false once the thread is to end. */
static bool serial_control_process(const VornHalSerialControlMessage* message) {
    vorn_check(message->type <= VornHalSerialControlMessageTypeLogging);
    bool keep_running = true;
    switch(message->type) {
    case VornHalSerialControlMessageTypeStop:
        keep_running = false;
        break;
    case VornHalSerialControlMessageTypeAcquire:
        serial_control_acquire(message);
        break;
    case VornHalSerialControlMessageTypeRelease:
        serial_control_release(message);
        break;
    case VornHalSerialControlMessageTypeIsBusy:
        *static_cast<bool*>(message->output) =
            serial_control.handles[*static_cast<const VornHalSerialId*>(message->input)].in_use;
        break;
    case VornHalSerialControlMessageTypeLogging:
        serial_control_logging(message);
        break;
    }
    // Answering comes last, because the waiting caller may then return, and input and output can
    // point to its local variables.
    if(message->api_lock) {
        vorn_event_flag_set(message->api_lock, SERIAL_CONTROL_DONE);
    }
    return keep_running;
}

/* After a stop, the requests already queued are still answered. */
static int32_t serial_control_thread(void* context) {
    (void)context;
    bool running = true;
    VornHalSerialControlMessage message;
    for(;;) {
        // While running, the thread sleeps until a request comes. After a stop it no longer waits,
        // and the first failed get, on an empty queue, ends it.
        VornStatus status = vorn_message_queue_get(serial_control.queue, &message, running ? VornWaitForever : 0);
        if(!running && status != VornStatusOk) {
            return 0;
        }
        vorn_check(status == VornStatusOk);
        // The call stands left of the && so that it is still made once running is false; swapped,
        // the remaining requests would be dropped and their callers would wait forever.
        running = serial_control_process(&message) && running;
    }
}

// Returns only when the request is done, so callers can pass pointers to their own locals as input
// and output.
static void serial_control_request(VornHalSerialControlMessageType type, void* input, void* output) {
    VornHalSerialControlMessage message = {type, NULL, input, output};
    /* Before the scheduler starts nothing can compete, and the thread could
     * not answer yet. */
    if(!vorn_kernel_is_running()) {
        serial_control_process(&message);
        return;
    }
    message.api_lock = vorn_event_flag_alloc();
    vorn_check(vorn_message_queue_put(serial_control.queue, &message, VornWaitForever) == VornStatusOk);
    uint32_t flags = vorn_event_flag_wait(message.api_lock, SERIAL_CONTROL_DONE, VornFlagWaitAny, VornWaitForever);
    vorn_check(!(flags & VornFlagError));
    vorn_event_flag_free(message.api_lock);
}

void vorn_hal_serial_control_forget(void) {
    memset(&serial_control, 0, sizeof(serial_control));
}

void vorn_hal_serial_control_init(void) {
    vorn_check(!serial_control.initialized);
    for(uint32_t id = 0; id < VornHalSerialIdMax; id++) {
        serial_control.handles[id].id = static_cast<VornHalSerialId>(id);
        serial_control.handles[id].in_use = false;
    }
    serial_control.queue = vorn_message_queue_alloc(SERIAL_CONTROL_QUEUE_LENGTH, sizeof(VornHalSerialControlMessage));
    serial_control.thread =
        vorn_thread_alloc_ex("SerialControlDriver", SERIAL_CONTROL_STACK_SIZE, serial_control_thread, NULL);
    vorn_thread_set_priority(serial_control.thread, VornThreadPriorityHighest);
    // Must be set explicitly, since 0 is the id of a real port and would mean that the log belongs
    // there.
    serial_control.log_config_serial_id = VornHalSerialIdMax;
    serial_control.log_serial = NULL;
    // Set before the logging call below, which returns without effect while this is false. The
    // thread is started before it too, because with the scheduler running that call waits for the
    // thread's answer.
    serial_control.initialized = true;
    vorn_thread_start(serial_control.thread);
    vorn_hal_serial_control_set_logging_config(SERIAL_CONTROL_LOG_DEFAULT_ID, SERIAL_CONTROL_LOG_DEFAULT_BAUD);
}

// Returns NULL if another client has the port. The handle comes uninitialised, so the client calls
// vorn_hal_serial_init with the rate it wants.
VornHalSerialHandle* vorn_hal_serial_control_acquire(VornHalSerialId id) {
    vorn_check(serial_control.initialized);
    vorn_check(id < VornHalSerialIdMax);
    VornHalSerialHandle* handle = NULL;
    serial_control_request(VornHalSerialControlMessageTypeAcquire, &id, &handle);
    return handle;
}

void vorn_hal_serial_control_release(VornHalSerialHandle* handle) {
    vorn_check(serial_control.initialized);
    // Only pointers into the control's own table are accepted. Releasing a port twice passes here
    // but fails the in_use check in serial_control_release.
    vorn_check(handle >= &serial_control.handles[0] && handle < &serial_control.handles[VornHalSerialIdMax]);
    serial_control_request(VornHalSerialControlMessageTypeRelease, handle, NULL);
}

// Tells whether a client holds the port; one that only carries the log is not busy. The answer can
// be outdated by the time it is used, so only an acquire settles it.
bool vorn_hal_serial_control_is_busy(VornHalSerialId id) {
    vorn_check(serial_control.initialized);
    vorn_check(id < VornHalSerialIdMax);
    bool busy = false;
    serial_control_request(VornHalSerialControlMessageTypeIsBusy, &id, &busy);
    return busy;
}

void vorn_hal_serial_control_set_logging_config(VornHalSerialId id, uint32_t baud_rate) {
    // VornHalSerialIdMax is allowed and turns the log off, but the baud rate must be in range even
    // then.
    vorn_check(id <= VornHalSerialIdMax);
    vorn_check(baud_rate >= SERIAL_CONTROL_LOG_BAUD_MIN && baud_rate <= SERIAL_CONTROL_LOG_BAUD_MAX);
    if(!serial_control.initialized) {
        return;
    }
    VornHalSerialControlLogging logging = {id, baud_rate};
    serial_control_request(VornHalSerialControlMessageTypeLogging, &logging, NULL);
}
