/*
 * Runs a shell command on a pseudo-terminal and carries bytes between it and a UART line. The
 * device's bytes arrive in a line callback, which writes them at once and queues what the terminal
 * refuses; a thread drains that queue and sends the program's output to the line. The callback,
 * the thread and the stopping caller share the queue under a lock, and a pipe wakes the thread
 * from its poll. A bridge can be started again, but only after a stop, even if its program ended
 * by itself.
 */
#include "sim_pty_bridge.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <vector>

// How long a program may take to end after SIGTERM before SIGKILL follows.
#define SIM_PTY_BRIDGE_KILL_WAIT_MS 1000
#define SIM_PTY_BRIDGE_READ_SIZE 4096

struct SimPtyBridge {
    UartLine* line;
    UartLinePeer peer;
    // Guards out and stopping once the bridge runs. The start fills the fields without it, before
    // the peer is attached and the thread exists.
    std::mutex lock;
    // -1 while stopped, which makes the device callback drop its bytes.
    int master = -1;
    // The thread polls the read end; a byte in the write end makes it look at stopping and out
    // again.
    int wake[2] = {-1, -1};
    pid_t pid = -1;
    int status = -1; /* once reaped */
    bool running = false;
    bool stopping = false;
    pthread_t thread;
    /* The device's bytes that the terminal did not take yet. */
    std::vector<uint8_t> out;
};

static void sim_pty_bridge_sleep_ms(int ms) {
    // 1500 ms becomes 1 s and 500000000 ns. A signal can cut the sleep short.
    struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&delay, NULL);
}

/* Writes what the terminal takes now; the lock is held. */
static void sim_pty_bridge_flush_locked(SimPtyBridge* bridge) {
    while(!bridge->out.empty() && bridge->master >= 0) {
        ssize_t written = write(bridge->master, bridge->out.data(), bridge->out.size());
        if(written <= 0) {
            if(written < 0 && errno == EINTR) {
                continue;
            }
            // EAGAIN means the terminal is full: the bytes stay queued until poll reports room.
            if(written < 0 && errno != EAGAIN) {
                bridge->out.clear(); /* the program is gone */
            }
            return;
        }
        bridge->out.erase(bridge->out.begin(), bridge->out.begin() + written);
    }
}

static void sim_pty_bridge_on_device_data(
    void* context, const uint8_t* data, size_t size, uint64_t first_end_ns, uint64_t byte_ns, uint32_t baud
) {
    (void)first_end_ns;
    (void)byte_ns;
    (void)baud;
    SimPtyBridge* bridge = static_cast<SimPtyBridge*>(context);
    std::lock_guard<std::mutex> guard(bridge->lock);
    if(bridge->master < 0) {
        return;
    }
    bridge->out.insert(bridge->out.end(), data, data + size);
    sim_pty_bridge_flush_locked(bridge);
    // The thread may be in a poll that does not ask for POLLOUT, so it is woken to build its event
    // set anew. If the pipe is full the byte is lost, but the unread ones wake the thread anyway.
    if(!bridge->out.empty()) {
        uint8_t signal = 0;
        (void)!write(bridge->wake[1], &signal, 1);
    }
}

/* The program's bytes go out at the device's rate, so they always fit. */
static void sim_pty_bridge_on_device_baud(void* context, uint32_t baud) {
    SimPtyBridge* bridge = static_cast<SimPtyBridge*>(context);
    if(baud) {
        uart_line_peer_set_baud(bridge->line, baud);
    }
}

/* Moves the program's output onto the line and the device's bytes into the
 * terminal when it has room. */
