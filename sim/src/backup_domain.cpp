/*
 * Keeps a backup domain, its registers and a real-time clock, either in a shared file mapping that
 * survives the run or in plain memory. The clock is stored as a calendar value plus the host time
 * at which it was valid, and each read of the running clock moves both forward. On the real clock,
 * time between runs therefore counts; on simulated time, the calendar goes on from its last stored
 * value. One global state holds the open domain, so open must succeed before the reset and clock
 * functions are called.
 */
#include <sim/backup_domain.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <kernel/kernel_host.h>

namespace {

// State of this run only; what must survive lives in the domain itself.
struct SimBackupDomainState {
    SimBackupDomain* domain = nullptr;
    // Tells close whether there is a mapping to undo; the in-memory domain is static storage and
    // must not be unmapped.
    bool mapped = false;
    /* Virtual clock: the calendar and simulated time at the last reference
     * point of this run, and the simulated time last seen. */
    bool anchored = false;
    int64_t anchor_calendar_ms = 0;
    uint64_t anchor_virtual_ns = 0;
    uint64_t last_virtual_ns = 0;
};

SimBackupDomainState state;
SimBackupDomain memory_domain;

int64_t host_ms(void) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

/* Simulated time now is when the virtual clock reads `calendar_ms`. */
void anchor_virtual(int64_t calendar_ms) {
    state.anchored = true;
    state.anchor_calendar_ms = calendar_ms;
    state.anchor_virtual_ns = kernel_host_time_ns();
    state.last_virtual_ns = state.anchor_virtual_ns;
}

/* Makes `calendar_ms` the clock's value now, for both clocks. */
void anchor(int64_t calendar_ms) {
    SimBackupDomain* domain = state.domain;
    domain->rtc_calendar_ms = calendar_ms;
    domain->rtc_host_ms = host_ms();
    anchor_virtual(calendar_ms);
}

} // namespace

bool sim_backup_domain_open(const char* path, char* error, size_t error_size) {
    sim_backup_domain_close();
    if(!path) {
        // Without a path each open starts from zeros, even if an earlier one in this process left
        // data.
        memset(&memory_domain, 0, sizeof(memory_domain));
        state.domain = &memory_domain;
        return true;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if(fd < 0) {
        snprintf(error, error_size, "cannot open the retained file '%s': %s", path, strerror(errno));
        return false;
    }
    struct stat status;
    bool ok = fstat(fd, &status) == 0;
    // A file of another size is refused untouched, since its contents would not fit the structure.
    // Size 0 passes: it is a file just created, or an empty one.
    if(ok && status.st_size != 0 && static_cast<uint64_t>(status.st_size) != sizeof(SimBackupDomain)) {
        snprintf(
            error,
            error_size,
            "the retained file '%s' has %lld bytes, a backup domain %zu",
            path,
            static_cast<long long>(status.st_size),
            sizeof(SimBackupDomain)
        );
        close(fd);
        return false;
    }
    /* Growing an empty file fills it with zeros: a new backup domain. */
    if(!ok || (status.st_size == 0 && ftruncate(fd, sizeof(SimBackupDomain)) != 0)) {
        snprintf(error, error_size, "cannot prepare the retained file '%s': %s", path, strerror(errno));
        close(fd);
        return false;
    }
    void* mapped = mmap(nullptr, sizeof(SimBackupDomain), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor, and being shared, it carries stores to the
    // file.
    close(fd);
    if(mapped == MAP_FAILED) {
        snprintf(error, error_size, "cannot map the retained file '%s': %s", path, strerror(errno));
        return false;
    }
    state.domain = static_cast<SimBackupDomain*>(mapped);
    state.mapped = true;
    /* On simulated time, this run's clock goes on from where the last one
     * left it. */
    anchor_virtual(state.domain->rtc_calendar_ms);
    return true;
}

void sim_backup_domain_close(void) {
    if(state.mapped) {
        munmap(state.domain, sizeof(SimBackupDomain));
    }
    // Also clears the domain pointer, so the getter returns null until the next open.
    state = SimBackupDomainState{};
}

SimBackupDomain* sim_backup_domain_get(void) {
    return state.domain;
}

void sim_backup_domain_reset(void) {
    SimBackupDomain* domain = state.domain;
    memset(domain->registers, 0, sizeof(domain->registers));
    domain->rtc_running = 0;
    domain->rtc_calendar_ms = 0;
    domain->rtc_host_ms = 0;
    // Makes the next read on simulated time take a new reference point, so that the old one does
    // not bring back the cleared calendar.
    state.anchored = false;
}

// The calendar goes on from its stored value; time that passed while the clock stood still is not
// added.
void sim_backup_domain_rtc_start(void) {
    state.domain->rtc_running = 1;
    anchor(state.domain->rtc_calendar_ms);
}

int64_t sim_backup_domain_rtc_read_ms(void) {
    SimBackupDomain* domain = state.domain;
    if(!domain->rtc_running) {
        return domain->rtc_calendar_ms;
    }
    int64_t now;
    const int64_t host_now = host_ms();
    if(kernel_host_get_clock() == KernelHostClockReal) {
        // With a stored calendar of 5000, a stored host time of 100000 and a host time of 101500,
        // this gives 6500. Both stored values then move up, so the next read adds only what has
        // passed since.
        now = domain->rtc_calendar_ms + (host_now - domain->rtc_host_ms);
    } else {
        uint64_t virtual_ns = kernel_host_time_ns();
        /* Simulated time restarts with every run of the kernel. */
        if(!state.anchored || virtual_ns < state.last_virtual_ns) {
            anchor_virtual(domain->rtc_calendar_ms);
        }
        state.last_virtual_ns = virtual_ns;
        // The anchor stays put between reads, so fractions of a millisecond are not lost: 3.5 ms
        // after an anchor at 5000 reads 5003, and 4 ms after it reads 5004.
        now = state.anchor_calendar_ms + static_cast<int64_t>((virtual_ns - state.anchor_virtual_ns) / 1000000u);
    }
    domain->rtc_calendar_ms = now;
    // Updated on simulated time too, so that a later run on the real clock counts from this read.
    domain->rtc_host_ms = host_now;
    return now;
}

// Also works on a stopped clock, which then holds the value until it is started.
void sim_backup_domain_rtc_write_ms(int64_t ms) {
    anchor(ms);
}
