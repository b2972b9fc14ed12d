/*
 * Turns a list of RGBA frames into one animation file in memory: header, section table, then the
 * frames in order. anim_encode checks sizes and sections, renders each frame with quantise as the
 * reader would show it, and has encode_frame store just the pixels that differ from the frame
 * before. Each frame carries a change mask and the changed pixels, both in the encoding the
 * options ask for, or the smallest that fits. Frames depend on their predecessor, so they are
 * encoded in order, and a frame that starts a section is stored whole. Failures travel up as a
 * message, and an empty string lets the work go on.
 */
#include "anim_encode.h"

#include <cstring>

#include <gfx/lv_types.h>

namespace {

// A pixel as the reader renders it: B, G, R, A from the low byte up.
using Bgra = uint32_t;

// Alpha is widened before the shift because 0xFF << 24 does not fit a signed int. For example,
// bgra(1, 2, 3, 4) is 0x04030201.
Bgra bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    return b | (g << 8) | (r << 16) | (static_cast<uint32_t>(a) << 24);
}

// Index 0 is blue, 1 green, 2 red and 3 alpha, the byte order of Bgra.
uint8_t channel(Bgra pixel, int index) {
    return static_cast<uint8_t>(pixel >> (8 * index));
}

// The largest pixel data the reader takes: its work buffers hold
// (width + 2) x (height + 2) pixels, and the length field is 16 bits.
size_t pixel_length_limit(uint32_t width, uint32_t height) {
    // A 128x64 animation gives 130 x 66 x 4 = 34320 bytes. At 255x255 the product is 264196, so
    // the 16-bit length field sets the limit instead.
    const size_t buffer = static_cast<size_t>(width + 2) * (height + 2) * 4;
    return buffer < UINT16_MAX ? buffer : UINT16_MAX;
}

// Each frame as the reader renders it in the file's format: Gray4 keeps
// the top four bits of the luminance (as nibble x 16), BGR888 and Gray4
// need opaque pixels.
std::string quantise(const RgbaImage& image, size_t index, AnimFileColorFormat format, std::vector<Bgra>* pixels) {
    // Rendering comes before the comparison of frames, so two source colours that end up as the
    // same grey count as unchanged. The output is resized and each entry overwritten, which lets
    // the caller hand in a used buffer.
    const size_t count = static_cast<size_t>(image.width) * image.height;
    pixels->resize(count);
    for(size_t i = 0; i < count; i++) {
        const uint8_t* rgba = &image.pixels[i * 4];
        if(format != AnimFileColorFormatBgra8888 && rgba[3] != 0xFF) {
            return "frame " + std::to_string(index) + " pixel (" + std::to_string(i % image.width) + ", " +
                   std::to_string(i / image.width) + ") is not opaque (only bgra8888 keeps alpha)";
        }
        if(format == AnimFileColorFormatGray4) {
            // The low four bits are dropped here, so a luminance of 0x9C becomes 0x90 and
            // raw_pixels can later store it as the nibble 9 without further loss.
            const uint8_t grey = lv_color_luminance(lv_color_make(rgba[0], rgba[1], rgba[2])) & 0xF0;
            (*pixels)[i] = bgra(grey, grey, grey, 0xFF);
        } else {
            (*pixels)[i] = bgra(rgba[2], rgba[1], rgba[0], rgba[3]);
        }
    }
    return "";
}

