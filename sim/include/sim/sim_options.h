/* Options of the simulated devices and of updater_sim: KEY=VALUE settings,
 * command-line options ("--name VALUE" or "--name=VALUE"), whole numbers,
 * decimals, texts and choices. Host code, not system code.
 *
 * A refused value gets one message form, which names the option, the value
 * and what is valid: "invalid NAME 'VALUE' (VALID)". */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

/* One option as written, and where a refusal's message goes. */
struct SimOption {
    std::string name; /* the key or the command-line option, e.g. "soc", "--target" */
    std::string value;
    std::string* error; /* NULL: nowhere (a part of a value refused as a whole) */
};

/* Sets the refusal message with `valid` as what is valid; returns false. */
bool sim_option_refuse(const SimOption& option, const std::string& valid);

/* How a whole number is written: digits only, or as in C (decimal,
 * hexadecimal after 0x, octal after a leading 0). No sign, no spaces. */
typedef enum {
    SimNumberDecimal = 0,
    SimNumberC = 1,
} SimNumberBase;

/* The whole number `text` in `base`; false for anything else, overflow of
 * 64 bits included. */
bool sim_number_parse(const std::string& text, SimNumberBase base, uint64_t* value);

/* Whole numbers from min to max. `valid` replaces the refusal's "MIN to MAX". */
struct SimRange {
    uint64_t min;
    uint64_t max;
    SimNumberBase base = SimNumberDecimal;
    const char* valid = nullptr;
};

bool sim_option_number(const SimOption& option, const SimRange& range, uint64_t* value);

/* For a narrower unsigned field; `range` must fit it. */
template <typename T> bool sim_option_number(const SimOption& option, const SimRange& range, T* value) {
    uint64_t number = 0;
    if(!sim_option_number(option, range, &number)) {
        return false;
    }
    *value = static_cast<T>(number);
    return true;
}

/* Finite decimals (fractions and exponents as strtod reads them, no leading
 * space) from min (or above it) up to max. */
struct SimDecimalRange {
    double min;
    double max;
    bool above_min = false; /* min itself is refused */
    const char* valid = nullptr;
};

bool sim_option_decimal(const SimOption& option, const SimDecimalRange& range, double* value);

/* A text that is not empty; `what` names it in the refusal ("a file name"). */
bool sim_option_text(const SimOption& option, const char* what, std::string* value);

/* A file name that does not name an existing folder (the file itself may be
 * missing), and the name of an existing folder. */
bool sim_option_file(const SimOption& option, std::string* value);
bool sim_option_folder(const SimOption& option, std::string* value);

/* "a", "a or b", "a, b or c". */
std::string sim_option_list(const char* const* names, size_t count);

/* The index of the value among `names`; the refusal lists them. */
bool sim_option_pick(const SimOption& option, const char* const* names, size_t count, size_t* index);

template <typename T> struct SimChoice {
    const char* name;
    T value;
};

template <typename T, size_t N>
bool sim_option_choice(const SimOption& option, const SimChoice<T> (&choices)[N], T* value) {
    const char* names[N];
    for(size_t i = 0; i < N; i++) {
        names[i] = choices[i].name;
    }
    size_t index = 0;
    if(!sim_option_pick(option, names, N, &index)) {
        return false;
    }
    *value = choices[index].value;
    return true;
}

/* `text` cut at every `separator`: "a,,b" gives "a", "", "b"; "" gives "". */
std::vector<std::string> sim_option_split(const std::string& text, char separator);

/* A named option and what it does to `Options`. Flags (command line only)
 * take no value. */
template <typename Options> struct SimSetting {
    const char* name;
    bool (*apply)(const SimOption& option, Options* options);
    bool flag = false;
};

/* A setting that keeps a whole number from Min to Max in `Field`. */
template <auto Field, uint64_t Min, uint64_t Max, typename Options>
bool sim_setting_number(const SimOption& option, Options* options) {
    return sim_option_number(option, SimRange{Min, Max}, &(options->*Field));
}

/* A setting that keeps one of `Choices` in `Field`. */
template <auto Field, const auto& Choices, typename Options>
bool sim_setting_choice(const SimOption& option, Options* options) {
    return sim_option_choice(option, Choices, &(options->*Field));
}

/* The refusal of a name no setting has; `names` are the known ones.
 * `group` names whose options they are ("charger"; NULL: a command line's). */
bool sim_option_unknown(
    const char* group, const std::string& name, const char* const* names, size_t count, std::string* error
);

/* The setting named as `option` is; NULL after an error when none is. */
template <typename Options, size_t N>
const SimSetting<Options>*
sim_setting_find(const SimSetting<Options> (&settings)[N], const char* group, const SimOption& option) {
    const char* names[N];
    for(size_t i = 0; i < N; i++) {
        if(option.name == settings[i].name) {
            return &settings[i];
        }
        names[i] = settings[i].name;
    }
    sim_option_unknown(group, option.name, names, N, option.error);
    return nullptr;
}

/* Splits "KEY=VALUE" at its first '='; false with an error naming `group`
 * without one. */
bool sim_setting_split(const char* group, const char* text, SimOption* option);

/* One KEY=VALUE setting of `group` (a device model: "charger"). */
template <typename Options, size_t N>
bool sim_settings_apply(
    const SimSetting<Options> (&settings)[N], const char* group, const char* text, Options* options, std::string* error
) {
    SimOption option{"", "", error};
    if(!sim_setting_split(group, text, &option)) {
        return false;
    }
    const SimSetting<Options>* setting = sim_setting_find(settings, group, option);
    return setting && setting->apply(option, options);
}

/* The argument at argv[*index] cut at its first '=' into name and value;
 * true when it has one. */
bool sim_command_line_split(const char* argument, SimOption* option);

/* The value of the option just split: an option with a value needs one,
 * after '=' or as the next argument (*index then moves on to it); a flag
 * takes none. False with an error otherwise. */
bool sim_command_line_value(int argc, char** argv, int* index, bool flag, bool has_value, SimOption* option);

/* Applies every argument of a command line (argv[1] on) in order; false
 * with the first error. */
template <typename Options, size_t N>
bool sim_command_line_apply(
    const SimSetting<Options> (&settings)[N], int argc, char** argv, Options* options, std::string* error
) {
    for(int index = 1; index < argc; index++) {
        SimOption option{"", "", error};
        bool has_value = sim_command_line_split(argv[index], &option);
        const SimSetting<Options>* setting = sim_setting_find(settings, nullptr, option);
        if(!setting || !sim_command_line_value(argc, argv, &index, setting->flag, has_value, &option) ||
           !setting->apply(option, options)) {
            return false;
        }
    }
    return true;
}
