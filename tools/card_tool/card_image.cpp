/*
 * Backs the file system library's sector callbacks with one image file held in file-wide state, so
 * a single image is open at a time. Opening sets the sector count and maps the file shared and
 * read-only. Reads then copy from that map, while writes go to the descriptor and show through the
 * map because both reach the same file. The read callback and the byte view depend on a successful
 * open, and closing puts the map, descriptor and count back to their empty values.
 */
#include "card_image.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads copy from a mapping of the image (no system call per sector);
// writes go through the file, which fills holes faster than page faults.
int g_fd = -1;
uint8_t* g_map;
uint64_t g_sectors;
bool g_writable;

DSTATUS img_status(uint8_t) {
    if(g_fd < 0)
        return STA_NOINIT;
    return g_writable ? 0 : STA_PROTECT;
}

DRESULT img_read(uint8_t, uint8_t* buff, LBA_t sector, uint32_t count) {
    // The sum is taken in 64 bits so that it cannot wrap past the test: with 1000 sectors, 998 + 2
    // passes and 999 + 2 is refused.
    if(sector + static_cast<uint64_t>(count) > g_sectors)
        return RES_ERROR;
    memcpy(buff, g_map + static_cast<size_t>(sector) * 512, static_cast<size_t>(count) * 512);
    return RES_OK;
}

DRESULT img_write(uint8_t, const uint8_t* buff, LBA_t sector, uint32_t count) {
    if(!g_writable)
        return RES_WRPRT;
    if(sector + static_cast<uint64_t>(count) > g_sectors)
        return RES_ERROR;
    size_t len = static_cast<size_t>(count) * 512;
    ssize_t n = pwrite(g_fd, buff, len, static_cast<off_t>(sector) * 512);
    // A short write counts as an error, since the library would otherwise take the missing sectors
    // as stored.
    return n == static_cast<ssize_t>(len) ? RES_OK : RES_ERROR;
}

DRESULT img_ioctl(uint8_t, uint8_t cmd, void* buff) {
    if(g_fd < 0)
        return RES_NOTRDY;
    // The cast keeps the full count because card_image_open refuses images of more than 0xFFFFFFFF
    // sectors.
    const FatfsDiskGeometry geometry = {static_cast<uint32_t>(g_sectors), 512, 512};
    return fatfs_disk_ioctl_answer(&geometry, cmd, buff);
}

const FatfsDiskDriver kDriver = {img_status, img_status, img_read, img_write, img_ioctl};

} // namespace

std::string card_image_open(const std::string& path, uint64_t create_size, bool writable) {
    card_image_close();
    g_writable = writable || create_size;
    int flags = create_size ? O_RDWR | O_CREAT : g_writable ? O_RDWR : O_RDONLY;
    g_fd = open(path.c_str(), flags, 0644);
    if(g_fd < 0)
        return path + ": " + std::strerror(errno);
    if(create_size && ftruncate(g_fd, static_cast<off_t>(create_size)) != 0) {
        // The text is built before closing, as the close may change errno.
        std::string err = path + ": " + std::strerror(errno);
        card_image_close();
        return err;
    }
    struct stat st {};
    fstat(g_fd, &st);
    // A trailing part of a sector is dropped: 1300 bytes give 2 sectors.
    g_sectors = static_cast<uint64_t>(st.st_size) / 512;
    if(g_sectors > 0xFFFFFFFFull) {
        card_image_close();
        return path + ": image larger than 2 TiB";
    }
    if(g_sectors == 0) {
        card_image_close();
        return path + ": empty image";
    }
    void* m = mmap(nullptr, g_sectors * 512, PROT_READ, MAP_SHARED, g_fd, 0);
    if(m == MAP_FAILED) {
        std::string err = path + ": " + std::strerror(errno);
        card_image_close();
        return err;
    }
    g_map = static_cast<uint8_t*>(m);
    return "";
}

void card_image_close() {
    if(g_map)
        munmap(g_map, g_sectors * 512);
    g_map = nullptr;
    if(g_fd >= 0)
        close(g_fd);
    g_fd = -1;
    g_sectors = 0;
}

const FatfsDiskDriver* card_image_driver() {
    return &kDriver;
}

const uint8_t* card_image_bytes(uint64_t* size) {
    *size = g_sectors * 512;
    return g_map;
}
