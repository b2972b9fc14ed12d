// The device's runtime inside update_pack: the kernel on its virtual clock,
// the storage service serving a disk image held in memory, and one worker
// thread that runs the caller's code against the device's own functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <storage/storage.h>

struct DeviceSessionConfig {
    uint8_t* sectors = nullptr; // the disk, 512-byte sectors
    uint32_t sector_count = 0;
    bool make_partitions = false; // lay out and format the disk first (two exFAT halves)
    uint32_t flash_kib = 4096;    // the flash-size word of the simulated chip
    uint8_t device_target = 22;   // the hardware target in the simulated OTP identity
    bool debug_log = false;       // log level Debug instead of Info
    bool echo_log = false;        // copy the device's log to standard error
};

// Runs `body` on a worker thread "UpdateWorker" and returns once it has
// returned and the volumes are unmounted (their state written to the disk).
// The device's log of the run is kept in `log` as lines without their tick,
// colour and CR LF: "[E][Updater] Failed to open manifest '...'".
// False, with `error` set, when the disk cannot be served.
bool device_session_run(
    const DeviceSessionConfig& config, const std::function<void(Storage*)>& body, std::string* log, std::string* error
);

// What the device logged as a fault's cause: the first error line's message
// (the consequences come after it), else the first warning's, else "".
std::string device_log_cause(const std::string& log);
