/*
 * Turns serial transfers and scan bytes into the picture the panel would show, and counts what did
 * not fit. led_panel_model_receive cuts a transfer into 16-clock words with a lookup table; each
 * word goes into the chain, and its LE pattern may run a command that changes frame memory,
 * registers or the latch pointer. The word count and the Preactive mark carry over between
 * transfers, while the latch pointer is 0 again after each. The picture is worked out on demand
 * from memory, chip state and scan, and compared with the last one to count changes.
 */
#include <sim/led_panel/led_panel_model.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

/* The shift-register byte whose outputs select each scan line (the
 * panel's wiring). */
constexpr uint8_t kLineSelect[LED_PANEL_SCAN_LINES] = {
    0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02, 0x12, 0x0A, 0x1A, 0x06,
    0x16, 0x0E, 0x1E, 0x40, 0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01,
};

constexpr uint8_t kCmdDataLatch = 1;
constexpr uint8_t kCmdVsync = 3;
constexpr uint8_t kCmdWriteCfg1 = 4;
constexpr uint8_t kCmdWriteCfg4 = 10;
constexpr uint8_t kCmdEnOp = 12;
constexpr uint8_t kCmdDisOp = 13;
constexpr uint8_t kCmdPreactive = 14;

constexpr uint32_t kGroupWords = LED_PANEL_CHIPS;

/* Where each picture value comes from: chip, scan line and channel. */
struct Source {
    uint8_t chip;
    uint8_t line;
    uint8_t channel;
};

struct Placement {
    Source at[LED_PANEL_HEIGHT][LED_PANEL_WIDTH][3];
    Placement() {
        for(uint32_t y = 0; y < LED_PANEL_HEIGHT; y++) {
            uint32_t channel = y < 8 ? y + 8 : 15 - y;
            for(uint32_t x = 0; x < LED_PANEL_WIDTH; x++) {
                uint32_t line = x % LED_PANEL_SCAN_LINES;
                // Thirds count from the right: columns 0-23 give 2, columns 48-71 give 0.
                uint32_t third = 2 - x / LED_PANEL_SCAN_LINES;
                for(uint32_t colour = 0; colour < 3; colour++) {
                    /* Chips carry blue, green, red; the picture is R, G, B. */
                    uint32_t chip = third * 3 + (2 - colour);
                    at[y][x][colour] =
                        Source{static_cast<uint8_t>(chip), static_cast<uint8_t>(line), static_cast<uint8_t>(channel)};
                }
            }
        }
    }
};

const Placement kPlacement;

} // namespace

struct LedPanelModel {
    LedPanelChip chips[LED_PANEL_CHIPS];
    uint16_t memory[LED_PANEL_CHIPS][LED_PANEL_SCAN_LINES][LED_PANEL_CHANNELS];
    /* The words shifted since the last command, the first nine of them: a
     * command that reads the chain comes after exactly nine, so then these
     * are what the chips hold. */
    uint16_t chain[LED_PANEL_CHIPS];
    // Includes the word that carries the command, so a data latch on the ninth word sees 9.
    uint32_t words_since_command;
    bool preactive; /* the last command was Preactive */
    uint32_t latch_pointer;
    bool scanning;
    // Holds the last bytes given, even after the scan stops; valid only while `scanning` is true.
    uint8_t scan[LED_PANEL_SCAN_LINES];
    // The picture at the last refresh, against which the next one is compared.
    uint16_t shown[LED_PANEL_HEIGHT][LED_PANEL_WIDTH][3];
    uint64_t changes;
    LedPanelCounts counts;
};

