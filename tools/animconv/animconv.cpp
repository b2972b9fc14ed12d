// animconv: writes an animation file from a folder of PNG frames, and lists
// an animation file's header, sections and frames.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "anim_encode.h"
#include "anim_info.h"
#include "png_input.h"

namespace {

// The usage text states both numbers, so a change here needs one there too.
const int kExitBadInput = 1;
const int kExitUsage = 64;

// The option names, value names and limits are written out again in main, which does the parsing;
// keep the two in step.
const char kUsage[] = "usage: animconv [options] FRAMES_DIR OUT.anim\n"
                      "       animconv [options] -o OUT.anim FRAMES_DIR\n"
                      "       animconv --info FILE.anim\n"
                      "\n"
                      "Writes an animation of the PNG files in FRAMES_DIR (*.png, in the order of\n"
                      "their names; all of one size, at most 255x255). Each frame holds the pixels\n"
                      "that changed since the one before; a section's first frame holds them all.\n"
                      "\n"
                      "  --format F        bgr888, gray4 (luminance, 16 levels) or bgra8888 (default)\n"
                      "  --pixels E        raw, rle, qoi or smallest (default: the smallest per frame)\n"
                      "  --mask E          rle-first-black, rle-first-white, bitmap or smallest\n"
                      "                    (default); a frame where nothing or everything changes\n"
                      "                    always takes the fully black or fully white mask\n"
                      "  --fps N           frames per second, 1 to 255 (default 12)\n"
                      "  --section NAME:START-END\n"
                      "                    a named section of frames START to END (inclusive);\n"
                      "                    repeatable; \"default\" (every frame) always comes first\n"
                      "\n"
                      "--info prints the header, the sections and each frame's encodings and\n"
                      "lengths. Exit status: 0 success, 1 bad input, 64 bad command line.\n";

// Returns the exit status, so that main can print the message and leave in one statement.
int usage_error(const std::string& message) {
    fprintf(stderr, "animconv: %s (see --help)\n", message.c_str());
    return kExitUsage;
}

int input_error(const std::string& message) {
    fprintf(stderr, "animconv: %s\n", message.c_str());
    return kExitBadInput;
}

// An option whose value is one of a list of names, kept as the name's
// position in the list (the order of the option's enum).
struct NamedChoice {
    const char* option;
    const char* what;
    const char* names; // ", "-separated
    int* index;
};

// Compares whole names, so a mere prefix does not match. For "raw, rle, qoi, smallest" and the
// value "qoi", start moves from 0 to 5 to 10, and the answer is 2. A value not in the list gives
// -1 after the last name.
int find_name(const std::string& names, const std::string& value) {
    size_t start = 0;
    for(int index = 0;; index++) {
        const size_t end = names.find(", ", start);
        if(names.compare(start, end == std::string::npos ? std::string::npos : end - start, value) == 0) {
            return index;
        }
        if(end == std::string::npos) {
            return -1;
        }
        start = end + 2;
    }
}

// A decimal number up to `max`, or -1.
long parse_number(const std::string& text, long max) {
    // Nine digits stay below the limit of even a 32-bit long, so std::stol cannot throw for range;
    // the digit test rules out signs, spaces and its exception for text without a number.
    if(text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const long value = std::stol(text);
    return value <= max ? value : -1;
}

// NAME:START-END; empty on success, else the reason.
std::string parse_section(const std::string& text, const std::vector<AnimSection>& known, AnimSection* section) {
    // The last colon splits off the name and the dash is looked for behind it, so the name itself
    // may hold both: "run-a:b:3-7" is the section "run-a:b", frames 3 to 7.
    const size_t colon = text.rfind(':');
    const size_t dash = text.find('-', colon == std::string::npos ? 0 : colon);
    if(colon == std::string::npos || colon == 0 || dash == std::string::npos) {
        return "--section needs NAME:START-END, not " + text;
    }
    section->name = text.substr(0, colon);
    // Splits at the first dash behind the colon. In "x:5-9-2" the end is then "9-2", which
    // parse_number refuses.
    const long start = parse_number(text.substr(colon + 1, dash - colon - 1), UINT32_MAX);
    const long end = parse_number(text.substr(dash + 1), UINT32_MAX);
    if(start < 0 || end < 0 || start > end) {
        return "--section " + text + ": START-END must be frame numbers, START at most END";
    }
    if(section->name == ANIM_FILE_DEFAULT_SECTION) {
        return "the section \"default\" always covers every frame";
    }
    for(const AnimSection& other : known) {
        if(other.name == section->name) {
            return "section " + section->name + " given twice";
        }
    }
    // Whether END lies within the animation cannot be told here, since the PNG files are read
    // later, in convert.
    section->start = static_cast<uint32_t>(start);
    section->end = static_cast<uint32_t>(end);
    return "";
}

// Appends to bytes, so the caller starts with an empty vector.
bool read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if(file == nullptr) {
        return false;
    }
    uint8_t block[4096];
    size_t got;
    while((got = fread(block, 1, sizeof(block), file)) > 0) {
        bytes->insert(bytes->end(), block, block + got);
    }
    // fread gives 0 both at the end of the file and on an error. ferror tells them apart and must
    // be asked before the file is closed.
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if(file == nullptr) {
        return false;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose may still have buffered bytes to write, so its result counts too. It stands first so
    // that the file is closed even after a short write.
    return fclose(file) == 0 && written;
}

int show_info(const std::string& path) {
    std::vector<uint8_t> bytes;
    if(!read_file(path, &bytes)) {
        return input_error("cannot read " + path + ": " + strerror(errno));
    }
    std::string failure;
    const std::string text = anim_info(bytes, &failure);
    // The listing of a broken file is empty, so the reason goes to stderr and stdout stays blank.
    if(!failure.empty()) {
        return input_error(path + ": " + failure);
    }
    fputs(text.c_str(), stdout);
    return 0;
}

int convert(const std::string& folder, const std::string& output, const AnimEncodeOptions& options) {
    std::error_code error;
    std::vector<std::string> paths;
    // If the folder cannot be opened, the iterator starts at its end, the loop does nothing and
    // error is reported below. The comparison of extensions is exact, so "a.PNG" is not taken.
    for(const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if(entry.path().extension() == ".png") {
            paths.push_back(entry.path().string());
        }
    }
    if(error) {
        return input_error("cannot list " + folder + ": " + error.message());
    }
    if(paths.empty()) {
        return input_error("no *.png frames in " + folder);
    }
    // The directory gives its entries in no set order, so this sort decides the order of the
    // frames. It compares character by character: "f10.png" comes before "f2.png", while "f02.png"
    // comes before "f10.png".
    std::sort(paths.begin(), paths.end());
    std::vector<RgbaImage> frames(paths.size());
    for(size_t i = 0; i < paths.size(); i++) {
        // 255 is the largest side that anim_encode accepts.
        const std::string failure = png_read_rgba(paths[i], 255, &frames[i]);
        if(!failure.empty()) {
            return input_error(failure);
        }
    }
    std::vector<uint8_t> file;
    const std::string failure = anim_encode(frames, options, &file);
    if(!failure.empty()) {
        return input_error(folder + ": " + failure);
    }
    // The output is opened only once every frame has been read and encoded, so bad input leaves an
    // existing file as it was.
    if(!write_file(output, file)) {
        return input_error("cannot write " + output + ": " + strerror(errno));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    AnimEncodeOptions options;
    // find_name stores plain positions, so the three enums are held as int while parsing and cast
    // back at the end. Starting from the defaults in options keeps those for an option that is not
    // given.
    int format = options.format, pixels = static_cast<int>(options.pixels), mask = static_cast<int>(options.mask);
    // The order of each list must be that of its enum: "qoi" is at position 2, which becomes
    // PixelChoice::QoiLike. Moving a name in one place alone would pick another encoding without
    // any error.
    const NamedChoice choices[] = {
        {"--format", "format", "bgr888, gray4, bgra8888", &format},
        {"--pixels", "pixel encoding", "raw, rle, qoi, smallest", &pixels},
        {"--mask", "mask encoding", "rle-first-black, rle-first-white, bitmap, smallest", &mask},
    };
    // Set by every option with a value except --info, so that mixing the two modes is refused
    // whichever comes first.
    bool conversion_option = false;
    std::string info;
    std::string output;
    std::vector<std::string> positional;
    for(int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Takes effect as soon as it is reached, but a mistake in an earlier argument is reported
        // first.
        if(arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        const bool takes_value = arg == "--format" || arg == "--pixels" || arg == "--mask" || arg == "--fps" ||
                                 arg == "--section" || arg == "--info" || arg == "-o";
        if(!takes_value) {
            if(!arg.empty() && arg[0] == '-') {
                return usage_error("unknown option " + arg);
            }
            positional.push_back(arg);
            continue;
        }
        if(i + 1 == argc) {
            return usage_error(arg + " needs a value");
        }
        // Takes the next argument whatever it looks like, even one that starts with a dash, and
        // moves i past it.
        const std::string value = argv[++i];
        conversion_option |= arg != "--info";
        // A continue inside the inner loop would apply to that loop alone, so this flag carries
        // the match out to the argument loop.
        bool named = false;
        for(const NamedChoice& choice : choices) {
            if(arg == choice.option) {
                named = true;
                *choice.index = find_name(choice.names, value);
                if(*choice.index < 0) {
                    return usage_error("unknown " + std::string(choice.what) + " " + value + " (" + choice.names + ")");
                }
            }
        }
        if(named) {
            continue;
        }
        if(arg == "--fps") {
            const long fps = parse_number(value, 255);
            // Catches both 0 and the -1 that parse_number gives for text that is no number or is
            // above 255.
            if(fps < 1) {
                return usage_error("--fps needs 1 to 255, not " + value);
            }
            options.fps = static_cast<uint8_t>(fps);
        } else if(arg == "--section") {
            AnimSection section;
            // The sections accepted so far go in, so that a repeated name is found.
            const std::string failure = parse_section(value, options.sections, &section);
            if(!failure.empty()) {
                return usage_error(failure);
            }
            options.sections.push_back(section);
        } else if(arg == "-o") {
            output = value;
        } else {
            info = value;
        }
    }
    if(!info.empty()) {
        if(!positional.empty() || conversion_option) {
            return usage_error("--info takes only the animation file");
        }
        return show_info(info);
    }
    // Without -o the second of two arguments is the output: "frames out.anim" leaves "frames" as
    // the folder. With -o, two arguments stay two and the check below refuses them.
    if(output.empty() && positional.size() == 2) {
        output = positional.back();
        positional.pop_back();
    }
    if(positional.size() != 1 || output.empty()) {
        return usage_error("a conversion needs FRAMES_DIR and OUT.anim");
    }
    options.format = static_cast<AnimFileColorFormat>(format);
    options.pixels = static_cast<PixelChoice>(pixels);
    options.mask = static_cast<MaskChoice>(mask);
    return convert(positional[0], output, options);
}
