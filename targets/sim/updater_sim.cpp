/* updater_sim: the updater firmware as a simulated device on this computer.
 * The device's console is standard output; the exit status tells how the run
 * ended (see --help). */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kernel.h>
#include <kernel_host.h>
#include <sd_card.h>

#include "device_main.h"
#include "sim_console.h"
#include "sim_coproc.h"
#include "sim_exit.h"
#include "sim_flash.h"
#include "sim_identity.h"
#include "sim_irq.h"
#include "sim_power.h"
#include "sim_random.h"
#include "sim_retained.h"
#include "sim_ucpd.h"

#define UPDATER_SIM_DEFAULT_TIME_LIMIT_S 600.0
/* Keeps the limit in nanoseconds well inside 64 bits. */
#define UPDATER_SIM_MAX_TIME_LIMIT_S 1.0e9

static const char updater_sim_help[] = "Usage: updater_sim [OPTION]...\n"
                                       "Runs the updater firmware as a simulated device. The device's console (its\n"
                                       "log) goes to standard output; notes of the simulator to standard error.\n"
                                       "\n"
                                       "Storage (files outlive the run, as the device's memories outlive a reset):\n"
                                       "  --card FILE           the SD card image; a missing file is an empty slot\n"
                                       "                        (default: no card)\n"
                                       "  --flash FILE          the internal flash, created erased (0xFF) when\n"
                                       "                        missing (default: FILE of --card with '.flash'\n"
                                       "                        appended; without --card, an erased flash in memory)\n"
                                       "  --retained FILE       the backup domain: retained settings and real-time\n"
                                       "                        clock; a missing file is a new domain (default: FILE\n"
                                       "                        of --card with '.retained' appended; without --card,\n"
                                       "                        a new domain in memory)\n"
                                       "  --flash-size KIB      the flash-size word: a multiple of 16 up to 4096, or\n"
                                       "                        0 or 65535 for an unknown size (default 4096)\n"
                                       "\n"
                                       "Identity and retained settings:\n"
                                       "  --target N            hardware target in the OTP identity, 0 to 255\n"
                                       "                        (default 22)\n"
                                       "  --otp empty           an unprovisioned OTP area (all 0xFF)\n"
                                       "  --debug               set the retained debug flag (log level Debug, and a\n"
                                       "                        crash halts instead of restarting); without it the\n"
                                       "                        flag stays as the retained settings hold it\n"
                                       "  --boot-mode normal|update\n"
                                       "                        the retained boot mode (default update)\n"
                                       "\n"
                                       "Simulation:\n"
                                       "  --time-limit SECONDS  end the run once SECONDS of simulated time have\n"
                                       "                        passed (default 600; fractions allowed)\n"
                                       "  --clock virtual|real  virtual (default): simulated time jumps ahead while\n"
                                       "                        every task waits, so a run is fast and repeatable;\n"
                                       "                        real: one kernel tick per wall-clock millisecond\n"
                                       "  --seed N              seed of the random-number generator (default 24301)\n"
                                       "  --console FILE        also write the console to FILE\n"
                                       "\n"
                                       "Co-processor (the SiWx917 on USART2, its reset and boot-strap wires):\n"
                                       "  --coproc sim          the simulated SiWx917 (default)\n"
                                       "  --coproc exec:CMD     run '/bin/sh -c CMD' each time the device resets the\n"
                                       "                        co-processor into its bootloader, with its standard\n"
                                       "                        input and output on a pseudo-terminal (raw mode)\n"
                                       "                        carrying USART2's bytes both ways; the next reset\n"
                                       "                        ends it. Needs --clock real\n"
                                       "  --coproc-opt KEY=VALUE\n"
                                       "                        a setting of the simulated SiWx917, repeatable:\n"
                                       "                        boot-ms, install-ms (default 1000), progress-ms,\n"
                                       "                        verdict=success|fail, failing-installs=N,\n"
                                       "                        silent=none|banner|menu|baud-menu|baud-confirm|\n"
                                       "                        slot-prompt|send-prompt|transfer|verdict,\n"
                                       "                        silent-sessions=N, nak-every=N, corrupt-every=N,\n"
                                       "                        noise-rx-every=N, noise-tx-every=N,\n"
                                       "                        max-ext-length=N, record=DIR (each session's\n"
                                       "                        image and a summary are written to DIR)\n"
                                       "\n"
                                       "Charger and battery (on I2C1, interrupt on PC6):\n"
                                       "  --power-opt KEY=VALUE a setting of the simulated charger, repeatable:\n"
                                       "                        charger=present|absent|other-part,\n"
                                       "                        battery=present|absent, battery-mv=N (open-circuit\n"
                                       "                        voltage, default about 3800) or soc=N (percent,\n"
                                       "                        default 60), capacity-mah=N (default 1000),\n"
                                       "                        resistance-mohm=N (default 100), load-ma=N\n"
                                       "                        (default 150), vbus=0|1 (default 1), vbus-mv=N\n"
                                       "                        (default 5000). When the charger switches the\n"
                                       "                        device off the run ends with status 1; its system\n"
                                       "                        power reset is a reset of the device\n"
                                       "\n"
                                       "USB Type-C / Power Delivery source (on UCPD1, CC lines PA15/PB15):\n"
                                       "  --usb-opt KEY=VALUE   a setting of the simulated source, repeatable:\n"
                                       "                        cable=none|typec|pd (default pd),\n"
                                       "                        rp=default|1.5|3.0 (default 3.0),\n"
                                       "                        orientation=cc1|cc2 (default cc1; both: Rp on\n"
                                       "                        both lines, a fault), caps=LIST (default\n"
                                       "                        5000:3000,9000:3000,15000:3000,pps:3300-11000:3000;\n"
                                       "                        MV:MA fixed, pps:MIN-MAX:MA, var:MIN-MAX:MA,\n"
                                       "                        bat:MIN-MAX:MW), revision=2|3 (default 3),\n"
                                       "                        caps-delay-ms=N, attach-delay-ms=N,\n"
                                       "                        ignore-requests=yes|no. The charger's VBUS\n"
                                       "                        follows the source's\n"
                                       "\n"
                                       "  --help                show this help and exit\n"
                                       "\n"
                                       "Options take their value as the next argument or after '='.\n"
                                       "\n"
                                       "Exit status:\n"
                                       "   0  the device reset itself after a completed update\n"
                                       "   1  the run ended without a reset (the update failed and its screen\n"
                                       "      stayed, the time limit passed, or the device jumped to other code)\n"
                                       "   2  the device crashed (the crash report is on the console)\n"
                                       "  64  usage error\n";

