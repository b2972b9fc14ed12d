/*
 * Emulates flash memory as a file, or an anonymous memory file, mapped read-only at a fixed
 * address. Reads go straight through the mapping, while erasing and programming write through the
 * descriptor, and the shared mapping shows the result. A direct store to the mapped address thus
 * faults instead of changing the flash. Erased bytes are 0xFF, and programming is accepted only
 * over erased bytes. A single global flash is open at a time, and opening closes the previous one.
 */
#include <sim/flash_memory.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SimFlashMemory {
    int fd = -1;
    size_t size = 0;
    const uint8_t* data = nullptr;
};

SimFlashMemory flash;

// Carries on after short writes: if 60 of 100 bytes are written, the next turn writes 40 at offset
// + 60. An interrupted call is retried; any other error, or no progress, returns false.
bool write_all(int fd, const uint8_t* data, size_t size, size_t offset) {
    while(size > 0) {
        ssize_t written = pwrite(fd, data, size, static_cast<off_t>(offset));
        if(written < 0 && errno == EINTR) {
            continue;
        }
        if(written <= 0) {
            return false;
        }
        data += written;
        offset += static_cast<size_t>(written);
        size -= static_cast<size_t>(written);
    }
    return true;
}

/* Writes go to the file; the read-only mapping shares its pages. A failing
 * write would silently corrupt what the device believes it programmed. */
void write_or_die(const uint8_t* data, size_t size, size_t offset) {
    if(!write_all(flash.fd, data, size, offset)) {
        fprintf(stderr, "sim flash: cannot write the flash file: %s\n", strerror(errno));
        abort();
    }
}

void fill_erased(size_t offset, size_t size) {
    // One shared block of 0xFF, filled on first use. Erasing 150 KiB writes 64, 64 and 22 KiB.
    static uint8_t chunk[64 * 1024];
    static bool ready;
    if(!ready) {
        memset(chunk, 0xFF, sizeof(chunk));
        ready = true;
    }
    while(size > 0) {
        size_t n = size < sizeof(chunk) ? size : sizeof(chunk);
        write_or_die(chunk, n, offset);
        offset += n;
        size -= n;
    }
}

// The format needs exactly two %s, for `what` and the error text. The message is built before the
// close, which could overwrite errno. A negative fd means there is nothing to close.
bool fail(char* error, size_t error_size, const char* format, const char* what, int fd) {
    snprintf(error, error_size, format, what, strerror(errno));
    if(fd >= 0) {
        close(fd);
    }
    return false;
}

} // namespace

bool sim_flash_memory_open(const char* path, size_t size, uintptr_t address, char* error, size_t error_size) {
    sim_flash_memory_close();
    int fd = path ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644) : memfd_create("sim_flash", MFD_CLOEXEC);
    if(fd < 0) {
        return fail(error, error_size, "cannot open the flash file '%s': %s", path ? path : "(memory)", -1);
    }
    struct stat status;
    if(fstat(fd, &status) != 0) {
        return fail(error, error_size, "cannot read the flash file '%s': %s", path ? path : "(memory)", fd);
    }
    bool fresh = status.st_size == 0;
    // An existing file must match the size exactly; it is neither cut nor extended.
    if(!fresh && static_cast<uint64_t>(status.st_size) != size) {
        snprintf(
            error,
            error_size,
            "the flash file '%s' has %lld bytes, the flash %zu",
            path,
            static_cast<long long>(status.st_size),
            size
        );
        close(fd);
        return false;
    }
    if(fresh && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        return fail(error, error_size, "cannot size the flash file '%s': %s", path ? path : "(memory)", fd);
    }
    // The flag makes the call fail rather than replace a mapping already at that address. Kernels
    // that do not know it take the address as a hint and may map elsewhere, hence the second check
    // below.
    void* mapped = mmap(reinterpret_cast<void*>(address), size, PROT_READ, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
    if(mapped == MAP_FAILED || mapped != reinterpret_cast<void*>(address)) {
        if(mapped != MAP_FAILED) {
            munmap(mapped, size);
            // In that case mmap itself succeeded, so errno is set by hand to give the message a
            // reason.
            errno = EEXIST;
        }
        snprintf(
            error, error_size, "cannot map the flash at 0x%lx: %s", static_cast<unsigned long>(address), strerror(errno)
        );
        close(fd);
        return false;
    }
    // Stored before the fill below, which writes through flash.fd. The descriptor stays open for
    // later erases and writes.
    flash.fd = fd;
    flash.size = size;
    flash.data = static_cast<const uint8_t*>(mapped);
    // Growing the file gave zeros, which would count as programmed; a new flash must read as
    // erased.
    if(fresh) {
        fill_erased(0, size);
    }
    return true;
}

// Can be called with nothing open or twice in a row, as the reset state skips both steps.
void sim_flash_memory_close(void) {
    if(flash.data) {
        munmap(const_cast<uint8_t*>(flash.data), flash.size);
    }
    if(flash.fd >= 0) {
        close(flash.fd);
    }
    flash = SimFlashMemory{};
}

bool sim_flash_memory_is_open(void) {
    return flash.data != nullptr;
}

size_t sim_flash_memory_get_size(void) {
    return flash.size;
}

const uint8_t* sim_flash_memory_get_data(void) {
    return flash.data;
}

// Takes any offset and length without rounding to sectors; the caller keeps the range inside the
// flash.
void sim_flash_memory_erase(size_t offset, size_t size) {
    fill_erased(offset, size);
}

bool sim_flash_memory_program(size_t offset, const uint8_t* data, size_t size) {
    // The whole range is checked before anything is written, so a refusal leaves the flash
    // unchanged: over FF FF 12, three bytes are refused and none is written. Even rewriting a
    // programmed byte with its own value is refused.
    for(size_t i = 0; i < size; i++) {
        if(flash.data[offset + i] != 0xFFu) {
            return false;
        }
    }
    write_or_die(data, size, offset);
    return true;
}
