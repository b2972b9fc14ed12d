#include "dfu_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <toolbox/crc32_calc.h>
#include <toolbox/strint.h>

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for(int i = 0; i < 4; i++) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Overwrites four bytes that must already exist, as it does not grow the vector.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for(int i = 0; i < 4; i++) {
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The bytes 1A 01 give 0x011A. The caller makes sure that both lie inside the vector.
uint16_t get16(const std::vector<uint8_t>& in, size_t at) {
    return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}

// Each byte is widened before it is shifted; as a plain int, a high byte moved up by 24 would
// reach the sign bit.
uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
           static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

std::string hex32(uint32_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", v);
    return text;
}

std::string hex16(uint16_t v) {
    char text[16];
    snprintf(text, sizeof(text), "0x%04X", v);
    return text;
}

} // namespace

std::string dfu_image_check_elements(const std::vector<DfuElement>& elements) {
    if(elements.empty()) {
        return "no elements given";
    }
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for(const DfuElement& e : elements) {
        if(e.address % kDfuPageSize != 0) {
            return hex32(e.address) + ": not a multiple of the flash page size (0x2000)";
        }
        // Computed in 64 bits, so an element that ends exactly at 0x100000000 is accepted and a
        // longer one does not wrap to a small address.
        uint64_t end = static_cast<uint64_t>(e.address) + e.data.size();
        if(end > 0x100000000ull) {
            return hex32(e.address) + ": element passes the end of the 32-bit address space";
        }
        spans.emplace_back(e.address, end);
    }
    // Once sorted by start, only neighbours need comparing: an element that begins after the pages
    // of the one before it is also past all earlier ones.
    std::sort(spans.begin(), spans.end());
    for(size_t i = 1; i < spans.size(); i++) {
        // Elements share no page: the device erases a whole page per block.
        uint64_t previous_end_page = (spans[i - 1].second + kDfuPageSize - 1) / kDfuPageSize * kDfuPageSize;
        // With pages of 0x2000, an element at 0x08000000 of 0x2100 bytes occupies pages up to
        // 0x08004000, where the next may begin. An empty element covers no page, so the start + 1
        // bound is what refuses a second element at the same address.
        if(spans[i].first < std::max(previous_end_page, spans[i - 1].first + 1)) {
            return hex32(static_cast<uint32_t>(spans[i].first)) + ": element overlaps the page of the element at " +
                   hex32(static_cast<uint32_t>(spans[i - 1].first));
        }
    }
    return "";
}