typedef struct {
    double time_limit_s;
    KernelHostClock clock;
    const char* card;
    const char* flash;
    const char* retained;
    const char* console;
    bool flash_size_given;
    uint32_t flash_size_kib;
    bool target_given;
    uint8_t target;
    bool otp_empty;
    bool debug;
    VornHalNvmBootMode boot_mode;
    uint64_t seed;
    const char* coproc_exec; /* the external co-processor's command, or NULL for the model */
    bool coproc_options_given;
    Siwx917Options coproc;
    Bq25798ModelOptions power;
    UsbPdSourceOptions usb;
} UpdaterSimOptions;

static bool updater_sim_time_limit_reached;

[[noreturn]] __attribute__((format(printf, 1, 0))) static void
updater_sim_usage_error(const char* format, const char* argument) {
    fputs("updater_sim: ", stderr);
    fprintf(stderr, format, argument);
    fputs("\nTry 'updater_sim --help' for more information.\n", stderr);
    sim_exit(SimExitUsage);
}

static double updater_sim_parse_time_limit(const char* text) {
    char* end = NULL;
    errno = 0;
    double seconds = strtod(text, &end);
    if(end == text || *end != '\0' || errno != 0 || !isfinite(seconds) || seconds <= 0.0 ||
       seconds > UPDATER_SIM_MAX_TIME_LIMIT_S) {
        updater_sim_usage_error("invalid time limit '%s' (a positive number of seconds)", text);
    }
    return seconds;
}

/* A whole number of at most `max` in decimal (or hexadecimal after 0x);
 * false for anything else. */
