#include <sim/sim_options.h>

#include <sim/usb_pd_source/usb_pd_source.h>

namespace {

constexpr uint32_t kMaxMv = 50000;
constexpr uint32_t kMaxMa = 10000;
constexpr uint32_t kMaxMw = 250000;

/* A field of a capability; a refusal is the whole list's, so a field's own
 * message goes nowhere. */
bool parse_field(const std::string& text, uint32_t max, uint32_t* value) {
    return sim_option_number(SimOption{"", text, nullptr}, SimRange{0, max}, value);
}

constexpr SimChoice<UsbPdSourcePdoKind> kRangeKinds[] = {
    {"pps", UsbPdSourcePdoPps},
    {"var", UsbPdSourcePdoVariable},
    {"bat", UsbPdSourcePdoBattery},
};

/* "MV:MA", "pps:MIN-MAX:MA", "var:MIN-MAX:MA" or "bat:MIN-MAX:MW". */
bool parse_pdo(const std::string& text, UsbPdSourcePdo* pdo) {
    std::vector<std::string> fields = sim_option_split(text, ':');
    if(fields.size() == 2) {
        pdo->kind = UsbPdSourcePdoFixed;
        pdo->min_mv = 0;
        return parse_field(fields[0], kMaxMv, &pdo->max_mv) && parse_field(fields[1], kMaxMa, &pdo->max_ma) &&
               pdo->max_mv > 0;
    }
    if(fields.size() != 3) {
        return false;
    }
    if(!sim_option_choice(SimOption{"", fields[0], nullptr}, kRangeKinds, &pdo->kind)) {
        return false;
    }
    std::vector<std::string> range = sim_option_split(fields[1], '-');
    uint32_t max_power = pdo->kind == UsbPdSourcePdoBattery ? kMaxMw : kMaxMa;
    return range.size() == 2 && parse_field(range[0], kMaxMv, &pdo->min_mv) &&
           parse_field(range[1], kMaxMv, &pdo->max_mv) && pdo->min_mv <= pdo->max_mv &&
           parse_field(fields[2], max_power, &pdo->max_ma);
}

bool parse_caps(const SimOption& option, std::vector<UsbPdSourcePdo>* caps) {
    std::vector<std::string> items = sim_option_split(option.value, ',');
    std::vector<UsbPdSourcePdo> parsed(items.size());
    bool valid = items.size() <= USB_PD_MAX_OBJECTS;
    for(size_t i = 0; valid && i < items.size(); i++) {
        valid = parse_pdo(items[i], &parsed[i]);
    }
    if(!valid) {
        return sim_option_refuse(
            option,
            "1 to " + std::to_string(USB_PD_MAX_OBJECTS) +
                " of MV:MA, pps:MIN-MAX:MA, var:MIN-MAX:MA or bat:MIN-MAX:MW separated by ','; millivolts up to " +
                std::to_string(kMaxMv) + " (a fixed one above 0, MIN up to MAX), milliamperes up to " +
                std::to_string(kMaxMa) + ", milliwatts up to " + std::to_string(kMaxMw)
        );
    }
    *caps = parsed;
    return true;
}

constexpr SimChoice<UsbPdSourceCable> kCables[] = {
    {"none", UsbPdSourceCableNone},
    {"typec", UsbPdSourceCableTypeC},
    {"pd", UsbPdSourceCablePd},
};

constexpr SimChoice<UsbPdSourceRp> kRps[] = {
    {"default", UsbPdSourceRpDefault},
    {"1.5", UsbPdSourceRp1500},
    {"3.0", UsbPdSourceRp3000},
};

/* The CC line with Rp and PD, and whether the other has Rp as well. */
struct Orientation {
    uint8_t line;
    bool both_lines;
};
constexpr SimChoice<Orientation> kOrientations[] = {
    {"cc1", {1, false}},
    {"cc2", {2, false}},
    {"both", {1, true}},
};

constexpr SimChoice<uint8_t> kRevisions[] = {{"2", 2}, {"3", 3}};

constexpr SimChoice<bool> kYesNo[] = {{"yes", true}, {"no", false}};

const SimSetting<UsbPdSourceOptions> kSettings[] = {
    {"cable", sim_setting_choice<&UsbPdSourceOptions::cable, kCables>},
    {"rp", sim_setting_choice<&UsbPdSourceOptions::rp, kRps>},
    {"orientation",
     [](const SimOption& option, UsbPdSourceOptions* options) {
         Orientation orientation = {};
         if(!sim_option_choice(option, kOrientations, &orientation)) {
             return false;
         }
         options->line = orientation.line;
         options->both_lines = orientation.both_lines;
         return true;
     }},
    {"caps", [](const SimOption& option, UsbPdSourceOptions* options) { return parse_caps(option, &options->caps); }},
    {"revision", sim_setting_choice<&UsbPdSourceOptions::revision, kRevisions>},
    {"caps-delay-ms", sim_setting_number<&UsbPdSourceOptions::caps_delay_ms, 0, 600000>},
    {"attach-delay-ms", sim_setting_number<&UsbPdSourceOptions::attach_delay_ms, 0, 600000>},
    {"ignore-requests", sim_setting_choice<&UsbPdSourceOptions::ignore_requests, kYesNo>},
};

} // namespace

bool usb_pd_source_options_parse(UsbPdSourceOptions* options, const char* text, std::string* error) {
    return sim_settings_apply(kSettings, "USB", text, options, error);
}
