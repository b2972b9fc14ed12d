/*
 * Turns one KEY=VALUE text into a change of a UsbPdSourceOptions. The text is cut at its first
 * '=', the key picks a branch, and the value is either matched against fixed words or handed to a
 * small parser for numbers, yes/no or the object list. Those parsers store their result only once
 * the whole value has proved valid, so a refused option leaves the options as they were. Calls
 * build on each other: a later text for the same key replaces what an earlier one set.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "usb_pd_source.h"

namespace {

// The first character must be a digit because strtoul itself would accept leading spaces and a
// sign, and would wrap "-1" to a huge number. `value` is written only on success, so callers can
// pass a field that holds a default.
bool parse_number(const std::string& text, uint32_t max, uint32_t* value) {
    if(text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long number = strtoul(text.c_str(), &end, 10);
    // Refuses trailing text ("150ms" stops at 'm'), a number too big for unsigned long (errno) and
    // one above `max`.
    if(*end != '\0' || errno != 0 || number > max) {
        return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

// Keeps empty parts and returns at least one: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty part. A stray separator therefore reaches the parsers as an empty field and is
// refused there.
std::vector<std::string> split(const std::string& text, char separator) {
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

constexpr uint32_t kMaxMv = 50000;
constexpr uint32_t kMaxMa = 10000;

/* "MV:MA", "pps:MIN-MAX:MA", "var:MIN-MAX:MA" or "bat:MIN-MAX:MW". */
bool parse_pdo(const std::string& text, UsbPdSourcePdo* pdo) {
    std::vector<std::string> fields = split(text, ':');
    // Two fields mean a fixed object: "9000:3000" becomes 9000 mV at 3000 mA. Zero volts is
    // refused.
    if(fields.size() == 2) {
        pdo->kind = UsbPdSourcePdoFixed;
        pdo->min_mv = 0;
        return parse_number(fields[0], kMaxMv, &pdo->max_mv) && parse_number(fields[1], kMaxMa, &pdo->max_ma) &&
               pdo->max_mv > 0;
    }
    if(fields.size() != 3) {
        return false;
    }
    if(fields[0] == "pps") {
        pdo->kind = UsbPdSourcePdoPps;
    } else if(fields[0] == "var") {
        pdo->kind = UsbPdSourcePdoVariable;
    } else if(fields[0] == "bat") {
        pdo->kind = UsbPdSourcePdoBattery;
    } else {
        return false;
    }
    std::vector<std::string> range = split(fields[1], '-');
    // The last field is mW for a battery but mA otherwise, hence the separate limit; both end up
    // in max_ma.
    uint32_t max_power = pdo->kind == UsbPdSourcePdoBattery ? 250000u : kMaxMa;
    // "pps:3300-11000:3000" gives 3300 to 11000 mV at 3000 mA. Equal ends are accepted, a reversed
    // range is not. A failure can leave `pdo` half filled, so callers must drop it.
    return range.size() == 2 && parse_number(range[0], kMaxMv, &pdo->min_mv) &&
           parse_number(range[1], kMaxMv, &pdo->max_mv) && pdo->min_mv <= pdo->max_mv &&
           parse_number(fields[2], max_power, &pdo->max_ma);
}

bool parse_caps(const std::string& text, std::vector<UsbPdSourcePdo>* caps) {
    std::vector<std::string> items = split(text, ',');
    if(items.empty() || items.size() > USB_PD_MAX_OBJECTS) {
        return false;
    }
    // Collected apart from `caps`, so one bad item leaves the previous list whole instead of
    // cutting it short.
    std::vector<UsbPdSourcePdo> parsed;
    for(const std::string& item : items) {
        UsbPdSourcePdo pdo;
        if(!parse_pdo(item, &pdo)) {
            return false;
        }
        parsed.push_back(pdo);
    }
    *caps = parsed;
    return true;
}

bool parse_yes_no(const std::string& text, bool* value) {
    if(text == "yes") {
        *value = true;
        return true;
    }
    if(text == "no") {
        *value = false;
        return true;
    }
    return false;
}

} // namespace

// `text` must be a valid C string. `error` is written only when the result is false.
bool usb_pd_source_options_parse(UsbPdSourceOptions* options, const char* text, std::string* error) {
    const char* equals = strchr(text, '=');
    if(!equals) {
        *error = std::string("USB option '") + text + "' is not KEY=VALUE";
        return false;
    }
    // Only the first '=' separates; later ones stay in the value. "=x" gives an empty key, which
    // ends as an unknown option.
    std::string key(text, equals);
    std::string value(equals + 1);
    auto invalid = [&](const char* expected) {
        *error = "invalid USB option " + key + "='" + value + "' (" + expected + ")";
        return false;
    };
    if(key == "cable") {
        if(value == "none") {
            options->cable = UsbPdSourceCableNone;
        } else if(value == "typec") {
            options->cable = UsbPdSourceCableTypeC;
        } else if(value == "pd") {
            options->cable = UsbPdSourceCablePd;
        } else {
            return invalid("none, typec or pd");
        }
    } else if(key == "rp") {
        if(value == "default") {
            options->rp = UsbPdSourceRpDefault;
        } else if(value == "1.5") {
            options->rp = UsbPdSourceRp1500;
        } else if(value == "3.0") {
            options->rp = UsbPdSourceRp3000;
        } else {
            return invalid("default, 1.5 or 3.0");
        }
    } else if(key == "orientation") {
        if(value == "cc1" || value == "cc2") {
            options->line = value == "cc1" ? 1 : 2;
            // Cleared so that a cc1 or cc2 given after "both" ends the two-line fault again.
            options->both_lines = false;
        } else if(value == "both") {
            options->line = 1;
            options->both_lines = true;
        } else {
            return invalid("cc1, cc2 or both");
        }
    } else if(key == "caps") {
        if(!parse_caps(value, &options->caps)) {
            return invalid("1 to 7 of MV:MA, pps:MIN-MAX:MA, var:MIN-MAX:MA, bat:MIN-MAX:MW separated by ','");
        }
    } else if(key == "revision") {
        if(value == "2" || value == "3") {
            options->revision = value == "2" ? 2 : 3;
        } else {
            return invalid("2 or 3");
        }
    } else if(key == "caps-delay-ms") {
        // At most 600000 ms, ten minutes.
        if(!parse_number(value, 600000, &options->caps_delay_ms)) {
            return invalid("milliseconds");
        }
    } else if(key == "attach-delay-ms") {
        if(!parse_number(value, 600000, &options->attach_delay_ms)) {
            return invalid("milliseconds");
        }
    } else if(key == "ignore-requests") {
        if(!parse_yes_no(value, &options->ignore_requests)) {
            return invalid("yes or no");
        }
    } else {
        *error = "unknown USB option '" + key + "'";
        return false;
    }
    return true;
}