static bool updater_sim_parse_number(const char* text, uint64_t max, uint64_t* value) {
    if(text[0] == '\0' || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    char* end = NULL;
    errno = 0;
    unsigned long long number = strtoull(text, &end, 0);
    if(*end != '\0' || errno != 0 || number > max) {
        return false;
    }
    *value = number;
    return true;
}

static KernelHostClock updater_sim_parse_clock(const char* text) {
    if(strcmp(text, "virtual") == 0) {
        return KernelHostClockVirtual;
    }
    if(strcmp(text, "real") == 0) {
        return KernelHostClockReal;
    }
    updater_sim_usage_error("invalid clock '%s' (virtual or real)", text);
}

static VornHalNvmBootMode updater_sim_parse_boot_mode(const char* text) {
    if(strcmp(text, "normal") == 0) {
        return VornHalNvmBootModeNormal;
    }
    if(strcmp(text, "update") == 0) {
        return VornHalNvmBootModeUpdate;
    }
    updater_sim_usage_error("invalid boot mode '%s' (normal or update)", text);
}

static const char* updater_sim_parse_file(const char* name, const char* text) {
    if(text[0] == '\0') {
        updater_sim_usage_error("option '%s' needs a file name", name);
    }
    return text;
}

/* Accepts "--name value" and "--name=value". */
static const char* updater_sim_option_value(const char* name, int argc, char** argv, int* index) {
    const char* argument = argv[*index];
    size_t length = strlen(name);
    if(argument[length] == '=') {
        return &argument[length + 1];
    }
    if(*index + 1 >= argc) {
        updater_sim_usage_error("option '%s' needs a value", name);
    }
    *index += 1;
    return argv[*index];
}

static bool updater_sim_is_option(const char* argument, const char* name) {
    size_t length = strlen(name);
    return strncmp(argument, name, length) == 0 && (argument[length] == '\0' || argument[length] == '=');
}

static UpdaterSimOptions updater_sim_parse(int argc, char** argv) {
    UpdaterSimOptions options = {};
    options.time_limit_s = UPDATER_SIM_DEFAULT_TIME_LIMIT_S;
    options.clock = KernelHostClockVirtual;
    options.boot_mode = VornHalNvmBootModeUpdate;
    options.seed = SIM_RANDOM_DEFAULT_SEED;
    for(int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        uint64_t number = 0;
        if(strcmp(argument, "--help") == 0) {
            fputs(updater_sim_help, stdout);
            exit(EXIT_SUCCESS);
        } else if(strcmp(argument, "--debug") == 0) {
            options.debug = true;
        } else if(updater_sim_is_option(argument, "--time-limit")) {
            options.time_limit_s =
                updater_sim_parse_time_limit(updater_sim_option_value("--time-limit", argc, argv, &i));
        } else if(updater_sim_is_option(argument, "--clock")) {
            options.clock = updater_sim_parse_clock(updater_sim_option_value("--clock", argc, argv, &i));
        } else if(updater_sim_is_option(argument, "--card")) {
            options.card = updater_sim_parse_file("--card", updater_sim_option_value("--card", argc, argv, &i));
        } else if(updater_sim_is_option(argument, "--flash")) {
            options.flash = updater_sim_parse_file("--flash", updater_sim_option_value("--flash", argc, argv, &i));
        } else if(updater_sim_is_option(argument, "--retained")) {
            options.retained =
                updater_sim_parse_file("--retained", updater_sim_option_value("--retained", argc, argv, &i));
        } else if(updater_sim_is_option(argument, "--console")) {
            options.console =
                updater_sim_parse_file("--console", updater_sim_option_value("--console", argc, argv, &i));
        } else if(updater_sim_is_option(argument, "--flash-size")) {
            const char* text = updater_sim_option_value("--flash-size", argc, argv, &i);
            if(!updater_sim_parse_number(text, 0xFFFFu, &number)) {
                updater_sim_usage_error("invalid flash size '%s' (KiB)", text);
            }
            options.flash_size_given = true;
            options.flash_size_kib = static_cast<uint32_t>(number);
        } else if(updater_sim_is_option(argument, "--target")) {
            const char* text = updater_sim_option_value("--target", argc, argv, &i);
            if(!updater_sim_parse_number(text, 0xFFu, &number)) {
                updater_sim_usage_error("invalid target '%s' (0 to 255)", text);
            }
            options.target_given = true;
            options.target = static_cast<uint8_t>(number);
        } else if(updater_sim_is_option(argument, "--otp")) {
            const char* text = updater_sim_option_value("--otp", argc, argv, &i);
            if(strcmp(text, "empty") != 0) {
                updater_sim_usage_error("invalid OTP '%s' (only 'empty')", text);
            }
            options.otp_empty = true;
        } else if(updater_sim_is_option(argument, "--boot-mode")) {
            options.boot_mode = updater_sim_parse_boot_mode(updater_sim_option_value("--boot-mode", argc, argv, &i));
        } else if(updater_sim_is_option(argument, "--seed")) {
            const char* text = updater_sim_option_value("--seed", argc, argv, &i);
            if(!updater_sim_parse_number(text, UINT64_MAX, &number)) {
                updater_sim_usage_error("invalid seed '%s' (a whole number)", text);
            }
            options.seed = number;
        } else if(updater_sim_is_option(argument, "--coproc-opt")) {
            const char* text = updater_sim_option_value("--coproc-opt", argc, argv, &i);
            std::string error;
            if(!siwx917_options_parse(&options.coproc, text, &error)) {
                updater_sim_usage_error("%s", error.c_str());
            }
            options.coproc_options_given = true;
        } else if(updater_sim_is_option(argument, "--power-opt")) {
            const char* text = updater_sim_option_value("--power-opt", argc, argv, &i);
            std::string error;
            if(!bq25798_model_options_parse(&options.power, text, &error)) {
                updater_sim_usage_error("%s", error.c_str());
            }
        } else if(updater_sim_is_option(argument, "--usb-opt")) {
            const char* text = updater_sim_option_value("--usb-opt", argc, argv, &i);
            std::string error;
            if(!usb_pd_source_options_parse(&options.usb, text, &error)) {
                updater_sim_usage_error("%s", error.c_str());
            }
        } else if(updater_sim_is_option(argument, "--coproc")) {
            const char* text = updater_sim_option_value("--coproc", argc, argv, &i);
            if(strcmp(text, "sim") == 0) {
                options.coproc_exec = NULL;
            } else if(strncmp(text, "exec:", 5) == 0 && text[5] != '\0') {
                options.coproc_exec = &text[5];
            } else {
                updater_sim_usage_error("invalid co-processor '%s' (sim or exec:CMD)", text);
            }
        } else {
            updater_sim_usage_error("unknown argument '%s'", argument);
        }
    }
    if(options.coproc_exec && options.clock != KernelHostClockReal) {
        updater_sim_usage_error("%s", "--coproc exec needs --clock real");
    }
    if(options.coproc_exec && options.coproc_options_given) {
        updater_sim_usage_error("%s", "--coproc-opt applies to --coproc sim only");
    }
    return options;
}

/* `path` with `suffix` appended, for the process's lifetime. */
static const char* updater_sim_next_to(const char* path, const char* suffix) {
    size_t length = strlen(path) + strlen(suffix) + 1;
    char* joined = static_cast<char*>(malloc(length));
    snprintf(joined, length, "%s%s", path, suffix);
    return joined;
}

/* The simulated devices as the options describe them. */
static void updater_sim_apply(const UpdaterSimOptions* options) {
    const char* flash = options->flash;
    const char* retained = options->retained;
    if(options->card) {
        sim_card_set_file(options->card);
        flash = flash ? flash : updater_sim_next_to(options->card, ".flash");
        retained = retained ? retained : updater_sim_next_to(options->card, ".retained");
    }
    if(flash) {
        sim_flash_set_file(flash);
    }
    if(options->flash_size_given) {
        sim_flash_set_size_kib(options->flash_size_kib);
    }
    if(retained) {
        sim_retained_set_file(retained);
    }
    if(options->debug) {
        sim_retained_set_debug(true);
    }
    sim_retained_set_boot_mode(options->boot_mode);
    if(options->target_given) {
        sim_identity_set_target(options->target);
    }
    sim_identity_set_otp_empty(options->otp_empty);
    sim_random_set_seed(options->seed);
    sim_power_set_options(options->power);
    sim_usb_pd_attach_source(options->usb);
    if(options->console) {
        sim_console_set_file(options->console);
    }
    if(options->coproc_exec) {
        sim_coproc_attach_exec(options->coproc_exec);
    } else {
        sim_coproc_attach_model(options->coproc);
    }
}

/* Interrupt context: ends the simulation. */
static void updater_sim_on_time_limit(void* context) {
    (void)context;
    updater_sim_time_limit_reached = true;
    kernel_host_stop();
}

/* Every task thread has ended without the device resetting itself. */
static void updater_sim_on_stop(void* context) {
    (void)context;
    if(updater_sim_time_limit_reached) {
        fputs("updater_sim: simulated time limit reached\n", stderr);
    } else if(kernel_host_stopped_by_deadlock()) {
        fputs("updater_sim: every task waits for ever\n", stderr);
    }
    /* Ends an external co-processor and saves the model's record. */
    sim_coproc_detach();
    sim_exit(SimExitNoReset);
}

int main(int argc, char** argv) {
    UpdaterSimOptions options = updater_sim_parse(argc, argv);
    updater_sim_apply(&options);

    kernel_init();
    kernel_host_set_clock(options.clock);
    kernel_host_set_stop_handler(updater_sim_on_stop, NULL);
    kernel_host_event_schedule(
        static_cast<uint64_t>(llround(options.time_limit_s * 1e9)), SimIrqTimeLimit, updater_sim_on_time_limit, NULL
    );

    return vorn_device_main(&vantrel_service_table);
}
