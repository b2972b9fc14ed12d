// Walks arbitrary bytes as a tar archive with our tar reader over an
// in-memory stream. The first input byte sets how much of each entry's data
// is read (bit 7: all of it, else 700 bytes), in which piece size (bits
// 0-3: 1 to 4096 bytes), and whether every aligned 512-byte read gets a
// correct checksum written into it (bit 6), so that runs get past the
// checksum to the other fields (and through GNU long-name, pax and sparse
// headers, which the reader consumes itself). The reader must only ever
// seek forward, apart from the rewind to 0, never hand over an extended or
// sparse header, and give every entry exactly its size in data. Any crash,
// hang or out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_runtime.h"
#include <tar/tar_reader.h>
#include <vorn/core/log.h>

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t position;
    bool fix_checksums;
};

// Zero blocks stay zero: they end the archive.
void fix_checksum(uint8_t* block) {
    if(tar_header_is_zero(block)) {
        return;
    }
    uint32_t sum = 8u * ' ';
    for(size_t i = 0; i < 512; i++) {
        sum += (i < 148 || i >= 156) ? block[i] : 0u;
    }
    snprintf(reinterpret_cast<char*>(block + 148), 8, "%06o", static_cast<unsigned>(sum & 0777777u));
    block[155] = ' ';
}

TarResult mem_read(void* stream, void* data, uint32_t size) {
    Memory* mem = static_cast<Memory*>(stream);
    if(size > mem->size - mem->position) {
        return TarErrorRead;
    }
    memcpy(data, mem->data + mem->position, size);
    if(mem->fix_checksums && size == 512 && mem->position % 512 == 0) {
        fix_checksum(static_cast<uint8_t*>(data));
    }
    mem->position += size;
    return TarOk;
}

TarResult mem_seek(void* stream, uint32_t position) {
    Memory* mem = static_cast<Memory*>(stream);
    if(position != 0 && position < mem->position) {
        __builtin_trap();
    }
    if(position > mem->size) {
        return TarErrorSeek;
    }
    mem->position = position;
    return TarOk;
}

TarResult mem_close(void*) {
    return TarOk;
}

const mtar_ops kOps = {mem_read, nullptr, mem_seek, mem_close};

struct Shape {
    uint32_t piece;
    uint32_t limit;
};

TarResult on_entry(TarReader* reader, const TarHeader* header, void* context) {
    const Shape* shape = static_cast<const Shape*>(context);
    if(strnlen(header->name, sizeof(header->name)) == sizeof(header->name) ||
       strnlen(header->linkname, sizeof(header->linkname)) == sizeof(header->linkname)) {
        __builtin_trap();
    }
    switch(header->type) {
    case TarTypePaxEntry:
    case TarTypePaxGlobal:
    case TarTypeGnuLongName:
    case TarTypeGnuLongLink:
    case TarTypeGnuSparse:
        __builtin_trap();
    default:
        break;
    }
    static uint8_t buffer[4096];
    uint32_t taken = 0;
    while(taken < shape->limit) {
        int32_t count = tar_reader_read_data(reader, buffer, shape->piece);
        if(count < 0) {
            return static_cast<TarResult>(count);
        }
        if(count == 0) {
            if(!tar_reader_data_exhausted(reader)) {
                __builtin_trap();
            }
            break;
        }
        if(static_cast<uint32_t>(count) > shape->piece) {
            __builtin_trap();
        }
        taken += static_cast<uint32_t>(count);
        if(taken > header->size) {
            __builtin_trap();
        }
    }
    return TarOk;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_runtime_init(VornLogLevelNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size == 0) {
        return 0;
    }
    const uint8_t shape_byte = data[0];
    Shape shape = {static_cast<uint32_t>(1u << (shape_byte & 0x0F)), (shape_byte & 0x80) ? UINT32_MAX : 700u};
    if(shape.piece > 4096) {
        shape.piece = 4096;
    }
    Memory mem = {data + 1, size - 1, 0, (shape_byte & 0x40) != 0};
    TarReader reader;
    tar_reader_open(&reader, &kOps, &mem, TarAccessRead);
    (void)tar_reader_foreach(&reader, on_entry, &shape);
    tar_reader_close(&reader);
    return 0;
}