std::vector<uint8_t> dfu_image_build(const std::vector<DfuElement>& elements) {
    static const uint8_t kPrefix[] = {'D', 'f', 'u', 'S', 'e', 0x01};
    std::vector<uint8_t> out(std::begin(kPrefix), std::end(kPrefix));
    put32(out, 0); // image size, set below
    out.push_back(1);

    uint32_t target_size = 0;
    for(const DfuElement& e : elements) {
        target_size += static_cast<uint32_t>(kDfuElementHeaderSize + e.data.size());
    }
    static const uint8_t kTarget[] = {'T', 'a', 'r', 'g', 'e', 't'};
    out.insert(out.end(), std::begin(kTarget), std::end(kTarget));
    out.push_back(0);                  // alternate setting
    out.push_back(0);                  // not named
    out.insert(out.end(), 3 + 255, 0); // reserved, name
    put32(out, target_size);
    put32(out, static_cast<uint32_t>(elements.size()));
    for(const DfuElement& e : elements) {
        put32(out, e.address);
        put32(out, static_cast<uint32_t>(e.data.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    set32(out, 6, static_cast<uint32_t>(out.size()));

    put16(out, kDfuDevice);
    put16(out, kDfuProduct);
    put16(out, kDfuVendor);
    put16(out, kDfuVersion);
    out.insert(out.end(), {'U', 'F', 'D', static_cast<uint8_t>(kDfuSuffixSize)});
    // The complement of the CRC of everything before it: the CRC of the
    // whole file is then 0xFFFFFFFF.
    put32(out, ~crc32_calc_buffer(0, out.data(), out.size()));
    return out;
}

DfuInfo dfu_image_read(const std::vector<uint8_t>& file) {
    DfuInfo info;
    if(file.size() < kDfuPrefixSize + kDfuSuffixSize) {
        info.problems.push_back("file of " + std::to_string(file.size()) + " bytes is shorter than prefix and suffix");
        return info;
    }
    info.signature.assign(file.begin(), file.begin() + 5);
    info.version = file[5];
    info.image_size = get32(file, 6);
    info.target_count = file[10];
    size_t suffix = file.size() - kDfuSuffixSize;
    info.device = get16(file, suffix);
    info.product = get16(file, suffix + 2);
    info.vendor = get16(file, suffix + 4);
    info.dfu_version = get16(file, suffix + 6);
    info.suffix_length = file[suffix + 11];
    info.suffix_crc = get32(file, suffix + 12);
    info.file_crc = crc32_calc_buffer(0, file.data(), file.size() - 4);

    // The rules of the updater's header check, in its order.
    if(info.signature != "DfuSe") {
        info.problems.push_back("prefix signature is not 'DfuSe'");
    }
    if(info.version != 1) {
        info.problems.push_back("prefix version " + std::to_string(info.version) + ", expected 1");
    }
    // As the device: the size without the suffix, or with it as common
    // packing tools write it.
    if(info.image_size != suffix && info.image_size != file.size()) {
        info.problems.push_back(
            "prefix image size " + std::to_string(info.image_size) +
            ", expected the file size less 16: " + std::to_string(suffix)
        );
    }
    if(info.suffix_length != kDfuSuffixSize) {
        info.problems.push_back("suffix length " + std::to_string(info.suffix_length) + ", expected 16");
    }
    if(info.dfu_version != kDfuVersion) {
        info.problems.push_back("suffix DFU version " + hex16(info.dfu_version) + ", expected 0x011A");
    }
    if(info.vendor != kDfuVendor || info.product != kDfuProduct || info.device != kDfuDevice) {
        info.problems.push_back("suffix identity is not vendor 0x0483, product 0xDF11, device 0xFFFF");
    }
    if(info.suffix_crc != static_cast<uint32_t>(~info.file_crc)) {
        info.problems.push_back("suffix CRC " + hex32(info.suffix_crc) + ", computed " + hex32(~info.file_crc));
    }
    if(info.target_count == 0) {
        info.problems.push_back("no targets");
    }

    size_t pos = kDfuPrefixSize;
    for(unsigned t = 0; t < info.target_count; t++) {
        if(pos + kDfuTargetPrefixSize > suffix) {
            info.problems.push_back("target " + std::to_string(t) + ": prefix passes the end of the image");
            break;
        }
        DfuTargetInfo target;
        target.alternate = file[pos + 6];
        target.named = file[pos + 7] != 0;
        const char* name = reinterpret_cast<const char*>(&file[pos + 11]);
        target.name.assign(name, strnlen(name, 255));
        target.declared_size = get32(file, pos + 266);
        target.declared_elements = get32(file, pos + 270);
        pos += kDfuTargetPrefixSize;
        for(uint32_t e = 0; e < target.declared_elements; e++) {
            if(pos + kDfuElementHeaderSize > suffix) {
                info.problems.push_back(
                    "target " + std::to_string(t) + " element " + std::to_string(e) +
                    ": header passes the end of the image"
                );
                break;
            }
            DfuElementInfo element;
            element.address = get32(file, pos);
            element.size = get32(file, pos + 4);
            element.offset = pos + kDfuElementHeaderSize;
            pos += kDfuElementHeaderSize;
            target.elements.push_back(element);
            if(element.size > suffix - pos) {
                info.problems.push_back(
                    "target " + std::to_string(t) + " element " + std::to_string(e) +
                    ": data passes the end of the image"
                );
                pos = suffix;
                break;
            }
            pos += element.size;
        }
        info.targets.push_back(target);
        if(pos >= suffix && t + 1u < info.target_count) {
            info.problems.push_back("image ends after target " + std::to_string(t));
            break;
        }
    }
    if(pos < suffix) {
        info.problems.push_back(std::to_string(suffix - pos) + " bytes after the last element");
    }
    return info;
}

std::string dfu_image_parse_element_spec(const std::string& spec, uint32_t* address, std::string* path) {
    // Splits at the first colon, so the path may hold more of them: "0x08000000:a:b" gives the
    // path "a:b".
    size_t colon = spec.find(':');
    if(colon == std::string::npos || colon + 1 == spec.size()) {
        return spec + ": expected ADDRESS:FILE";
    }
    std::string number = spec.substr(0, colon);
    char* end = nullptr;
    StrintParseError error = strint_to_uint32(number.c_str(), &end, address, 0);
    // The number must use up all the text before the colon, so "0x10z" is refused rather than read
    // as 0x10.
    if(error != StrintParseNoError || *end != '\0') {
        return spec + ": bad address '" + number + "'";
    }
    *path = spec.substr(colon + 1);
    return "";
}
