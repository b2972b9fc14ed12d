// fontconv: converts a PCF, BDF or TTF face into our binary font file or
// the C++ source of a built-in font, and lists a font file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "face.h"
#include "font_file.h"
#include "gfx_host_fs.h"
#include <gfx/lv_binfont_format.h>
#include <gfx/lv_fs.h>
#include <gfx/lv_log.h>

namespace {

const char* kUsage = "usage: fontconv FACE --size N --range R [--range R]... [options] -o FILE.font\n"
                     "       fontconv FACE --size N --range R [--range R]... [options] --cpp NAME -o FILE.cpp\n"
                     "       fontconv --info FILE.font\n"
                     "Converts a PCF, BDF or TTF face (read with FreeType) into our font file or the\n"
                     "C++ source of a built-in font defining `extern \"C\" const lv_font_t NAME`.\n"
                     "  --size N          pixel size of the face (a bitmap face needs a strike of that height)\n"
                     "  --range R         code points: A-B or a single A, hexadecimal (0x410) or decimal;\n"
                     "                    repeatable, overlapping and adjacent ranges are joined\n"
                     "  --bpp 1|2|4|8     bits per pixel of the bitmaps (default 1)\n"
                     "  --line-height H   pixels from one line's top to the next's (default: the face's)\n"
                     "  --base-line B     pixels from the line's bottom up to the base line (default: the face's)\n"
                     "  --cpp NAME        write C++ source instead of a font file\n"
                     "  -o FILE           the output\n"
                     "  --info FILE.font  check a font file with the library's loader and list its header\n"
                     "                    and ranges\n"
                     "A code point the face has no glyph for is an error. Exit status: 0 success,\n"
                     "1 bad input (one line on standard error), 64 bad command line.\n";

// Marks a mistake on the command line, which main turns into status 64 and a pointer to --help.
// Its handler has to stand before the one for std::exception, a base class of this type, or it
// would never be reached.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the whole of `text` as one number up to 0xFFFFFFFF, so "0x410" gives 1040 and "12px" is
// refused. `option` serves only to name the culprit in the error.
uint32_t parse_number(const std::string& text, const std::string& option) {
    char* end = nullptr;
    // strtoul reports overflow through errno and does not clear it on success, so an old value has
    // to go first.
    errno = 0;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // The first character must be a digit because strtoul itself would skip leading blanks and
    // accept a sign, turning "-1" into a huge number. The comparison with 0xFFFFFFFF matters where
    // unsigned long has 64 bits; where it has 32, errno catches the overflow.
    if(text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno ||
       value > 0xFFFFFFFFul)
        throw UsageError(option + ": not a number: " + text);
    return static_cast<uint32_t>(value);
}

// Both ends are inclusive in the text, while the result holds a start and a length: "0x410-0x44F"
// becomes start 1040 and length 1103 - 1040 + 1 = 64. A single number serves as both ends.
// "0x410-" fails in parse_number, which refuses the empty second half.
CodePointRange parse_range(const std::string& text) {
    const size_t dash = text.find('-');
    const uint32_t first = parse_number(text.substr(0, dash), "--range");
    const uint32_t last = dash == std::string::npos ? first : parse_number(text.substr(dash + 1), "--range");
    // Refusing last < first also keeps the unsigned subtraction below from wrapping round.
    if(last < first || last > LV_BINFONT_MAX_CODE_POINT)
        throw UsageError("--range: not a range of code points: " + text);
    return {first, last - first + 1};
}

// Sorted, with overlapping and adjacent ranges joined.
std::vector<CodePointRange> join_ranges(std::vector<CodePointRange> ranges) {
    // Once sorted by start, a range can only touch or overlap the last joined one, so the loop
    // looks no further back.
    std::sort(ranges.begin(), ranges.end(), [](const CodePointRange& a, const CodePointRange& b) {
        return a.start < b.start;
    });
    std::vector<CodePointRange> joined;
    for(const CodePointRange& range : ranges) {
        // `<=` also joins neighbours that merely touch: {32, 16} ends just before 48, so a
        // following {48, 10} turns it into {32, 26}.
        if(!joined.empty() && range.start <= joined.back().start + joined.back().length) {
            // The larger end wins because a range may lie wholly inside the previous one: {32, 95}
            // followed by {48, 10} stays {32, 95}.
            const uint32_t end = std::max(joined.back().start + joined.back().length, range.start + range.length);
            joined.back().length = end - joined.back().start;
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

bool is_identifier(const std::string& name) {
    if(name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for(char c : name)
        if(!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// In line_height and base_line, -1 means "not given", and convert then asks the face. Zero could
// not play that part, since a base line of 0 is valid. A non-empty info selects the listing, a
// non-empty cpp_name the C++ output.
struct Options {
    std::string face;
    std::string output;
    std::string cpp_name;
    std::string info;
    int size = 0;
    int bpp = 1;
    int line_height = -1;
    int base_line = -1;
    std::vector<CodePointRange> ranges;
};

// Checks what can be judged without opening the face; convert checks the rest. Each --range adds
// to the list, while repeating another option replaces its earlier value.
Options parse_options(int argc, char** argv) {
    Options options;
    // Advances the caller's i past the value, so the loop does not take it for an argument of its
    // own. The value is accepted as it stands, even when it begins with a dash.
    const auto value = [&](int& i) -> std::string {
        if(i + 1 >= argc)
            throw UsageError(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for(int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if(arg == "--size")
            options.size = static_cast<int>(parse_number(value(i), arg));
        else if(arg == "--range")
            options.ranges.push_back(parse_range(value(i)));
        else if(arg == "--bpp")
            options.bpp = static_cast<int>(parse_number(value(i), arg));
        else if(arg == "--line-height")
            options.line_height = static_cast<int>(parse_number(value(i), arg));
        else if(arg == "--base-line")
            options.base_line = static_cast<int>(parse_number(value(i), arg));
        else if(arg == "--cpp")
            options.cpp_name = value(i);
        else if(arg == "-o")
            options.output = value(i);
        else if(arg == "--info")
            options.info = value(i);
        else if(arg.size() > 1 && arg[0] == '-')
            throw UsageError("unknown option " + arg);
        else if(options.face.empty())
            options.face = arg;
        else
            throw UsageError("more than one face: " + arg);
    }
    if(!options.info.empty()) {
        if(argc != 3)
            throw UsageError("--info takes only the font file");
        return options;
    }
    if(options.face.empty() || options.output.empty() || options.ranges.empty() || options.size <= 0)
        throw UsageError("a face, --size, at least one --range and -o are needed");
    if(options.bpp != 1 && options.bpp != 2 && options.bpp != 4 && options.bpp != 8)
        throw UsageError("--bpp must be 1, 2, 4 or 8");
    if(options.line_height == 0 || options.line_height > LV_BINFONT_MAX_LINE_HEIGHT)
        throw UsageError("--line-height must be 1 to " + std::to_string(LV_BINFONT_MAX_LINE_HEIGHT));
    if(!options.cpp_name.empty() && !is_identifier(options.cpp_name))
        throw UsageError("--cpp: not a C identifier: " + options.cpp_name);
    // convert renders one glyph per code point of each range, so overlapping ranges would yield
    // duplicates and break the order FontData asks for.
    options.ranges = join_ranges(options.ranges);
    return options;
}

// Throws at the first glyph that exceeds the font file's limits. Offsets may be negative and are
// bounded on both sides, the advance must not be. convert calls this without looking at the output
// kind, so C++ output obeys the same limits.
void check_glyph_fits(const Glyph& glyph) {
    const auto fits = [](int value, int max) { return value >= -max && value <= max; };
    if(glyph.adv_w < 0 || glyph.adv_w > LV_BINFONT_MAX_BOX || glyph.box_w > LV_BINFONT_MAX_BOX ||
       glyph.box_h > LV_BINFONT_MAX_BOX || !fits(glyph.ofs_x, LV_BINFONT_MAX_OFFSET) ||
       !fits(glyph.ofs_y, LV_BINFONT_MAX_OFFSET))
        throw std::runtime_error("the glyph of " + code_point_name(glyph.code_point) + " is too large for a font file");
}

FontData convert(const Options& options) {
    Face face(options.face, options.size);
    FontData font{
        options.line_height >= 0 ? options.line_height : face.line_height(),
        options.base_line >= 0 ? options.base_line : face.base_line(),
        options.bpp,
        options.ranges,
        {}};
    if(font.line_height < 1 || font.line_height > LV_BINFONT_MAX_LINE_HEIGHT || font.base_line < 0 ||
       font.base_line >= font.line_height)
        throw std::runtime_error(
            "line height " + std::to_string(font.line_height) + " and base line " + std::to_string(font.base_line) +
            " do not fit a font file (base line below the line height, line height 1 to " +
            std::to_string(LV_BINFONT_MAX_LINE_HEIGHT) + ")"
        );
    std::vector<uint32_t> missing;
    for(const CodePointRange& range : font.ranges) {
        for(uint32_t cp = range.start; cp < range.start + range.length; cp++) {
            std::optional<Glyph> glyph = face.render(cp, font.bpp);
            if(!glyph) {
                // Going on after a gap gathers the missing code points for one error. The glyphs
                // are then out of step with the ranges, but the function throws before returning
                // them.
                missing.push_back(cp);
                continue;
            }
            check_glyph_fits(*glyph);
            font.glyphs.push_back(std::move(*glyph));
        }
    }
    if(!missing.empty()) {
        std::string list;
        // Names at most eight: with ten missing, the message shows eight names, "..." and "(10
        // missing)".
        for(size_t i = 0; i < missing.size() && i < 8; i++)
            list += " " + code_point_name(missing[i]);
        throw std::runtime_error(
            options.face + " has no glyph for" + list + (missing.size() > 8 ? " ..." : "") + " (" +
            std::to_string(missing.size()) + " missing)"
        );
    }
    if(font.glyphs.size() > LV_BINFONT_MAX_GLYPHS)
        throw std::runtime_error("more than " + std::to_string(LV_BINFONT_MAX_GLYPHS) + " glyphs");
    if(font.ranges.size() > LV_BINFONT_MAX_RANGES)
        throw std::runtime_error("more than " + std::to_string(LV_BINFONT_MAX_RANGES) + " ranges");
    return font;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still sets the stream's state
    // before the test. A failed open shows up in the same test.
    out.close();
    if(!out)
        throw std::runtime_error("cannot write " + path);
}

// The loader's one line, "[Warn] font H:PATH: why", kept as "why".
std::string load_error;

// Keeps the first line only; later calls find load_error filled and leave it alone.
void keep_log_line(lv_log_level_t, const char* line) {
    if(load_error.empty()) {
        load_error = line;
        // Searching from the end skips a ": " inside the path. Without a match nothing is erased
        // and the whole line is kept.
        const size_t why = load_error.rfind(": "); // the reasons hold no ": "
        load_error.erase(0, why == std::string::npos ? 0 : why + 2);
        if(!load_error.empty() && load_error.back() == '\n')
            load_error.pop_back();
    }
}

// Only the drive registry and the loader are used: no lv_init needed.
int info(const std::string& path) {
    gfx_host_fs_register('H');
    lv_log_register_print_cb(keep_log_line);
    // The prefix has to match the letter registered above. The log callback is in place before
    // this call because the reason for a failure arrives only through it.
    lv_font_t* font = lv_binfont_create(("H:" + path).c_str());
    lv_log_register_print_cb(nullptr);
    if(!font)
        throw std::runtime_error(path + ": " + (load_error.empty() ? "cannot load" : load_error));

    // The header is read again straight from the file, for the fields printed below. The read goes
    // unchecked and relies on the loader having accepted the same file just before.
    std::ifstream in(path, std::ios::binary);
    uint8_t bytes[LV_BINFONT_HEADER_SIZE];
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    lv_binfont_header_t header;
    lv_binfont_decode_header(bytes, &header);
    printf("version      %u\n", header.version);
    printf("header size  %u\n", header.header_size);
    printf("line height  %u\n", header.line_height);
    printf("base line    %u\n", header.base_line);
    printf("bpp          %u\n", header.bpp);
    printf("ranges       %u at %u\n", header.range_count, header.range_offset);
    printf("glyphs       %u at %u\n", header.glyph_count, header.glyph_offset);
    printf("bitmaps      %u bytes at %u\n", header.bitmap_size, header.bitmap_offset);
    for(uint32_t i = 0; i < font->range_count; i++) {
        const lv_font_range_t& range = font->ranges[i];
        // Turns start and length back into an inclusive end, the reverse of parse_range: 1040 and
        // 64 print as U+0410-U+044F.
        printf(
            "range        %s-%s  %u glyphs from %u\n",
            code_point_name(range.range_start).c_str(),
            code_point_name(range.range_start + range.range_length - 1).c_str(),
            range.range_length,
            range.glyph_id_start
        );
    }
    lv_binfont_destroy(font);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Runs before parsing, so --help works even next to arguments that parse_options would refuse.
    for(int i = 1; i < argc; i++) {
        if(std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
    }
    try {
        const Options options = parse_options(argc, argv);
        if(!options.info.empty())
            return info(options.info);
        const FontData font = convert(options);
        if(options.cpp_name.empty()) {
            const std::vector<uint8_t> bytes = font_file_bytes(font);
            write_file(options.output, std::string(bytes.begin(), bytes.end()));
        } else {
            // The origin names the face without its directory, so the generated source does not
            // depend on where the face lay: "fonts/a.bdf" at size 16 gives "a.bdf at 16 pixels".
            write_file(
                options.output,
                font_cpp_source(
                    font, options.cpp_name, base_name(options.face) + " at " + std::to_string(options.size) + " pixels"
                )
            );
        }
        return 0;
    } catch(const UsageError& error) {
        fprintf(stderr, "fontconv: %s (see fontconv --help)\n", error.what());
        return 64;
    } catch(const std::exception& error) {
        fprintf(stderr, "fontconv: %s\n", error.what());
        return 1;
    }
}