namespace {

void complain(LedPanelModel* model, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("led_panel: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    model->counts.errors++;
}

// The scan byte must equal the line's own select byte; one that selects another line leaves this
// one dark.
bool line_selected(const LedPanelModel* model, uint32_t line) {
    return model->scanning && model->scan[line] == kLineSelect[line];
}

/* The picture changed since it was last shown: count it. */
void refresh(LedPanelModel* model) {
    uint16_t now[LED_PANEL_HEIGHT][LED_PANEL_WIDTH][3];
    led_panel_model_picture(model, now);
    if(memcmp(now, model->shown, sizeof now) != 0) {
        memcpy(model->shown, now, sizeof now);
        model->changes++;
    }
}

// Runs one command on the chain. The count and the Preactive mark are saved and then cleared
// first, so a refused command also starts a new group, and Preactive holds only for the very next
// command.
void command(LedPanelModel* model, uint8_t cmd) {
    uint32_t words = model->words_since_command;
    bool after_preactive = model->preactive;
    model->words_since_command = 0;
    model->preactive = false;
    if(cmd == kCmdDataLatch) {
        if(words != kGroupWords) {
            complain(model, "data latch after %u words, not %u", words, kGroupWords);
            return;
        }
        uint32_t line = model->latch_pointer / LED_PANEL_CHANNELS;
        uint32_t channel = model->latch_pointer % LED_PANEL_CHANNELS;
        for(uint32_t chip = 0; chip < LED_PANEL_CHIPS; chip++) {
            model->memory[chip][line][channel] = model->chain[chip];
        }
        model->counts.data_latches++;
        // The latch with the pointer at 383 completes the frame and wraps it to 0.
        if(++model->latch_pointer == LED_PANEL_FRAME_LATCHES) {
            model->latch_pointer = 0;
            model->counts.frames++;
        }
    } else if(cmd == kCmdVsync) {
        model->latch_pointer = 0;
        model->counts.vsyncs++;
    } else if(cmd == kCmdPreactive) {
        // The Preactive word itself is counted, so 1 means that no plain data words came between
        // the previous command and this one.
        if(words != 1) {
            complain(model, "Preactive after %u words, not 1", words);
            return;
        }
        model->preactive = true;
    } else if((cmd >= kCmdWriteCfg1 && cmd <= kCmdWriteCfg4 && cmd % 2 == 0) || cmd == kCmdEnOp || cmd == kCmdDisOp) {
        if(!after_preactive || words != kGroupWords) {
            complain(
                model, "register command %u after %u words%s", cmd, words, after_preactive ? "" : " without Preactive"
            );
            return;
        }
        for(uint32_t chip = 0; chip < LED_PANEL_CHIPS; chip++) {
            LedPanelChip& c = model->chips[chip];
            if(cmd == kCmdEnOp || cmd == kCmdDisOp) {
                c.operating = cmd == kCmdEnOp;
            } else {
                // Commands 4, 6, 8 and 10 map to indexes 0 to 3. Each chip takes its own word, so
                // the nine chips can get different values.
                c.config[(cmd - kCmdWriteCfg1) / 2] = model->chain[chip];
            }
        }
        model->counts.register_writes++;
    } else {
        complain(model, "unexpected command %u", cmd);
    }
}

/* One 16-clock word: data from SDI, LE's pattern. */
void word(LedPanelModel* model, uint16_t data, uint16_t le) {
    // Words past the ninth are counted but not kept; the count then no longer equals nine and the
    // command that follows is refused. The word is stored before its command runs because its data
    // belongs to the group.
    if(model->words_since_command < LED_PANEL_CHIPS) {
        model->chain[model->words_since_command] = data;
    }
    model->words_since_command++;
    if(le == 0) {
        return;
    }
    /* LE must be high for a run of last clocks: le + 1 is a power of two. */
    uint32_t run = static_cast<uint32_t>(le) + 1;
    if((run & (run - 1)) != 0) {
        complain(model, "word with LE pattern 0x%04x", le);
        model->words_since_command = 0;
        model->preactive = false;
        return;
    }
    // The trailing zeros of `run` are the number of clocks LE was high: le 0x0007 gives run 8,
    // command 3. A pattern of all ones gives 16, which is refused as unexpected.
    command(model, static_cast<uint8_t>(__builtin_ctz(run)));
}

/* A byte's four clocks apart: SDI from the even bits (low nibble), LE from
 * the odd bits (high nibble). */
struct SplitTable {
    uint8_t entry[256];
    SplitTable() {
        for(uint32_t byte = 0; byte < 256; byte++) {
            uint32_t data = 0;
            uint32_t le = 0;
            for(int pair = 3; pair >= 0; pair--) {
                le = (le << 1) | ((byte >> (2 * pair + 1)) & 1);
                data = (data << 1) | ((byte >> (2 * pair)) & 1);
            }
            // LE goes in the high nibble, SDI in the low one: 0xA8 has the pairs 10 10 10 00 and
            // gives 0xE0.
            entry[byte] = static_cast<uint8_t>((le << 4) | data);
        }
    }
};

const SplitTable kSplit;

} // namespace

LedPanelModel* led_panel_model_alloc(void) {
    return new LedPanelModel{};
}

void led_panel_model_free(LedPanelModel* model) {
    delete model;
}

void led_panel_model_power_cycle(LedPanelModel* model) {
    uint64_t changes = model->changes;
    uint16_t shown[LED_PANEL_HEIGHT][LED_PANEL_WIDTH][3];
    memcpy(shown, model->shown, sizeof shown);
    *model = LedPanelModel{};
    // The old picture and counter are put back so that refresh counts going dark as a change, but
    // only if something was showing.
    model->changes = changes;
    memcpy(model->shown, shown, sizeof shown);
    refresh(model);
}

void led_panel_model_receive(LedPanelModel* model, const uint8_t* bytes, size_t size) {
    if(size == 1) {
        uint8_t le = kSplit.entry[bytes[0]] >> 4;
        // 0xE is LE high for the first three of four clocks, which the 16-clock word form could
        // not express.
        if(le == 0xE) {
            command(model, kCmdVsync);
        } else {
            complain(model, "a one-byte transfer with LE pattern 0x%x, not a VSYNC", le);
        }
        return;
    }
    if(size % 4 != 0) {
        complain(model, "a transfer of %zu bytes is not whole words", size);
    }
    // Leftover bytes at the end are dropped; the whole words before them still take effect.
    for(size_t i = 0; i + 4 <= size; i += 4) {
        uint16_t word_data = 0;
        uint16_t word_le = 0;
        for(size_t b = 0; b < 4; b++) {
            uint8_t split = kSplit.entry[bytes[i + b]];
            // The first byte ends up in the top four bits, as the most significant bits are sent
            // first.
            word_data = static_cast<uint16_t>((word_data << 4) | (split & 0xF));
            word_le = static_cast<uint16_t>((word_le << 4) | (split >> 4));
        }
        word(model, word_data, word_le);
    }
    if(model->latch_pointer != 0) {
        complain(
            model,
            "a transfer ends mid-frame after %u of %u data latches",
            model->latch_pointer,
            LED_PANEL_FRAME_LATCHES
        );
        model->latch_pointer = 0;
    }
    // Comparing once per transfer makes a whole new frame count as one change at most.
    refresh(model);
}

void led_panel_model_set_scan(LedPanelModel* model, const uint8_t* scan_bytes) {
    bool scanning = scan_bytes != nullptr;
    // An unchanged scan needs no new picture. The bytes are compared only when both old and new
    // scans run, so a null pointer is never read.
    if(scanning == model->scanning && (!scanning || memcmp(scan_bytes, model->scan, sizeof model->scan) == 0)) {
        return;
    }
    model->scanning = scanning;
    if(scan_bytes) {
        memcpy(model->scan, scan_bytes, sizeof model->scan);
    }
    refresh(model);
}

void led_panel_model_picture(const LedPanelModel* model, uint16_t rgb[LED_PANEL_HEIGHT][LED_PANEL_WIDTH][3]) {
    bool lit[LED_PANEL_CHIPS][LED_PANEL_SCAN_LINES];
    for(uint32_t chip = 0; chip < LED_PANEL_CHIPS; chip++) {
        for(uint32_t line = 0; line < LED_PANEL_SCAN_LINES; line++) {
            lit[chip][line] = model->chips[chip].operating && line_selected(model, line);
        }
    }
    for(uint32_t y = 0; y < LED_PANEL_HEIGHT; y++) {
        for(uint32_t x = 0; x < LED_PANEL_WIDTH; x++) {
            for(uint32_t colour = 0; colour < 3; colour++) {
                const Source& from = kPlacement.at[y][x][colour];
                rgb[y][x][colour] = lit[from.chip][from.line] ? model->memory[from.chip][from.line][from.channel] : 0;
            }
        }
    }
}

// Lit depends on the chips and the scan, not on the stored values: a frame of zeros still counts
// as lit. The two conditions can be tested apart because a selected line is selected for every
// chip.
bool led_panel_model_is_lit(const LedPanelModel* model) {
    bool operating = false;
    bool selected = false;
    for(const LedPanelChip& chip : model->chips) {
        operating |= chip.operating;
    }
    for(uint32_t line = 0; line < LED_PANEL_SCAN_LINES; line++) {
        selected |= line_selected(model, line);
    }
    return operating && selected;
}

uint64_t led_panel_model_changes(const LedPanelModel* model) {
    return model->changes;
}

// A chip number out of range gives zero registers and not operating.
LedPanelChip led_panel_model_chip(const LedPanelModel* model, uint8_t chip) {
    return chip < LED_PANEL_CHIPS ? model->chips[chip] : LedPanelChip{};
}

uint16_t led_panel_model_memory(const LedPanelModel* model, uint8_t chip, uint8_t line, uint8_t channel) {
    if(chip >= LED_PANEL_CHIPS || line >= LED_PANEL_SCAN_LINES || channel >= LED_PANEL_CHANNELS) {
        return 0;
    }
    return model->memory[chip][line][channel];
}

LedPanelCounts led_panel_model_counts(const LedPanelModel* model) {
    return model->counts;
}
