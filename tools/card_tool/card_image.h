// A card image file behind the library's disk-I/O callbacks, answering
// the ioctl commands as the device's card driver does.
#pragma once

#include <cstdint>
#include <string>

#include <fatfs/fatfs_diskio.h>

// Opens (or with create_size > 0 creates / resizes) the image; answers an
// error text or "". An image opened without writable refuses every write
// and reports itself write-protected.
std::string card_image_open(const std::string& path, uint64_t create_size, bool writable);
void card_image_close();
const FatfsDiskDriver* card_image_driver();
// The open image's bytes, read-only.
const uint8_t* card_image_bytes(uint64_t* size);
