// Animation files assembled field by field for the tests, the fuzz seeds and
// the benchmark: a header, the "default" section (and any others), frames.
// The lengths and maxima are derived unless set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <anim_file/anim_file.h>

namespace anim_test {

// Bits most significant first, as the masks read them.
struct Bits {
    std::vector<uint8_t> bytes;
    size_t count = 0;

    // Appends the low width bits of value. On an empty Bits, put(5, 3) leaves the byte 0xA0 and a
    // count of 3. Returning the object lets fields be chained.
    Bits& put(unsigned value, unsigned width) {
        for(unsigned i = width; i-- > 0;) {
            // A zero byte is added at each byte boundary, so back() is valid and the unused bits
            // of the last byte stay 0.
            if(count % 8 == 0)
                bytes.push_back(0);
            if((value >> i) & 1u)
                bytes.back() |= static_cast<uint8_t>(0x80u >> (count % 8));
            count++;
        }
        return *this;
    }
};

// A run-length mask starting with unchanged pixels: 3-bit runs, 7 escaping
// to an 8-bit run; longer runs are split by empty runs of the other kind.
inline Bits rle_mask(const std::vector<bool>& changed) {
    Bits bits;
    auto run = [&](size_t length) {
        // 7 itself needs the long form, because the 3-bit value 7 is the escape: it becomes 111
        // then 00000111.
        if(length < 7)
            bits.put(static_cast<unsigned>(length), 3);
        else
            bits.put(7, 3).put(static_cast<unsigned>(length), 8);
    };
    bool kind = false;
    size_t i = 0;
    while(i < changed.size()) {
        size_t length = 0;
        // The cap is what 8 bits hold. With 300 unchanged pixels the runs are 255, 0 and 45: the
        // second pass finds no changed pixel and emits the empty run that restores the kind. A
        // mask whose first pixel is changed starts with an empty run likewise.
        while(i + length < changed.size() && changed[i + length] == kind && length < 255)
            length++;
        run(length);
        i += length;
        kind = !kind;
    }
    return bits;
}

struct Frame {
    AnimFilePixelEncoding pixel_encoding = AnimFilePixelEncodingRaw;
    AnimFileMaskEncoding mask_encoding = AnimFileMaskEncodingFullyWhite;
    Bits mask;
    std::vector<uint8_t> pixels;
    std::optional<uint8_t> joint_encoding; // overrides the two encodings
    // An override alters the declared length alone; the data is still written in full.
    std::optional<uint16_t> mask_length;   // overrides mask.count
    std::optional<uint16_t> pixel_length;  // overrides pixels.size()

    uint8_t joint() const {
        // The pixel encoding fills the low four bits, the mask encoding the next ones.
        return joint_encoding.value_or(static_cast<uint8_t>(pixel_encoding | (mask_encoding << 4)));
    }
    uint16_t mask_bits() const {
        return mask_length.value_or(static_cast<uint16_t>(mask.count));
    }
    uint16_t pixel_bytes() const {
        return pixel_length.value_or(static_cast<uint16_t>(pixels.size()));
    }
};

struct Section {
    std::string name;
    // Both are frame indexes, and the end is inclusive.
    uint32_t start;
    uint32_t end;
};

// Low byte first. Overwrites bytes that must already exist, as nothing is grown here.
inline void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for(size_t i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct AnimBuilder {
    uint8_t width = 1;
    uint8_t height = 1;
    AnimFileColorFormat color_format = AnimFileColorFormatBgra8888;
    uint8_t fps = 10;
    std::optional<uint16_t> max_mask_length;
    std::optional<uint16_t> max_pixel_length;
    std::vector<Section> sections; // after "default"
    std::vector<Frame> frames;

    size_t sections_length() const {
        // Must equal what entry() writes in bytes(): the fixed fields, the name and its zero,
        // which sizeof counts in the default name.
        size_t length = ANIM_FILE_SECTION_FIXED_SIZE + sizeof(ANIM_FILE_DEFAULT_SECTION);
        for(const Section& s : sections)
            length += ANIM_FILE_SECTION_FIXED_SIZE + s.name.size() + 1;
        return length;
    }

    size_t frame_size(size_t index) const {
        const Frame& f = frames[index];
        // Real data sizes, not the declared lengths, so offsets stay right when a length is
        // overridden.
        return ANIM_FILE_FRAME_HEADER_SIZE + f.mask.bytes.size() + f.pixels.size();
    }

    uint32_t frame_offset(size_t index) const {
        size_t offset = ANIM_FILE_HEADER_SIZE + sections_length();
        for(size_t i = 0; i < index; i++)
            offset += frame_size(i);
        return static_cast<uint32_t>(offset);
    }

    std::vector<uint8_t> bytes() const {
        uint16_t mask_max = 0;
        uint16_t pixel_max = 0;
        size_t frames_length = 0;
        for(size_t i = 0; i < frames.size(); i++) {
            // Declared lengths count here, so a frame that overstates its length raises the
            // derived maximum with it.
            mask_max = std::max(mask_max, frames[i].mask_bits());
            pixel_max = std::max(pixel_max, frames[i].pixel_bytes());
            frames_length += frame_size(i);
        }
        std::vector<uint8_t> out(ANIM_FILE_HEADER_SIZE);
        memcpy(out.data(), ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE_LENGTH);
        // Bytes not set below, such as 17, keep the zero the vector gave them.
        out[9] = width;
        out[10] = height;
        out[11] = static_cast<uint8_t>(color_format);
        put16(out, 12, max_mask_length.value_or(mask_max));
        put16(out, 14, max_pixel_length.value_or(pixel_max));
        out[16] = fps;
        put32(out, 18, static_cast<uint32_t>(sections_length()));
        put32(out, 22, static_cast<uint32_t>(frames_length));
        put32(out, 26, static_cast<uint32_t>(sections.size() + 1));
        put32(out, 30, static_cast<uint32_t>(frames.size()));
        auto entry = [&](const std::string& name, uint32_t start, uint32_t end) {
            // An index, not a pointer, as each resize may move the storage.
            const size_t at = out.size();
            out.resize(at + ANIM_FILE_SECTION_FIXED_SIZE);
            put32(out, at, start);
            put32(out, at + 4, end);
            put32(out, at + 8, frame_offset(start));
            out.insert(out.end(), name.begin(), name.end());
            out.push_back(0);
        };
        // At least one frame is needed, or the inclusive end would wrap to 0xFFFFFFFF.
        entry(ANIM_FILE_DEFAULT_SECTION, 0, static_cast<uint32_t>(frames.size() - 1));
        for(const Section& s : sections)
            entry(s.name, s.start, s.end);
        for(const Frame& f : frames) {
            const size_t at = out.size();
            out.resize(at + ANIM_FILE_FRAME_HEADER_SIZE);
            out[at] = f.joint();
            put16(out, at + 1, f.mask_bits());
            put16(out, at + 3, f.pixel_bytes());
            out.insert(out.end(), f.mask.bytes.begin(), f.mask.bytes.end());
            out.insert(out.end(), f.pixels.begin(), f.pixels.end());
        }
        return out;
    }
};

} // namespace anim_test
