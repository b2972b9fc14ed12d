/*
 * Checks the bytes of an animation file and turns them into a text listing in one pass from front
 * to back. The header comes first, because its lengths must add up to the file's size before the
 * tables behind it are read. Then come the sections and the frames, where a frame's own lengths
 * give the start of the next. Lines collect in one string, and the first fault drops them all and
 * leaves a reason instead. Mask and pixel data are stepped over by length, not decoded.
 */
#include "anim_info.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <anim_file/anim_file_format.h>

namespace {

// These three tables are indexed by values read from the file, so their order and length must
// follow the enums of the file format.
const char* const kColorFormats[] = {"bgr888", "gray4", "bgra8888"};
const char* const kPixelEncodings[] = {"raw", "rle", "qoi"};
const char* const kMaskEncodings[] = {"fully-black", "fully-white", "rle-first-black", "rle-first-white", "bitmap"};

// Starts at the last byte, the most significant one: 34 12 (hex) with count 2 gives 0x12, then
// 0x1234. At most 4 bytes fit the result.
uint32_t get_le(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for(int i = count - 1; i >= 0; i--) {
        value = value << 8 | bytes[i];
    }
    return value;
}

void append(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string* text, const char* format, ...) {
    // vsnprintf never writes past this buffer, so a line with a very long section name is cut to
    // 299 characters.
    char line[300];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    *text += line;
}

std::string fail(std::string* failure, const std::string& reason) {
    *failure = reason;
    return "";
}

} // namespace

// Writes to failure only when something is wrong, so the caller must pass in an empty string to
// tell the outcomes apart.
std::string anim_info(const std::vector<uint8_t>& file, std::string* failure) {
    AnimFileHeader header;
    if(file.size() < sizeof(header)) {
        return fail(failure, "shorter than the " + std::to_string(sizeof(header)) + "-byte header");
    }
    memcpy(&header, file.data(), sizeof(header));
    if(memcmp(header.signature, ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE_LENGTH) != 0) {
        return fail(failure, "no animation signature");
    }
    // Has to come before the listing, which uses the value as an index into kColorFormats.
    if(header.color_format >= AnimFileColorFormatMAX) {
        return fail(failure, "unknown colour format " + std::to_string(header.color_format));
    }
    // Summed in 64 bits, so large lengths in the header cannot wrap round to a sum that matches.
    const uint64_t expected =
        uint64_t{ANIM_FILE_HEADER_SIZE} + header.sections_chunk_length + header.frames_chunk_length;
    if(file.size() != expected) {
        return fail(
            failure, std::to_string(file.size()) + " bytes where the header's lengths make " + std::to_string(expected)
        );
    }
    std::string text;
    append(&text, "flags %u\n", header.flags);
    append(&text, "size %ux%u\n", header.width, header.height);
    append(&text, "color format %s\n", kColorFormats[header.color_format]);
    append(&text, "fps %u\n", header.fps);
    append(&text, "max mask length %u bits\n", header.max_mask_length);
    append(&text, "max pixel length %u bytes\n", header.max_pixel_length);
    append(&text, "sections %u (%u bytes)\n", header.section_count, header.sections_chunk_length);
    append(&text, "frames %u (%u bytes)\n", header.frame_count, header.frames_chunk_length);

    const uint8_t* table = file.data() + ANIM_FILE_HEADER_SIZE;
    const size_t table_length = header.sections_chunk_length;
    // The closing zero is what lets strlen below stop inside the table, even at an unterminated
    // last name.
    if(table_length == 0 || table[table_length - 1] != 0) {
        return fail(failure, "the section table does not end with a zero byte");
    }
    size_t pos = 0;
    // Goes on only while more than the fixed fields is left, so a name has at least one byte in
    // the table. pos never passes table_length, which keeps the subtraction from wrapping.
    for(uint32_t index = 0; table_length - pos > ANIM_FILE_SECTION_FIXED_SIZE; index++) {
        if(index == header.section_count) {
            return fail(failure, "more sections than the header's " + std::to_string(header.section_count));
        }
        const uint8_t* entry = table + pos;
        const char* name = reinterpret_cast<const char*>(entry + ANIM_FILE_SECTION_FIXED_SIZE);
        append(
            &text,
            "section %u %s: frames %u-%u at offset %u\n",
            index,
            name,
            get_le(entry, 4),
            get_le(entry + 4, 4),
            get_le(entry + 8, 4)
        );
        pos += ANIM_FILE_SECTION_FIXED_SIZE + strlen(name) + 1;
    }

    size_t offset = ANIM_FILE_HEADER_SIZE + table_length;
    for(uint32_t index = 0; index < header.frame_count; index++) {
        // offset is at most the file size here, by the length check above for the first frame and
        // by the one at the end of the loop for later ones.
        if(file.size() - offset < ANIM_FILE_FRAME_HEADER_SIZE) {
            return fail(failure, "frame " + std::to_string(index) + " lies past the end of the file");
        }
        const uint8_t joint = file[offset];
        const uint32_t mask_bits = get_le(&file[offset + 1], 2);
        const uint32_t pixel_bytes = get_le(&file[offset + 3], 2);
        // One byte holds both encodings: 0x41 is pixel encoding 1 (rle) and mask encoding 4
        // (bitmap).
        const uint8_t pixel_encoding = joint & 0x0F, mask_encoding = joint >> 4;
        if(pixel_encoding >= AnimFilePixelEncodingMAX || mask_encoding >= AnimFileMaskEncodingMAX) {
            return fail(
                failure, "frame " + std::to_string(index) + " has the unknown encoding " + std::to_string(joint)
            );
        }
        append(
            &text,
            "frame %u at %zu: mask %s %u bits, pixels %s %u bytes\n",
            index,
            offset,
            kMaskEncodings[mask_encoding],
            mask_bits,
            kPixelEncodings[pixel_encoding],
            pixel_bytes
        );
        // The mask length is in bits and takes up whole bytes: 9 bits give (9 + 7) / 8 = 2 bytes.
        offset += ANIM_FILE_FRAME_HEADER_SIZE + (mask_bits + 7) / 8 + pixel_bytes;
        if(offset > file.size()) {
            return fail(failure, "frame " + std::to_string(index) + " runs past the end of the file");
        }
    }
    if(offset != file.size()) {
        return fail(failure, std::to_string(file.size() - offset) + " bytes after the last frame");
    }
    return text;
}
