/*
 * Turns RGBA pixels into a header and pixel data, then writes that pair out as file bytes or as
 * C++ source. image_encode fills the header first, because the encoders take the row stride from
 * it or its cf decides their path, and then hands over to the indexed or the direct encoder.
 * Failures come back as text, with an empty string for success. Both writers expect an
 * EncodedImage from a successful image_encode.
 */
#include "image_encode.h"

#include <cstdio>

namespace {

struct FormatName {
    lv_color_format_t cf;
    const char* name;
};

// The names serve twice: as the words accepted on the command line and as the endings of the
// LV_COLOR_FORMAT_ constants that image_cpp_source writes. A name that differs from its constant
// would yield source that does not compile.
const FormatName kFormats[] = {
    {LV_COLOR_FORMAT_I1, "I1"},
    {LV_COLOR_FORMAT_I4, "I4"},
    {LV_COLOR_FORMAT_L8, "L8"},
    {LV_COLOR_FORMAT_RGB888, "RGB888"},
    {LV_COLOR_FORMAT_ARGB8888, "ARGB8888"},
};

// A palette entry as stored: B, G, R, A.
uint32_t palette_entry(const uint8_t* rgba) {
    if(rgba[3] == 0) {
        return 0; // every fully transparent pixel shares one entry
    }
    // Blue sits in the lowest byte, so writing the value low byte first gives the stored order:
    // opaque red is 0xFFFF0000 and is stored as 00 00 ff ff. Alpha is widened before the shift
    // because 255 << 24 does not fit a signed 32-bit int.
    return static_cast<uint32_t>(rgba[2]) | rgba[1] << 8 | rgba[0] << 16 | static_cast<uint32_t>(rgba[3]) << 24;
}

void put_le16(std::vector<uint8_t>* out, uint16_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

// Index pixels: a palette of the distinct colours, the transparent entry
// first when there is one, the others in the order they appear.
std::string encode_indexed(const RgbaImage& image, uint32_t bpp, EncodedImage* encoded) {
    const size_t limit = size_t{1} << bpp;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    std::vector<uint32_t> palette;
    // A separate pass puts the transparent entry at index 0 even when the first transparent pixel
    // comes late. It takes up one of the palette's places, so I1 then has room for one visible
    // colour.
    for(size_t i = 0; i < count; i++) {
        if(image.pixels[i * 4 + 3] == 0) {
            palette.push_back(0);
            break;
        }
    }
    std::vector<uint8_t> indices(count);
    for(size_t i = 0; i < count; i++) {
        const uint32_t entry = palette_entry(&image.pixels[i * 4]);
        size_t index = 0;
        // A linear search is enough for a palette of at most 16 entries. When nothing matches,
        // index equals the old size, which is where the new entry lands.
        while(index < palette.size() && palette[index] != entry) {
            index++;
        }
        if(index == palette.size()) {
            if(palette.size() == limit) {
                return "more than " + std::to_string(limit) + " distinct colours, the most I" + std::to_string(bpp) +
                       " holds";
            }
            palette.push_back(entry);
        }
        indices[i] = static_cast<uint8_t>(index);
    }
    // The palette is stored at full length whatever it uses, so the rows start at a fixed offset:
    // 2 * 4 = 8 bytes for I1, 16 * 4 = 64 for I4.
    palette.resize(limit, 0);
    for(uint32_t entry : palette) {
        for(int shift = 0; shift < 32; shift += 8) {
            encoded->data.push_back(static_cast<uint8_t>(entry >> shift));
        }
    }
    const size_t rows_start = encoded->data.size();
    // The zero fill is needed because the loop below only ORs bits in; it also leaves unused bits
    // and row padding at 0.
    encoded->data.resize(rows_start + static_cast<size_t>(encoded->header.stride) * image.height, 0);
    const uint32_t per_byte = 8 / bpp;
    for(uint32_t y = 0; y < image.height; y++) {
        uint8_t* row = &encoded->data[rows_start + static_cast<size_t>(y) * encoded->header.stride];
        for(uint32_t x = 0; x < image.width; x++) {
            // The leftmost pixel takes the highest bits. In I4, x = 0 shifts by 4 and x = 1 by 0;
            // in I1, x = 9 goes to byte 1 with a shift of 6.
            const uint32_t shift = 8 - bpp * (x % per_byte + 1);
            row[x / per_byte] |= static_cast<uint8_t>(indices[static_cast<size_t>(y) * image.width + x] << shift);
        }
    }
    return "";
}

// The first pixel that is not opaque, for the formats without alpha.
std::string check_opaque(const RgbaImage& image, lv_color_format_t cf) {
    for(uint32_t y = 0; y < image.height; y++) {
        for(uint32_t x = 0; x < image.width; x++) {
            const uint8_t alpha = image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + 3];
            if(alpha != 0xFF) {
                return std::string(image_format_name(cf)) + " has no alpha, but pixel (" + std::to_string(x) + ", " +
                       std::to_string(y) + ") has alpha " + std::to_string(alpha);
            }
        }
    }
    return "";
}

// L8, RGB888 and ARGB8888: one pixel after the other, rows without padding.
std::string encode_direct(const RgbaImage& image, lv_color_format_t cf, EncodedImage* encoded) {
    if(cf != LV_COLOR_FORMAT_ARGB8888) {
        // Runs before any data is added, so a refused image leaves the data empty.
        std::string failure = check_opaque(image, cf);
        if(!failure.empty()) {
            return failure;
        }
    }
    const size_t count = static_cast<size_t>(image.width) * image.height;
    for(size_t i = 0; i < count; i++) {
        const uint8_t* rgba = &image.pixels[i * 4];
        if(cf == LV_COLOR_FORMAT_L8) {
            encoded->data.push_back(lv_color_luminance(lv_color_make(rgba[0], rgba[1], rgba[2])));
            continue;
        }
        encoded->data.insert(encoded->data.end(), {rgba[2], rgba[1], rgba[0]});
        if(cf == LV_COLOR_FORMAT_ARGB8888) {
            encoded->data.push_back(rgba[3]);
        }
    }
    return "";
}

} // namespace