static void* sim_pty_bridge_thread(void* context) {
    SimPtyBridge* bridge = static_cast<SimPtyBridge*>(context);
    bool readable = true;
    uint8_t buffer[SIM_PTY_BRIDGE_READ_SIZE];
    for(;;) {
        struct pollfd fds[2] = {};
        fds[0].fd = bridge->wake[0];
        fds[0].events = POLLIN;
        fds[1].fd = bridge->master;
        {
            std::lock_guard<std::mutex> guard(bridge->lock);
            if(bridge->stopping) {
                return NULL;
            }
            fds[1].events = static_cast<short>((readable ? POLLIN : 0) | (bridge->out.empty() ? 0 : POLLOUT));
        }
        // poll reports a hang-up even when no events are asked for, which would make this loop
        // spin after the program has closed the terminal. A negative descriptor is ignored, so
        // only the pipe can wake the thread then.
        if(fds[1].events == 0) {
            fds[1].fd = -1;
        }
        // After a failed poll the result fields mean nothing, so the round starts over.
        if(poll(fds, 2, -1) < 0) {
            continue;
        }
        if(fds[0].revents & POLLIN) {
            (void)!read(bridge->wake[0], buffer, sizeof(buffer));
        }
        if(fds[1].revents & POLLOUT) {
            std::lock_guard<std::mutex> guard(bridge->lock);
            sim_pty_bridge_flush_locked(bridge);
        }
        if(readable && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t count = read(bridge->master, buffer, sizeof(buffer));
            if(count > 0) {
                uart_line_peer_send(bridge->line, buffer, static_cast<size_t>(count));
            } else if(count == 0 || errno != EINTR) {
                /* Every holder of the terminal's other side has closed it. */
                readable = false;
            }
        }
    }
}

SimPtyBridge* sim_pty_bridge_alloc(UartLine* line) {
    SimPtyBridge* bridge = new SimPtyBridge;
    bridge->line = line;
    bridge->peer = UartLinePeer{sim_pty_bridge_on_device_data, sim_pty_bridge_on_device_baud};
    return bridge;
}

void sim_pty_bridge_free(SimPtyBridge* bridge) {
    if(bridge) {
        // The line and the thread hold pointers to the bridge until the stop has detached the one
        // and joined the other.
        sim_pty_bridge_stop(bridge);
        delete bridge;
    }
}

/* The child, between fork and exec: async-signal-safe calls only. */
[[noreturn]] static void sim_pty_bridge_child(const char* slave_name, const char* command) {
    // A blocked-signal mask and an ignored SIGPIPE would survive exec, so both are put back to
    // their defaults for the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
    signal(SIGPIPE, SIG_DFL);
    // A new session also makes the child leader of its own process group, so kill(-pid) reaches
    // the shell and the processes it starts there. Only a session leader can take the terminal as
    // its controlling one below.
    setsid();
    int slave = open(slave_name, O_RDWR);
    if(slave < 0) {
        _exit(127);
    }
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    // A slave numbered 0 or 1 is itself a standard stream and must stay open. Standard error is
    // left as inherited.
    if(slave > STDOUT_FILENO) {
        close(slave);
    }
    execl("/bin/sh", "sh", "-c", command, (char*)NULL);
    _exit(127);
}

bool sim_pty_bridge_start(SimPtyBridge* bridge, const char* command) {
    // Only sim_pty_bridge_stop clears running, so a program that has ended still counts here until
    // then.
    if(bridge->running) {
        fprintf(stderr, "updater_sim: a co-processor program runs already\n");
        return false;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave_name[128];
    if(master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
       ptsname_r(master, slave_name, sizeof(slave_name)) != 0) {
        fprintf(stderr, "updater_sim: cannot open a pseudo-terminal: %s\n", strerror(errno));
        if(master >= 0) {
            close(master);
        }
        return false;
    }
    /* Raw mode before the program starts, so nothing is echoed or altered. */
    int slave = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios settings;
    if(slave < 0 || tcgetattr(slave, &settings) != 0) {
        fprintf(stderr, "updater_sim: cannot set up the pseudo-terminal: %s\n", strerror(errno));
        close(master);
        if(slave >= 0) {
            close(slave);
        }
        return false;
    }
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    pid_t pid = fork();
    if(pid == 0) {
        sim_pty_bridge_child(slave_name, command);
    }
    close(slave);
    if(pid < 0) {
        fprintf(stderr, "updater_sim: cannot start '%s': %s\n", command, strerror(errno));
        close(master);
        return false;
    }
    // The device callback writes with the lock held, so a full terminal has to answer EAGAIN
    // instead of blocking.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if(pipe2(bridge->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "updater_sim: cannot make a pipe: %s\n", strerror(errno));
        kill(-pid, SIGKILL);
        waitpid(pid, NULL, 0);
        close(master);
        return false;
    }
    bridge->master = master;
    bridge->pid = pid;
    bridge->status = -1;
    bridge->stopping = false;
    bridge->out.clear();
    bridge->running = true;
    // The baud callback reports changes; a rate the device set earlier is taken over here.
    uint32_t baud = uart_line_device_get_baud(bridge->line);
    if(baud) {
        uart_line_peer_set_baud(bridge->line, baud);
    }
    uart_line_attach_peer(bridge->line, &bridge->peer, bridge);
    pthread_create(&bridge->thread, NULL, sim_pty_bridge_thread, bridge);
    return true;
}