// Bits appended most significant first.
class BitWriter {
  public:
    // Writes the low `width` bits of `value`. On an empty writer, put(5, 3) gives the bits 101,
    // held as the byte 0xA0; the unused low bits of the last byte stay zero.
    void put(uint32_t value, int width) {
        for(int bit = width - 1; bit >= 0; bit--) {
            // A new byte is opened just before its first bit, so back() is valid below and no
            // spare byte follows a full one.
            if(bits_ % 8 == 0) {
                bytes_.push_back(0);
            }
            if((value >> bit) & 1u) {
                bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
            }
            bits_++;
        }
    }
    size_t bits() const {
        return bits_;
    }
    const std::vector<uint8_t>& bytes() const {
        return bytes_;
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// A mask's length is its bit count, not its byte count, because the last byte may be partly
// filled.
struct Mask {
    AnimFileMaskEncoding encoding;
    BitWriter bits;
};

// Runs alternating unchanged and changed pixels, the first of the kind
// `first_changed` says (a zero-length run when pixel 0 is the other kind).
// A run is 3 bits, or 7 and then 8 bits; longer runs are split by
// zero-length runs of the other kind. The trailing unchanged run is left out.
Mask rle_mask(const std::vector<bool>& changed, bool first_changed) {
    Mask mask = {first_changed ? AnimFileMaskEncodingRleFirstWhite : AnimFileMaskEncodingRleFirstBlack, {}};
    // Ends up one past the last changed pixel, or 0 if there is none, in which case the mask has
    // no bits.
    size_t last_changed = changed.size();
    while(last_changed > 0 && !changed[last_changed - 1]) {
        last_changed--;
    }
    bool kind = first_changed;
    size_t i = 0;
    while(i < last_changed) {
        size_t run = 0;
        while(i + run < last_changed && changed[i + run] == kind) {
            run++;
        }
        i += run;
        for(;;) {
            const size_t part = run < 255 ? run : 255;
            // The 3-bit value 7 announces the long form, so a run of exactly 7 already takes 11
            // bits.
            if(part < 7) {
                mask.bits.put(static_cast<uint32_t>(part), 3);
            } else {
                mask.bits.put(7, 3);
                mask.bits.put(static_cast<uint32_t>(part), 8);
            }
            run -= part;
            if(run == 0) {
                break;
            }
            // A run of 300 becomes 255, 0, 45. Without the zero between them the reader would take
            // the 45 as the other kind. A run of exactly 255 ends above and needs no split.
            mask.bits.put(0, 3); // a zero-length run of the other kind
        }
        kind = !kind;
    }
    return mask;
}

// Takes one bit per pixel whatever the pattern. At the largest size, 255x255, that is 65025 bits,
// which still fits the 16-bit length.
Mask bitmap_mask(const std::vector<bool>& changed) {
    Mask mask = {AnimFileMaskEncodingBitmap, {}};
    for(bool bit : changed) {
        mask.bits.put(bit ? 1 : 0, 1);
    }
    return mask;
}

// Run-length blocks as the toolbox's decoder reads them: a control byte
// with the top bit set and n literal blocks, or without it and one block
// repeated n times (n at most 127). Repeats start at two equal blocks, or
// three for one-byte blocks, where two cost as much as two literals.
std::vector<uint8_t> rle_pixels(const std::vector<uint8_t>& data, size_t block) {
    const size_t blocks = data.size() / block;
    const size_t min_repeat = block == 1 ? 3 : 2;
    auto same = [&](size_t a, size_t b) { return memcmp(&data[a * block], &data[b * block], block) == 0; };
    // Counts the equal blocks from i on, at least 1 and at most 127, so that the count never
    // reaches the control byte's top bit.
    auto repeat_at = [&](size_t i) {
        size_t n = 1;
        while(i + n < blocks && n < 127 && same(i, i + n)) {
            n++;
        }
        return n;
    };
    std::vector<uint8_t> out;
    size_t i = 0;
    while(i < blocks) {
        size_t n = repeat_at(i);
        if(n >= min_repeat) {
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), &data[i * block], &data[i * block] + block);
            i += n;
            continue;
        }
        n = 0;
        // The literal run stops where a worthwhile repeat begins. It takes at least one block,
        // because the block at i has just failed the same test, so the loop always moves on.
        while(i + n < blocks && n < 127 && repeat_at(i + n) < min_repeat) {
            n++;
        }
        out.push_back(static_cast<uint8_t>(0x80 | n));
        out.insert(out.end(), &data[i * block], &data[(i + n) * block]);
        i += n;
    }
    return out;
}