lv_color_format_t image_format_from_name(const std::string& name) {
    for(const FormatName& format : kFormats) {
        if(name == format.name) {
            return format.cf;
        }
    }
    return LV_COLOR_FORMAT_UNKNOWN;
}

const char* image_format_name(lv_color_format_t cf) {
    for(const FormatName& format : kFormats) {
        if(cf == format.cf) {
            return format.name;
        }
    }
    return "unknown";
}

// cf must be one of the formats in kFormats. The header is filled before the size check, so it
// means something only when the result is empty.
std::string image_encode(const RgbaImage& image, lv_color_format_t cf, EncodedImage* encoded) {
    encoded->header = lv_image_header_t{};
    encoded->header.magic = LV_IMAGE_HEADER_MAGIC;
    encoded->header.cf = static_cast<uint8_t>(cf);
    encoded->header.w = static_cast<uint16_t>(image.width);
    encoded->header.h = static_cast<uint16_t>(image.height);
    encoded->header.stride = static_cast<uint16_t>(lv_image_stride(cf, image.width));
    encoded->data.clear();
    if(image.width == 0 || image.height == 0 || image.width > LV_IMAGE_MAX_SIDE || image.height > LV_IMAGE_MAX_SIDE) {
        return "an image is 1 to " + std::to_string(LV_IMAGE_MAX_SIDE) + " pixels a side";
    }
    const uint32_t bpp = lv_color_format_get_bpp(cf);
    // Formats under 8 bits per pixel are the palette ones, I1 and I4.
    return bpp < 8 ? encode_indexed(image, bpp, encoded) : encode_direct(image, cf, encoded);
}

// Writes two single bytes and five 16-bit fields, 12 bytes in all, before the data. Going field by
// field keeps the host's byte order and struct padding out of the file.
std::vector<uint8_t> image_file_bytes(const EncodedImage& encoded) {
    const lv_image_header_t& header = encoded.header;
    std::vector<uint8_t> bytes = {header.magic, header.cf};
    for(uint16_t field : {header.flags, header.w, header.h, header.stride, header.reserved}) {
        put_le16(&bytes, field);
    }
    bytes.insert(bytes.end(), encoded.data.begin(), encoded.data.end());
    return bytes;
}

std::string image_cpp_source(const EncodedImage& encoded, const std::string& name, const std::string& source) {
    const lv_image_header_t& header = encoded.header;
    const std::string format = image_format_name(static_cast<lv_color_format_t>(header.cf));
    // Without a slash, find_last_of returns npos, and adding 1 wraps to 0, which keeps the whole
    // string.
    const std::string file = source.substr(source.find_last_of('/') + 1);
    std::string text = "// Made by imgconv from " + file + ": " + std::to_string(header.w) + " x " +
                       std::to_string(header.h) + " " + format + ".\n#include <gfx/lv_image_dsc.h>\n\n" +
                       "// clang-format off\nstatic const uint8_t " + name + "_data[] = {";
    char byte[8];
    for(size_t i = 0; i < encoded.data.size(); i++) {
        snprintf(byte, sizeof(byte), "0x%02x,", encoded.data[i]);
        text += (i % 16 == 0 ? "\n    " : " ") + std::string(byte);
    }
    // In C++ a const object at namespace scope is local to its source file; the extern declaration
    // gives it external linkage.
    text += "\n};\n// clang-format on\n\nextern const lv_image_dsc_t " + name + ";\n";
    text += "const lv_image_dsc_t " + name + " = {\n    {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_" + format + ", 0, " +
            std::to_string(header.w) + ", " + std::to_string(header.h) + ", " + std::to_string(header.stride) +
            ", 0},\n    sizeof(" + name + "_data),\n    " + name + "_data,\n};\n";
    return text;
}
