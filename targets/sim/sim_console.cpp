#include "sim_console.h"

#include <errno.h>
#include <unistd.h>

#include "core/log.h"

/* Unbuffered, so that nothing is lost however the process ends, and usable
 * with interrupts disabled. */
static void sim_console_write(const uint8_t* data, size_t size, void* context) {
    (void)context;
    while(size > 0) {
        ssize_t written = write(STDOUT_FILENO, data, size);
        if(written < 0) {
            if(errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void sim_console_init(void) {
    vorn_log_add_handler(VornLogHandler{sim_console_write, NULL});
}