/* Reaps the program if it has ended; true once it has. */
static bool sim_pty_bridge_reap(SimPtyBridge* bridge, int flags) {
    // A child can be reaped only once, so later calls rely on the stored status.
    if(bridge->status >= 0) {
        return true;
    }
    int status = 0;
    pid_t done = waitpid(bridge->pid, &status, flags);
    // With WNOHANG, waitpid returns 0 while the program still runs.
    if(done != bridge->pid) {
        return false;
    }
    // As in a shell: exit code 3 gives 3, and death by SIGKILL (9) gives 137.
    bridge->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

void sim_pty_bridge_stop(SimPtyBridge* bridge) {
    if(!bridge->running) {
        return;
    }
    if(!sim_pty_bridge_reap(bridge, WNOHANG)) {
        kill(-bridge->pid, SIGTERM);
        int waited = 0;
        while(!sim_pty_bridge_reap(bridge, WNOHANG) && waited < SIM_PTY_BRIDGE_KILL_WAIT_MS) {
            sim_pty_bridge_sleep_ms(5);
            waited += 5;
        }
        if(bridge->status < 0) {
            kill(-bridge->pid, SIGKILL);
            // Without WNOHANG this blocks until the killed program is reaped.
            sim_pty_bridge_reap(bridge, 0);
        }
    }
    {
        // The flag is set before the wake-up byte, so the woken thread finds it. The lock is
        // released before the join, because the thread needs it to read the flag.
        std::lock_guard<std::mutex> guard(bridge->lock);
        bridge->stopping = true;
    }
    uint8_t signal = 0;
    (void)!write(bridge->wake[1], &signal, 1);
    // The thread uses the master and the pipe without the lock, so they may be closed only after
    // it has ended.
    pthread_join(bridge->thread, NULL);
    uart_line_detach_peer(bridge->line);
    {
        std::lock_guard<std::mutex> guard(bridge->lock);
        close(bridge->master);
        bridge->master = -1;
        bridge->out.clear();
    }
    close(bridge->wake[0]);
    close(bridge->wake[1]);
    bridge->running = false;
}

bool sim_pty_bridge_is_running(SimPtyBridge* bridge) {
    // May reap the program as a side effect; the status stays available to sim_pty_bridge_wait
    // until the stop.
    return bridge->running && !sim_pty_bridge_reap(bridge, WNOHANG);
}

int sim_pty_bridge_wait(SimPtyBridge* bridge, int timeout_ms) {
    if(!bridge->running) {
        return -1;
    }
    int waited = 0;
    while(!sim_pty_bridge_reap(bridge, WNOHANG)) {
        // Tested after each look at the program, so a timeout of 0 still looks once. With 12 ms it
        // looks at 0, 5, 10 and 15 ms and then gives up, leaving the program running.
        if(waited >= timeout_ms) {
            return -1;
        }
        sim_pty_bridge_sleep_ms(5);
        waited += 5;
    }
    return bridge->status;
}