// The QOI-like op stream of the changed pixels (full BGRA; no header, no
// end marker). The index is used only for entries this encoder stored, so
// nothing depends on the decoder's initial index.
std::vector<uint8_t> qoi_pixels(const std::vector<Bgra>& pixels) {
    Bgra index[64] = {};
    bool stored[64] = {};
    // The stream starts from opaque black, so a first pixel of that colour goes out as a run.
    Bgra previous = bgra(0, 0, 0, 0xFF);
    size_t run = 0;
    std::vector<uint8_t> out;
    auto flush_run = [&] {
        if(run > 0) {
            // The run length is stored less one. Flushing at 62 keeps the largest run byte at
            // 0xFD, since 0xFE and 0xFF mark the full-colour ops below.
            out.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
            run = 0;
        }
    };
    for(Bgra pixel : pixels) {
        const uint8_t b = channel(pixel, 0), g = channel(pixel, 1), r = channel(pixel, 2), a = channel(pixel, 3);
        if(pixel == previous) {
            if(++run == 62) {
                flush_run();
            }
            continue;
        }
        // The pending run must go out before this pixel's op to keep the pixels in order.
        flush_run();
        const int slot = (r * 3 + g * 5 + b * 7 + a * 11) % 64;
        if(stored[slot] && index[slot] == pixel) {
            // A slot is below 64, so this byte has its top two bits clear, which tells it from the
            // 0x40, 0x80 and 0xC0 ops.
            out.push_back(static_cast<uint8_t>(slot));
        } else if(a != channel(previous, 3)) {
            // The shorter ops below carry no alpha, so a change of alpha that misses the index
            // needs all four channels.
            out.insert(out.end(), {0xFF, r, g, b, a});
        } else {
            // Differences wrap modulo 256: going from 255 to 0 gives 1, which still fits the
            // shortest op.
            const int8_t dr = static_cast<int8_t>(r - channel(previous, 2));
            const int8_t dg = static_cast<int8_t>(g - channel(previous, 1));
            const int8_t db = static_cast<int8_t>(b - channel(previous, 0));
            const int dr_dg = dr - dg, db_dg = db - dg;
            if(dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                // Each difference is stored plus 2 in two bits. Red +1, green 0 and blue -1 give
                // 0x40 | 3 << 4 | 2 << 2 | 1 = 0x79.
                out.push_back(static_cast<uint8_t>(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
            } else if(dg >= -32 && dg <= 31 && dr_dg >= -8 && dr_dg <= 7 && db_dg >= -8 && db_dg <= 7) {
                // Red and blue are stored relative to the green difference. For green +10, red +12
                // and blue +9 the bytes are 0xAA (10 + 32) and 0xA7 (2 + 8, -1 + 8).
                out.push_back(static_cast<uint8_t>(0x80 | (dg + 32)));
                out.push_back(static_cast<uint8_t>((dr_dg + 8) << 4 | (db_dg + 8)));
            } else {
                out.insert(out.end(), {0xFE, r, g, b});
            }
        }
        // Stored after the op is chosen; done earlier, the lookup would find the pixel itself.
        // Pixels inside a run skip this, as they equal the previous one.
        index[slot] = pixel;
        stored[slot] = true;
        previous = pixel;
    }
    flush_run();
    return out;
}

// The changed pixels as the format stores them raw.
std::vector<uint8_t> raw_pixels(const std::vector<Bgra>& pixels, AnimFileColorFormat format) {
    std::vector<uint8_t> out;
    for(size_t i = 0; i < pixels.size(); i++) {
        const Bgra pixel = pixels[i];
        if(format == AnimFileColorFormatGray4) {
            // Two pixels a byte, the first in the high nibble.
            const uint8_t nibble = channel(pixel, 0) >> 4;
            // Greys 0x90 and 0x30 share the byte 0x93. With an odd count the last low nibble stays
            // zero.
            if(i % 2 == 0) {
                out.push_back(static_cast<uint8_t>(nibble << 4));
            } else {
                out.back() |= nibble;
            }
            continue;
        }
        out.insert(out.end(), {channel(pixel, 0), channel(pixel, 1), channel(pixel, 2)});
        if(format == AnimFileColorFormatBgra8888) {
            out.push_back(channel(pixel, 3));
        }
    }
    return out;
}

// A block is one stored pixel in the colour formats, but for Gray4 it is a byte holding two
// pixels, so repeats there are repeats of pairs.
size_t rle_block_size(AnimFileColorFormat format) {
    return format == AnimFileColorFormatBgr888 ? 3 : format == AnimFileColorFormatGray4 ? 1 : 4;
}

const char* pixel_encoding_name(AnimFilePixelEncoding encoding) {
    return encoding == AnimFilePixelEncodingRaw ? "raw" : encoding == AnimFilePixelEncodingRle ? "rle" : "qoi";
}

// Writes the low `bytes` bytes, lowest first: 258 in two bytes is 02 01.
void put_le(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for(int i = 0; i < bytes; i++) {
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The two lengths are kept beside the bytes because anim_encode needs their maxima for the header;
// the mask length is in bits.
struct EncodedFrame {
    std::vector<uint8_t> bytes;
    size_t mask_bits = 0;
    size_t pixel_bytes = 0;
};

// One frame against the previous one; `full` marks every pixel changed (a
// section's first frame, which must not depend on what was shown before).
std::string encode_frame(
    const std::vector<Bgra>& frame,
    const std::vector<Bgra>& previous,
    bool full,
    size_t index,
    uint32_t width,
    uint32_t height,
    const AnimEncodeOptions& options,
    EncodedFrame* encoded
) {
    std::vector<bool> changed(frame.size());
    std::vector<Bgra> pixels;
    for(size_t i = 0; i < frame.size(); i++) {
        // `previous` is read unless `full` is set, so it must be as long as `frame`.
        changed[i] = full || frame[i] != previous[i];
        if(changed[i]) {
            pixels.push_back(frame[i]);
        }
    }
    const std::string where = "frame " + std::to_string(index) + ": ";

    // With no pixel changed, or all of them, the encoding alone says so and the mask has no bits.
    // Only a mixed frame goes on to the candidates.
    Mask mask = {pixels.empty() ? AnimFileMaskEncodingFullyBlack : AnimFileMaskEncodingFullyWhite, {}};
    if(!pixels.empty() && pixels.size() < frame.size()) {
        std::vector<Mask> candidates;
        if(options.mask == MaskChoice::RleFirstBlack || options.mask == MaskChoice::Smallest) {
            candidates.push_back(rle_mask(changed, false));
        }
        if(options.mask == MaskChoice::RleFirstWhite || options.mask == MaskChoice::Smallest) {
            candidates.push_back(rle_mask(changed, true));
        }
        if(options.mask == MaskChoice::Bitmap || options.mask == MaskChoice::Smallest) {
            candidates.push_back(bitmap_mask(changed));
        }
        const Mask* best = nullptr;
        for(const Mask& candidate : candidates) {
            // A tie keeps the earlier candidate. For 8 pixels with only number 3 changed, the run
            // masks take 6 and 9 bits and the bitmap 8, so the first run mask wins.
            if(candidate.bits.bits() <= UINT16_MAX && (best == nullptr || candidate.bits.bits() < best->bits.bits())) {
                best = &candidate;
            }
        }
        // Happens only when a run mask was asked for by name, as the bitmap fits at each size
        // anim_encode lets through.
        if(best == nullptr) {
            return where + "the change mask needs " + std::to_string(candidates[0].bits.bits()) +
                   " bits, more than a frame holds (65535)";
        }
        // Copied out because `best` points into the candidate list, which ends with this block.
        mask = *best;
    }

    // A frame with no changed pixels keeps this value and has a pixel length of zero.
    AnimFilePixelEncoding pixel_encoding = AnimFilePixelEncodingRaw;
    std::vector<uint8_t> data;
    if(!pixels.empty()) {
        const std::vector<uint8_t> raw = raw_pixels(pixels, options.format);
        struct Candidate {
            AnimFilePixelEncoding encoding;
            std::vector<uint8_t> data;
        };
        std::vector<Candidate> candidates;
        if(options.pixels == PixelChoice::Raw || options.pixels == PixelChoice::Smallest) {
            candidates.push_back({AnimFilePixelEncodingRaw, raw});
        }
        if(options.pixels == PixelChoice::Rle || options.pixels == PixelChoice::Smallest) {
            candidates.push_back({AnimFilePixelEncodingRle, rle_pixels(raw, rle_block_size(options.format))});
        }
        if(options.pixels == PixelChoice::QoiLike || options.pixels == PixelChoice::Smallest) {
            candidates.push_back({AnimFilePixelEncodingQoiLike, qoi_pixels(pixels)});
        }
        const size_t limit = pixel_length_limit(width, height);
        const Candidate* best = nullptr;
        for(const Candidate& candidate : candidates) {
            // Candidates over the limit are passed over, so the choice fails only if none fits. On
            // a tie raw comes before rle, and rle before qoi.
            if(candidate.data.size() <= limit && (best == nullptr || candidate.data.size() < best->data.size())) {
                best = &candidate;
            }
        }
        if(best == nullptr) {
            return where + std::string(pixel_encoding_name(candidates[0].encoding)) + " pixel data of " +
                   std::to_string(candidates[0].data.size()) + " bytes is more than the reader takes (" +
                   std::to_string(limit) + ")";
        }
        pixel_encoding = best->encoding;
        data = best->data;
    }

    encoded->mask_bits = mask.bits.bits();
    encoded->pixel_bytes = data.size();
    encoded->bytes.clear();
    // A frame is this byte, with the pixel encoding in the low bits and the mask encoding from bit
    // 4 up, then two 16-bit lengths, the mask and the pixels. The mask length counts bits while
    // whole bytes follow: 9 bits take 2 bytes.
    encoded->bytes.push_back(static_cast<uint8_t>(pixel_encoding | mask.encoding << 4));
    put_le(&encoded->bytes, static_cast<uint32_t>(encoded->mask_bits), 2);
    put_le(&encoded->bytes, static_cast<uint32_t>(encoded->pixel_bytes), 2);
    encoded->bytes.insert(encoded->bytes.end(), mask.bits.bytes().begin(), mask.bits.bytes().end());
    encoded->bytes.insert(encoded->bytes.end(), data.begin(), data.end());
    return "";
}

} // namespace

// Returns an empty string on success, or else the reason for the failure. `file` is written only
// once each frame has been encoded, so after a failure it keeps its old contents; on success they
// are replaced.
std::string
anim_encode(const std::vector<RgbaImage>& frames, const AnimEncodeOptions& options, std::vector<uint8_t>* file) {
    if(frames.empty()) {
        return "no frames";
    }
    const uint32_t width = frames[0].width, height = frames[0].height;
    if(width == 0 || height == 0 || width > 255 || height > 255) {
        return "frames of " + std::to_string(width) + "x" + std::to_string(height) +
               " (an animation is 1x1 to 255x255)";
    }
    // The default section covers the whole animation and comes first in the table. Its last frame
    // is size - 1, which relies on the check for no frames above.
    std::vector<AnimSection> sections = {{ANIM_FILE_DEFAULT_SECTION, 0, static_cast<uint32_t>(frames.size() - 1)}};
    sections.insert(sections.end(), options.sections.begin(), options.sections.end());
    std::vector<bool> section_start(frames.size());
    for(const AnimSection& section : sections) {
        if(section.start > section.end || section.end >= frames.size()) {
            return "section " + section.name + " (" + std::to_string(section.start) + "-" +
                   std::to_string(section.end) + ") is not within frames 0-" + std::to_string(frames.size() - 1);
        }
        // Sections may overlap or share a start. Frame 0 is always marked, by the default section,
        // so the first frame is never compared with the blank `previous`.
        section_start[section.start] = true;
    }

    std::vector<Bgra> previous(static_cast<size_t>(width) * height);
    std::vector<Bgra> current;
    std::vector<EncodedFrame> encoded(frames.size());
    size_t max_mask_bits = 0, max_pixel_bytes = 0;
    for(size_t i = 0; i < frames.size(); i++) {
        if(frames[i].width != width || frames[i].height != height) {
            return "frame " + std::to_string(i) + " is " + std::to_string(frames[i].width) + "x" +
                   std::to_string(frames[i].height) + ", frame 0 " + std::to_string(width) + "x" +
                   std::to_string(height);
        }
        std::string failure = quantise(frames[i], i, options.format, &current);
        if(failure.empty()) {
            // Compares rendered pixels, not source pixels, since the rendered ones are what the
            // reader has on screen.
            failure = encode_frame(current, previous, section_start[i], i, width, height, options, &encoded[i]);
        }
        if(!failure.empty()) {
            return failure;
        }
        max_mask_bits = std::max(max_mask_bits, encoded[i].mask_bits);
        max_pixel_bytes = std::max(max_pixel_bytes, encoded[i].pixel_bytes);
        // The rendered frame becomes the reference for the next one. The old buffer is reused, and
        // quantise overwrites it in full.
        previous.swap(current);
    }

    std::vector<uint8_t> table;
    size_t frames_length = 0;
    for(const EncodedFrame& frame : encoded) {
        frames_length += frame.bytes.size();
    }
    // The table's length is needed before the table is built, because its entries hold frame
    // offsets counted from the start of the file. The fixed size must match the three 4-byte
    // fields written per section below, and the 1 is the name's closing zero.
    size_t table_length = 0;
    for(const AnimSection& section : sections) {
        table_length += ANIM_FILE_SECTION_FIXED_SIZE + section.name.size() + 1;
    }
    std::vector<size_t> frame_offsets(frames.size());
    size_t offset = ANIM_FILE_HEADER_SIZE + table_length;
    for(size_t i = 0; i < frames.size(); i++) {
        // The frames lie back to back: if the first two take 10 and 7 bytes, the second starts 10
        // and the third 17 bytes after the first.
        frame_offsets[i] = offset;
        offset += encoded[i].bytes.size();
    }
    for(const AnimSection& section : sections) {
        put_le(&table, section.start, 4);
        put_le(&table, section.end, 4);
        put_le(&table, static_cast<uint32_t>(frame_offsets[section.start]), 4);
        table.insert(table.end(), section.name.begin(), section.name.end());
        table.push_back(0);
    }

    AnimFileHeader header = {};
    memcpy(header.signature, ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE_LENGTH);
    header.width = static_cast<uint8_t>(width);
    header.height = static_cast<uint8_t>(height);
    header.color_format = static_cast<uint8_t>(options.format);
    // Neither cast loses anything, as encode_frame rejects mask and pixel lengths above 65535.
    header.max_mask_length = static_cast<uint16_t>(max_mask_bits);
    header.max_pixel_length = static_cast<uint16_t>(max_pixel_bytes);
    header.fps = options.fps;
    header.sections_chunk_length = static_cast<uint32_t>(table.size());
    header.frames_chunk_length = static_cast<uint32_t>(frames_length);
    header.section_count = static_cast<uint32_t>(sections.size());
    header.frame_count = static_cast<uint32_t>(frames.size());
    // The packed struct is the little-endian disk layout on the host.
    const uint8_t* header_bytes = reinterpret_cast<const uint8_t*>(&header);
    // The offsets above assume ANIM_FILE_HEADER_SIZE bytes here, so the struct's size has to equal
    // that constant. Table and frames must follow in this order.
    file->assign(header_bytes, header_bytes + sizeof(header));
    file->insert(file->end(), table.begin(), table.end());
    for(const EncodedFrame& frame : encoded) {
        file->insert(file->end(), frame.bytes.begin(), frame.bytes.end());
    }
    return "";
}
