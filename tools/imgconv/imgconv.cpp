// imgconv: converts a PNG into our still-image file or a C++ image
// descriptor, and shows an image file's header (through the graphics
// library's own decoder, so it judges a file as the device does).
#include <cstdio>
#include <cstring>
#include <string>

#include <gfx/lv_fs.h>
#include <gfx/lv_image_decoder.h>
#include <gfx/lv_init.h>
#include <gfx/lv_log.h>

#include "gfx_host_fs.h"
#include "image_encode.h"
#include "png_input.h"

namespace {

const int kExitBadInput = 1;
const int kExitUsage = 64;

const char kUsage[] = "usage: imgconv --format FORMAT -o FILE.image INPUT.png\n"
                      "       imgconv --format FORMAT --cpp NAME -o FILE.cpp INPUT.png\n"
                      "       imgconv --info FILE.image\n"
                      "\n"
                      "Converts a PNG into a still image in FORMAT: I1 or I4 (a palette of the\n"
                      "image's distinct colours, at most 2 or 16, fully transparent pixels sharing\n"
                      "one transparent entry), L8 (luminance), RGB888 (both only for fully opaque\n"
                      "images), ARGB8888. Writes an image file, or with --cpp a C++ source\n"
                      "defining `const lv_image_dsc_t NAME`. --info prints an image file's header\n"
                      "and palette.\n";

// Returns the exit status instead of exiting, so callers can report and return in one statement.
int usage_error(const std::string& message) {
    fprintf(stderr, "imgconv: %s (see --help)\n", message.c_str());
    return kExitUsage;
}

int input_error(const std::string& message) {
    fprintf(stderr, "imgconv: %s\n", message.c_str());
    return kExitBadInput;
}

// Compares against ASCII ranges, so the locale has no say. The name is pasted into the generated
// source as it stands, and "_data" is appended to it for the array.
bool is_identifier(const std::string& name) {
    if(name.empty() || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    for(char c : name) {
        if(!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if(file == nullptr) {
        return false;
    }
    // fclose stands first in the return expression so that the file is closed even after a short
    // write. Its own result counts too, since buffered bytes may fail to reach the disk only then.
    const bool written = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

void print_log_line(lv_log_level_t, const char* line) {
    // No newline is added here; the line is expected to bring its own.
    fprintf(stderr, "imgconv: %s", line);
}

int show_info(const std::string& path) {
    // Set before the library starts, so that the decoder's messages reach standard error. The
    // failure path below prints nothing of its own and relies on them.
    lv_log_register_print_cb(print_log_line);
    lv_init();
    gfx_host_fs_register('C');
    // The user's path carries no drive letter, so the host driver has to be the default drive for
    // the decoder to find the file.
    lv_fs_set_default_letter('C');

    lv_image_decoder_dsc_t dsc;
    if(lv_image_decoder_open(&dsc, path.c_str()) != LV_RESULT_OK) {
        lv_deinit();
        return kExitBadInput;
    }
    // This refers into the decoder's own result, so the printing has to be finished before the
    // decoder is closed.
    const lv_image_header_t& header = dsc.decoded->header;
    const lv_color_format_t cf = static_cast<lv_color_format_t>(header.cf);
    printf(
        "magic 0x%02x\nformat %s (0x%02x)\nflags 0x%04x\nwidth %u\nheight %u\nstride %u\ndata %u bytes\n",
        header.magic,
        image_format_name(cf),
        header.cf,
        header.flags,
        header.w,
        header.h,
        header.stride,
        static_cast<unsigned>(dsc.decoded->data_size)
    );
    const uint32_t entries = lv_color_format_get_palette_size(cf);
    if(entries != 0) {
        printf("palette %u entries (B G R A):\n", static_cast<unsigned>(entries));
        for(uint32_t i = 0; i < entries; i++) {
            // The palette lies at the start of the data, four bytes an entry, as encode_indexed
            // writes it: entry 3 begins at byte 12.
            const uint8_t* entry = dsc.decoded->data + i * 4;
            printf("  %2u: %02x %02x %02x %02x\n", static_cast<unsigned>(i), entry[0], entry[1], entry[2], entry[3]);
        }
    }
    lv_image_decoder_close(&dsc);
    lv_deinit();
    return 0;
}

// Reads, encodes and writes in turn, stopping at the first failure. The output file is opened only
// once encoding has succeeded, so a refused image leaves an existing output untouched.
int convert(const std::string& input, lv_color_format_t cf, const std::string& output, const std::string& cpp_name) {
    RgbaImage image;
    std::string failure = png_read_rgba(input, LV_IMAGE_MAX_SIDE, &image);
    if(!failure.empty()) {
        // png_read_rgba already names the path in its messages. The reasons from image_encode do
        // not, which is why they get the input and format in front below.
        return input_error(failure);
    }
    EncodedImage encoded;
    failure = image_encode(image, cf, &encoded);
    if(!failure.empty()) {
        return input_error(input + " as " + image_format_name(cf) + ": " + failure);
    }
    bool written;
    if(cpp_name.empty()) {
        const std::vector<uint8_t> bytes = image_file_bytes(encoded);
        written = write_file(output, bytes.data(), bytes.size());
    } else {
        const std::string text = image_cpp_source(encoded, cpp_name, input);
        written = write_file(output, text.data(), text.size());
    }
    if(!written) {
        return input_error("cannot write " + output + ": " + strerror(errno));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string format;
    std::string output;
    std::string cpp_name;
    std::string info;
    std::string input;
    for(int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Arguments are handled from left to right, so a mistake before --help is reported instead
        // of the help, and a --help that follows an option such as -o is taken as its value.
        if(arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        // Points at the string that the option fills, or is null when the argument is no such
        // option. Giving an option twice keeps the later value.
        std::string* value = arg == "--format" ? &format
                             : arg == "-o"     ? &output
                             : arg == "--cpp"  ? &cpp_name
                             : arg == "--info" ? &info
                                               : nullptr;
        if(value != nullptr) {
            if(i + 1 == argc) {
                return usage_error(arg + " needs a value");
            }
            *value = argv[++i];
        } else if(!arg.empty() && arg[0] == '-') {
            return usage_error("unknown option " + arg);
        } else if(input.empty()) {
            input = arg;
        } else {
            return usage_error("more than one input file");
        }
    }
    // The listing is chosen by a non-empty info and tolerates no conversion argument beside it,
    // wherever it stood on the command line.
    if(!info.empty()) {
        if(!input.empty() || !format.empty() || !output.empty() || !cpp_name.empty()) {
            return usage_error("--info takes only the image file");
        }
        return show_info(info);
    }
    if(input.empty() || output.empty() || format.empty()) {
        return usage_error("a conversion needs --format, -o and an input PNG");
    }
    // The format and the identifier are checked before a file is touched, so these mistakes end in
    // status 64, while bad input and failed writes end in 1.
    const lv_color_format_t cf = image_format_from_name(format);
    if(cf == LV_COLOR_FORMAT_UNKNOWN) {
        return usage_error("unknown format " + format + " (I1, I4, L8, RGB888, ARGB8888)");
    }
    if(!cpp_name.empty() && !is_identifier(cpp_name)) {
        return usage_error("--cpp needs a C++ identifier, not " + cpp_name);
    }
    return convert(input, cf, output, cpp_name);
}
