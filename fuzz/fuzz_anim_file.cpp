// Writes arbitrary bytes as an animation file on the storage service over a
// RAM disk, opens it and plays every section to its end (or a bound), first
// into an output of the file's size, then with the intermediate buffer into
// a smaller one. The first input byte chooses the play flags (bits 0-1) and
// whether the header is repaired (bit 7: signature, flags, colour format,
// lengths and the "default" entry made to agree with the input), so that
// runs reach the frames. Any crash, hang or out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_ram_storage.h"
#include "fuzz_worker.h"
#include <anim_file/anim_file.h>

namespace {

constexpr char kPath[] = "/ext/fuzz.anim";
constexpr size_t kDefaultEntry = ANIM_FILE_SECTION_FIXED_SIZE + sizeof(ANIM_FILE_DEFAULT_SECTION);
// Steps per play: every frame of every section of a small input, looping or
// not, while a large frame (each step convolves it whole) stays quick.
constexpr size_t kMaxSteps = 160;

uint32_t get32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void put32(uint8_t* at, uint32_t value) {
    for(int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void repair(std::vector<uint8_t>& bytes) {
    if(bytes.size() < ANIM_FILE_HEADER_SIZE + kDefaultEntry)
        return;
    uint8_t* h = bytes.data();
    memcpy(h, ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE_LENGTH);
    h[8] = 0;
    h[11] %= AnimFileColorFormatMAX;
    const uint32_t rest = static_cast<uint32_t>(bytes.size() - ANIM_FILE_HEADER_SIZE);
    uint32_t sections = get32(h + 18) % 256;
    sections = sections < kDefaultEntry ? kDefaultEntry : sections;
    sections = sections > rest ? rest : sections;
    put32(h + 18, sections);
    put32(h + 22, rest - sections);
    put32(h + 26, 1 + get32(h + 26) % 8);
    const uint32_t frames = 1 + get32(h + 30) % 64;
    put32(h + 30, frames);
    uint8_t* entry = h + ANIM_FILE_HEADER_SIZE;
    put32(entry, 0);
    put32(entry + 4, frames - 1);
    put32(entry + 8, ANIM_FILE_HEADER_SIZE + sections);
    memcpy(entry + ANIM_FILE_SECTION_FIXED_SIZE, ANIM_FILE_DEFAULT_SECTION, sizeof(ANIM_FILE_DEFAULT_SECTION));
    h[ANIM_FILE_HEADER_SIZE + sections - 1] = 0;
}

// The names in the file's section table, as far as it holds any.
std::vector<std::string> section_names(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> names;
    if(bytes.size() < ANIM_FILE_HEADER_SIZE)
        return names;
    const size_t length = get32(bytes.data() + 18);
    const size_t end = length > bytes.size() - ANIM_FILE_HEADER_SIZE ? bytes.size() : ANIM_FILE_HEADER_SIZE + length;
    size_t pos = ANIM_FILE_HEADER_SIZE;
    while(end - pos > ANIM_FILE_SECTION_FIXED_SIZE) {
        const char* name = reinterpret_cast<const char*>(bytes.data() + pos + ANIM_FILE_SECTION_FIXED_SIZE);
        const size_t n = strnlen(name, end - pos - ANIM_FILE_SECTION_FIXED_SIZE);
        names.emplace_back(name, n);
        pos += ANIM_FILE_SECTION_FIXED_SIZE + n + 1;
        if(pos > end)
            break;
    }
    return names;
}

void play(Storage* storage, AnimFileOption option, const std::vector<std::string>& names, unsigned flags) {
    AnimFile* anim = anim_file_alloc(storage, kPath, option);
    if(!anim)
        return;
    const AnimFileInfo info = anim_file_info(anim);
    const bool smaller = option == AnimFileOptionIntermediateInternalBuffer;
    const size_t width = smaller && info.width > 1 ? info.width - 1 : info.width;
    const size_t height = smaller && info.height > 1 ? info.height / 2 : info.height;
    std::vector<uint8_t> out(width * height * 4);
    anim_file_set_out_buf(anim, width, height, out.data());
    // A section ends at Finished, or (looping) after as many steps as the
    // file has frames and two more.
    size_t budget = kMaxSteps;
    for(size_t s = 0; s <= names.size() && budget > 0; s++) {
        // First the "default" requested at the opening.
        if(s > 0)
            anim_file_set_section(anim, static_cast<AnimFilePlayFlag>(flags), names[s - 1].c_str());
        for(size_t step = 0; step < info.frames + 2 && budget > 0; step++, budget--) {
            if(anim_file_frame(anim).flags & AnimFileFrameFlagFinished)
                break;
        }
    }
    anim_file_free(anim);
}

int32_t worker_entry(void*) {
    Storage* storage = fuzz_ram_storage_start();
    while(true) {
        FuzzInput input = fuzz_worker_next_input();
        if(input.size > 0) {
            std::vector<uint8_t> bytes(input.data + 1, input.data + input.size);
            if(input.data[0] & 0x80)
                repair(bytes);
            fuzz_ram_storage_write(storage, kPath, bytes.data(), bytes.size());
            const std::vector<std::string> names = section_names(bytes);
            const unsigned flags = input.data[0] & 3u;
            play(storage, AnimFileOptionNone, names, flags);
            play(storage, AnimFileOptionIntermediateInternalBuffer, names, flags);
        }
        fuzz_worker_done();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_worker_boot("AnimWorker", 8192, fuzz_ram_storage_format_entry, VornLogLevelNone);
    fuzz_worker_start("AnimWorker", 8192, worker_entry, VornLogLevelNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_worker_run(data, size);
    return 0;
}
