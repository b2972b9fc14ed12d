#include <toolbox/crc32_calc.h>

#include <stdlib.h>

#include <vorn/core/check.h>

#define CRC32_FILE_BLOCK 512u

/* The CRC of each nibble value under the reflected polynomial 0xEDB88320. */
static const uint32_t crc32_nibble_table[16] = {
    0x00000000,
    0x1DB71064,
    0x3B6E20C8,
    0x26D930AC,
    0x76DC4190,
    0x6B6B51F4,
    0x4DB26158,
    0x5005713C,
    0xEDB88320,
    0xF00F9344,
    0xD6D6A3E8,
    0xCB61B38C,
    0x9B64C2B0,
    0x86D3D2D4,
    0xA00AE278,
    0xBDBDF21C,
};

uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size) {
    vorn_check(buffer || size == 0);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    crc = ~crc;
    for(size_t i = 0; i < size; i++) {
        crc = crc32_nibble_table[(crc ^ bytes[i]) & 0x0Fu] ^ (crc >> 4);
        crc = crc32_nibble_table[(crc ^ (bytes[i] >> 4)) & 0x0Fu] ^ (crc >> 4);
    }
    return ~crc;
}

uint32_t crc32_calc_file(File* file, FileCrcProgressCb progress_cb, void* context) {
    vorn_check(file);
    vorn_check(storage_file_is_open(file));
    vorn_check(storage_file_seek(file, 0, true));

    const uint32_t size = static_cast<uint32_t>(storage_file_size(file));
    uint8_t* buffer = static_cast<uint8_t*>(malloc(CRC32_FILE_BLOCK));
    uint32_t position = 0;
    uint32_t crc = 0;
    while(position < size) {
        size_t read = storage_file_read(file, buffer, CRC32_FILE_BLOCK);
        if(read == 0) {
            break;
        }
        position += static_cast<uint32_t>(read);
        if(progress_cb && position % CRC32_FILE_BLOCK == 0) {
            /* 64 bits: position * 100 passes 32 bits above 42 MB. */
            progress_cb(static_cast<uint8_t>(static_cast<uint64_t>(position) * 100u / size), context);
        }
        crc = crc32_calc_buffer(crc, buffer, read);
    }
    free(buffer);
    return crc;
}
