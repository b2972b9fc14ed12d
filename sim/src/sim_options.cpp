/*
 * Turns option text into checked values. The option parsers store a result only on success and
 * otherwise go through sim_option_refuse, which words the message from the option's name, its
 * value and what would be valid. The split functions fill in name and value beforehand, and for
 * command lines sim_command_line_value then decides whether the next argument is the value.
 */
#include <sim/sim_options.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

// Returns false in both cases, so a parser can refuse and return in one statement. A null error
// pointer just drops the message.
bool sim_option_refuse(const SimOption& option, const std::string& valid) {
    if(!option.error) {
        return false;
    }
    *option.error = "invalid " + option.name + " '" + option.value + "' (" + valid + ")";
    return false;
}

bool sim_number_parse(const std::string& text, SimNumberBase base, uint64_t* value) {
    /* strtoull alone would take spaces, a sign and wrap negative numbers. */
    if(text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8. In base 10 "010" is 10, and
    // "0x10" is refused because parsing stops at the x.
    unsigned long long number = strtoull(text.c_str(), &end, base == SimNumberC ? 0 : 10);
    // Trailing text is refused, and so is overflow, which strtoull reports only through errno;
    // that is why errno is cleared first.
    if(*end != '\0' || errno != 0) {
        return false;
    }
    *value = number;
    return true;
}

bool sim_option_number(const SimOption& option, const SimRange& range, uint64_t* value) {
    uint64_t number = 0;
    // Both bounds are inclusive. Without a wording of its own, a range from 1 to 8 is shown as "1
    // to 8".
    if(!sim_number_parse(option.value, range.base, &number) || number < range.min || number > range.max) {
        return sim_option_refuse(
            option, range.valid ? range.valid : std::to_string(range.min) + " to " + std::to_string(range.max)
        );
    }
    *value = number;
    return true;
}

/* A bound as the refusal shows it: up to 15 significant digits. */
static std::string sim_option_decimal_text(double value) {
    char text[32];
    // Fifteen digits print 0.1 as 0.1, where seventeen would give 0.10000000000000001.
    snprintf(text, sizeof(text), "%.15g", value);
    return text;
}

bool sim_option_decimal(const SimOption& option, const SimDecimalRange& range, double* value) {
    const std::string& text = option.value;
    bool valid = false;
    double number = 0.0;
    /* strtod would skip leading spaces. */
    if(!text.empty() && !isspace(static_cast<unsigned char>(text[0]))) {
        char* end = nullptr;
        errno = 0;
        number = strtod(text.c_str(), &end);
        // strtod also accepts "inf" and "nan", so the finite check is needed besides the range.
        valid = *end == '\0' && errno == 0 && std::isfinite(number) &&
                (range.above_min ? number > range.min : number >= range.min) && number <= range.max;
    }
    if(!valid) {
        if(range.valid) {
            return sim_option_refuse(option, range.valid);
        }
        // With above_min the lower bound itself is refused, and the text says so: 0 to 1 becomes
        // "above 0 up to 1".
        return sim_option_refuse(
            option,
            (range.above_min ? "above " : "") + sim_option_decimal_text(range.min) +
                (range.above_min ? " up to " : " to ") + sim_option_decimal_text(range.max)
        );
    }
    *value = number;
    return true;
}

bool sim_option_text(const SimOption& option, const char* what, std::string* value) {
    if(option.value.empty()) {
        return sim_option_refuse(option, what);
    }
    *value = option.value;
    return true;
}

// A path that cannot be examined, such as a missing one, counts as no folder.
static bool sim_path_is_folder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The file need not exist; only an existing folder and an empty name are refused.
bool sim_option_file(const SimOption& option, std::string* value) {
    if(sim_path_is_folder(option.value)) {
        return sim_option_refuse(option, "a file name, not a folder");
    }
    return sim_option_text(option, "a file name", value);
}

bool sim_option_folder(const SimOption& option, std::string* value) {
    if(!sim_path_is_folder(option.value)) {
        return sim_option_refuse(option, "an existing folder");
    }
    *value = option.value;
    return true;
}

std::string sim_option_list(const char* const* names, size_t count) {
    std::string list;
    for(size_t i = 0; i < count; i++) {
        if(i > 0) {
            // Three names become "a, b or c", and a single name stands alone.
            list += i + 1 == count ? " or " : ", ";
        }
        list += names[i];
    }
    return list;
}

bool sim_option_pick(const SimOption& option, const char* const* names, size_t count, size_t* index) {
    for(size_t i = 0; i < count; i++) {
        if(option.value == names[i]) {
            *index = i;
            return true;
        }
    }
    return sim_option_refuse(option, sim_option_list(names, count));
}

// Empty parts are kept: "a,,b" split at the comma gives three parts, and an empty text gives one
// empty part.
std::vector<std::string> sim_option_split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for(;;) {
        size_t found = text.find(separator, start);
        parts.push_back(text.substr(start, found == std::string::npos ? std::string::npos : found - start));
        if(found == std::string::npos) {
            return parts;
        }
        start = found + 1;
    }
}

bool sim_option_unknown(
    const char* group, const std::string& name, const char* const* names, size_t count, std::string* error
) {
    *error = std::string("unknown ") + (group ? group : "") + (group ? " " : "") + "option '" + name + "' (" +
             sim_option_list(names, count) + ")";
    return false;
}

// Splits at the first equals sign, so "a=b=c" gives the name "a" and the value "b=c". The error
// pointer must be set beforehand.
bool sim_setting_split(const char* group, const char* text, SimOption* option) {
    const char* equals = strchr(text, '=');
    if(!equals) {
        *option->error = std::string(group) + " option '" + text + "' is not KEY=VALUE";
        return false;
    }
    option->name.assign(text, equals);
    option->value = equals + 1;
    return true;
}

// The result tells whether a value was attached, which keeps "name=" with its empty value apart
// from a bare "name".
bool sim_command_line_split(const char* argument, SimOption* option) {
    const char* equals = strchr(argument, '=');
    option->name = equals ? std::string(argument, equals) : std::string(argument);
    option->value = equals ? equals + 1 : "";
    return equals != nullptr;
}

bool sim_command_line_value(int argc, char** argv, int* index, bool flag, bool has_value, SimOption* option) {
    if(flag && has_value) {
        *option->error = "option '" + option->name + "' takes no value";
        return false;
    }
    if(flag || has_value) {
        return true;
    }
    // The next argument is taken as the value whatever it looks like, and the index moves on so
    // that the caller's loop skips it.
    if(*index + 1 >= argc) {
        *option->error = "option '" + option->name + "' needs a value";
        return false;
    }
    *index += 1;
    option->value = argv[*index];
    return true;
}
