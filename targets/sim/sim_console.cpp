/*
 * Passes the bytes a UART line delivers to its peer on to standard output and then, while a mirror
 * is open, to a file. Attaching registers one static peer without context, so the mirror belongs
 * to the process and not to a line.
 */
#include "sim_console.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "sim_exit.h"

// -1 while no mirror is open; otherwise a descriptor owned here.
static int sim_console_file = -1;

/* Unbuffered, so that nothing is lost however the process ends, and usable
 * with interrupts disabled. */
static void sim_console_write(int fd, const uint8_t* data, size_t size) {
    // write() may take only a part: of 100 bytes with 60 taken, the next pass offers the last 40.
    while(size > 0) {
        ssize_t written = write(fd, data, size);
        if(written < 0) {
            if(errno == EINTR) {
                continue;
            }
            // An error other than EINTR drops the rest of the data.
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

static void sim_console_device_data(
    void* context, const uint8_t* data, size_t size, uint64_t first_end_ns, uint64_t byte_ns, uint32_t baud
) {
    (void)context;
    (void)first_end_ns;
    (void)byte_ns;
    (void)baud;
    sim_console_write(STDOUT_FILENO, data, size);
    if(sim_console_file >= 0) {
        sim_console_write(sim_console_file, data, size);
    }
}

static const UartLinePeer sim_console_peer = {sim_console_device_data, NULL};

void sim_console_attach(UartLine* line) {
    uart_line_attach_peer(line, &sim_console_peer, NULL);
}

void sim_console_set_file(const char* path) {
    if(sim_console_file >= 0) {
        close(sim_console_file);
        sim_console_file = -1;
    }
    if(!path) {
        return;
    }
    sim_console_file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if(sim_console_file < 0) {
        fprintf(stderr, "updater_sim: cannot open console file '%s': %s\n", path, strerror(errno));
        sim_exit(SimExitUsage);
    }
}
