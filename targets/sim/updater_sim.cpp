/* updater_sim: the updater firmware as a simulated device on this computer.
 * The device's console is standard output; the exit status tells how the run
 * ended (see --help). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>
#include <sim/sd_card.h>
#include <sim/sim_options.h>

#include "device_main.h"
#include "sim_console.h"
#include "sim_coproc.h"
#include "sim_exit.h"
#include "sim_flash.h"
#include "sim_identity.h"
#include "sim_irq.h"
#include "sim_power.h"
#include "sim_power_cut.h"
#include "sim_random.h"
#include "sim_retained.h"
#include "sim_screens.h"
#include "sim_ucpd.h"
#include "updater_sim_report.h"

// The help text below spells this default as a literal 600, so the two have to be changed
// together.
#define UPDATER_SIM_DEFAULT_TIME_LIMIT_S 600.0
/* Keeps the limit in nanoseconds well inside 64 bits. */
#define UPDATER_SIM_MAX_TIME_LIMIT_S 1.0e9

// Printed whole by the --help row of the option table. Its defaults and ranges are plain text, not
// built from the constants: a new default in updater_sim_parse, a new range in a row or a new row
// in updater_sim_options has to be carried over here by hand.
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
                                       "  --power-cut WHEN      cut the power (exit status 3) before the N-th flash\n"
                                       "                        erase or program operation (WHEN flash:N, N from\n"
                                       "                        1), before the N-th card block write (card:N; a\n"
                                       "                        multi-block write keeps the blocks before it) or\n"
                                       "                        at a simulated time (time:SECONDS, fractions\n"
                                       "                        allowed). What was written before stays in the\n"
                                       "                        card, flash and retained files; the operation or\n"
                                       "                        block at the cut is not done at all; a SiWx917\n"
                                       "                        session's record is written, marked power_cut=1\n"
                                       "  --clock virtual|real  virtual (default): simulated time jumps ahead while\n"
                                       "                        every task waits, so a run is fast and repeatable;\n"
                                       "                        real: one kernel tick per wall-clock millisecond\n"
                                       "  --seed N              seed of the random-number generator (default 24301)\n"
                                       "  --console FILE        also write the console to FILE\n"
                                       "  --screens DIR         pictures of the panels, in DIR (an existing folder):\n"
                                       "                        each time what the front LED panel or the back\n"
                                       "                        panel shows changes (at most once per 10 ms of\n"
                                       "                        simulated time), DIR/device.png is replaced by\n"
                                       "                        both panels as a person sees them (front above,\n"
                                       "                        back below) and a copy goes to DIR/MS.png, MS the\n"
                                       "                        simulated milliseconds; the first picture is at\n"
                                       "                        power-on (default: no pictures)\n"
                                       "  --report FILE         at the end of the run, write to FILE one line per\n"
                                       "                        stage the update entered ('stage N MS STATUS', MS\n"
                                       "                        the simulated milliseconds), then 'exit CODE',\n"
                                       "                        'simulated-ms MS', 'heap-bytes N' and\n"
                                       "                        'heap-min-free-bytes N' (the heap's low-water mark),\n"
                                       "                        'flash-ops N' (flash erase and program\n"
                                       "                        operations) and 'card-block-writes N'\n"
                                       "\n"
                                       "While standard error is a terminal, one line on it follows the update:\n"
                                       "stage, status text, overall percentage and simulated time, rewritten in\n"
                                       "place at each report. Both come from the update task's reports.\n"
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
                                       "                        image and a summary are written to DIR, an\n"
                                       "                        existing folder)\n"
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
                                       "   3  the power was cut (--power-cut)\n"
                                       "  64  usage error\n";

// Everything the command line says, gathered before a simulated device is touched. The rows of
// updater_sim_options fill it, updater_sim_parse checks the combinations, and updater_sim_apply
// and main hand the parts on. An empty string means that the option was not given; where zero is a
// legal value, a separate flag tells given from absent.
typedef struct {
    // Simulated seconds, kept with their fraction until main turns them into whole nanoseconds.
    double time_limit_s;
    KernelHostClock clock;
    std::string card;
    std::string flash;
    std::string retained;
    std::string console;
    std::string screens;
    std::string report;
    // Needed beside the value because 0 is a size that can be asked for (an unknown size), so it
    // cannot also mean "not given".
    bool flash_size_given;
    uint32_t flash_size_kib;
    // Target 0 is valid too; while this is false the identity keeps its own default.
    bool target_given;
    uint8_t target;
    bool otp_empty;
    // False leaves the retained flag as it was stored; it does not clear it.
    bool debug;
    VornHalNvmBootMode boot_mode;
    // Goes to sim_power_cut_start even without --power-cut, then in its value-initialised state.
    SimPowerCut power_cut;
    uint64_t seed;
    std::string coproc_exec; /* the external co-processor's command; empty for the model */
    // Records the mere use of --coproc-opt, which the options themselves cannot show when a given
    // value equals the default.
    bool coproc_options_given;
    Siwx917Options coproc;
    Bq25798ModelOptions power;
    UsbPdSourceOptions usb;
} UpdaterSimOptions;

// Set by the time-limit event and read by the stop handler, which could not otherwise tell this
// end of the run from another stop. It is not cleared again: a process makes one run.
static bool updater_sim_time_limit_reached;

// Called while parsing, before updater_sim_apply installs the exit hook and starts the report, so
// a usage error leaves no report behind. Being noreturn, it lets updater_sim_parse carry on below
// a failed check without a return of its own.
[[noreturn]] static void updater_sim_usage_error(const std::string& message) {
    fprintf(stderr, "updater_sim: %s\nTry 'updater_sim --help' for more information.\n", message.c_str());
    sim_exit(SimExitUsage);
}

// The words --clock accepts, with the kernel's value for each. The array is a template argument in
// the option's row, so a further word needs a line here and one in the help text, but no new
// parser.
static const SimChoice<KernelHostClock> updater_sim_clocks[] = {
    {"virtual", KernelHostClockVirtual},
    {"real", KernelHostClockReal},
};

static const SimChoice<VornHalNvmBootMode> updater_sim_boot_modes[] = {
    {"normal", VornHalNvmBootModeNormal},
    {"update", VornHalNvmBootModeUpdate},
};

// There is no word for false: that is what leaving the option out gives, as the options start
// value-initialised.
static const SimChoice<bool> updater_sim_otp[] = {{"empty", true}};

// The member to fill is a template argument, so each use in the table becomes a function of its
// own with the two parameters that a row's parser takes. A new file option needs only a string
// member and a row.
template <std::string UpdaterSimOptions::*Field>
static bool updater_sim_parse_file(const SimOption& option, UpdaterSimOptions* options) {
    return sim_option_file(option, &(options->*Field));
}

/* "sim", or "exec:CMD" with a command. */
static bool updater_sim_parse_coproc(const SimOption& option, UpdaterSimOptions* options) {
    // Clearing the command makes a later "sim" undo an earlier "exec:CMD", because an empty
    // command is what selects the model in updater_sim_apply.
    if(option.value == "sim") {
        options->coproc_exec.clear();
        return true;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix has 5 characters: "exec:cat" has 8 and yields "cat", while a bare "exec:" has
    // exactly 5 and is refused. An empty command would otherwise pass for the simulated model.
    if(option.value.rfind("exec:", 0) == 0 && option.value.size() > 5) {
        options->coproc_exec = option.value.substr(5);
        return true;
    }
    return sim_option_refuse(option, "sim or exec:CMD");
}

// One row per option: its name, the parser that stores the value, and a trailing true for the
// options that take no value. A parser returns false for a value it refuses, which makes
// sim_command_line_apply fail and the run end as a usage error. Parsers only write to the options
// struct; nothing is opened or attached from here, so checks across options can wait until the
// whole line is read.
static const SimSetting<UpdaterSimOptions> updater_sim_options[] = {
    {"--help",
     [](const SimOption&, UpdaterSimOptions*) -> bool {
         fputs(updater_sim_help, stdout);
         // Leaves the process from within the parse, so neither the checks across options nor any
         // device set-up take place.
         exit(EXIT_SUCCESS);
     },
     true},
    {"--debug",
     [](const SimOption&, UpdaterSimOptions* options) {
         options->debug = true;
         return true;
     },
     true},
    {"--time-limit",
     [](const SimOption& option, UpdaterSimOptions* options) {
         // The upper bound of 1e9 seconds is 1e18 nanoseconds, below the 9.2e18 that a signed
         // 64-bit result of llround can hold in main.
         return sim_option_decimal(
             option, SimDecimalRange{0.0, UPDATER_SIM_MAX_TIME_LIMIT_S, true}, &options->time_limit_s
         );
     }},
    {"--power-cut",
     [](const SimOption& option, UpdaterSimOptions* options) {
         // The refusal runs only if the parse fails; it adds the accepted forms to the error and
         // its result becomes the row's.
         return sim_power_cut_parse(option.value.c_str(), &options->power_cut) ||
                sim_option_refuse(option, "flash:N, card:N (N from 1) or time:SECONDS");
     }},
    {"--clock", sim_setting_choice<&UpdaterSimOptions::clock, updater_sim_clocks>},
    {"--card", updater_sim_parse_file<&UpdaterSimOptions::card>},
    {"--flash", updater_sim_parse_file<&UpdaterSimOptions::flash>},
    {"--retained", updater_sim_parse_file<&UpdaterSimOptions::retained>},
    {"--console", updater_sim_parse_file<&UpdaterSimOptions::console>},
    {"--screens",
     [](const SimOption& option, UpdaterSimOptions* options) { return sim_option_folder(option, &options->screens); }},
    {"--report", updater_sim_parse_file<&UpdaterSimOptions::report>},
    {"--flash-size",
     [](const SimOption& option, UpdaterSimOptions* options) {
         // The flag takes the parser's result, so it is true only once a value was stored. The
         // range reaches 0xFFFF to let 65535 in; SIM_FLASH_SIZE_KIB_VALID narrows what is accepted
         // within it.
         options->flash_size_given = sim_option_number(
             option, SimRange{0, 0xFFFFu, SimNumberC, SIM_FLASH_SIZE_KIB_VALID}, &options->flash_size_kib
         );
         return options->flash_size_given;
     }},
    {"--target",
     [](const SimOption& option, UpdaterSimOptions* options) {
         // The bound of 255 is also what the 8-bit member can hold.
         options->target_given = sim_option_number(option, SimRange{0, 0xFFu, SimNumberC}, &options->target);
         return options->target_given;
     }},
    {"--otp", sim_setting_choice<&UpdaterSimOptions::otp_empty, updater_sim_otp>},
    {"--boot-mode", sim_setting_choice<&UpdaterSimOptions::boot_mode, updater_sim_boot_modes>},
    {"--seed",
     [](const SimOption& option, UpdaterSimOptions* options) {
         // Any 64-bit value is a usable seed, 0 included, so there is no flag for "given"; the
         // default is filled in before parsing.
         return sim_option_number(option, SimRange{0, UINT64_MAX, SimNumberC}, &options->seed);
     }},
    {"--coproc", updater_sim_parse_coproc},
    {"--coproc-opt",
     [](const SimOption& option, UpdaterSimOptions* options) {
         // Only noted here. Whether the setting fits the chosen co-processor is checked after the
         // whole line, since --coproc may still follow.
         options->coproc_options_given = true;
         // Each use changes the same options struct, so repeated settings add up and a later one
         // for the same key acts on what the earlier ones left.
         return siwx917_options_parse(&options->coproc, option.value.c_str(), option.error);
     }},
    {"--power-opt",
     [](const SimOption& option, UpdaterSimOptions* options) {
         // Repeated settings gather in one struct, as with the co-processor's; the charger sees
         // them only in updater_sim_apply.
         return bq25798_model_options_parse(&options->power, option.value.c_str(), option.error);
     }},
    {"--usb-opt",
     [](const SimOption& option, UpdaterSimOptions* options) {
         return usb_pd_source_options_parse(&options->usb, option.value.c_str(), option.error);
     }},
};

// Works in three steps: defaults, then the table's rows over them, then the rules that join
// several options. It returns only a consistent set; every failure ends the process through
// updater_sim_usage_error.
static UpdaterSimOptions updater_sim_parse(int argc, char** argv) {
    // Empties the strings and clears the flags, which is how the rest of the code recognises an
    // option that was not given. The defaults assigned next must come before the command line is
    // applied, or they would overwrite what the user chose.
    UpdaterSimOptions options = {};
    options.time_limit_s = UPDATER_SIM_DEFAULT_TIME_LIMIT_S;
    options.clock = KernelHostClockVirtual;
    options.boot_mode = VornHalNvmBootModeUpdate;
    options.seed = SIM_RANDOM_DEFAULT_SEED;
    std::string error;
    if(!sim_command_line_apply(updater_sim_options, argc, argv, &options, &error)) {
        updater_sim_usage_error(error);
    }
    // An external program answers in wall-clock time, while the virtual clock jumps ahead whenever
    // every task waits: the device's timeouts would expire before the program had a chance to
    // reply. Checked after parsing, so the order of --coproc and --clock does not matter.
    if(!options.coproc_exec.empty() && options.clock != KernelHostClockReal) {
        updater_sim_usage_error("--coproc exec needs --clock real");
    }
    // Refused rather than ignored, as the settings reach only the simulated model and would have
    // no effect on an external command.
    if(!options.coproc_exec.empty() && options.coproc_options_given) {
        updater_sim_usage_error("--coproc-opt applies to --coproc sim only");
    }
    return options;
}

/* The simulated devices as the options describe them. */
static void updater_sim_apply(const UpdaterSimOptions* options) {
    // Local copies, because the names may be derived from the card's below while the options stay
    // as the user gave them.
    std::string flash = options->flash;
    std::string retained = options->retained;
    if(!options->card.empty()) {
        sim_card_set_file(options->card.c_str());
        // With --card sd.img alone the flash is sd.img.flash and the retained settings
        // sd.img.retained; adding --flash f.bin changes only the first. Without a card both names
        // stay empty unless given, the calls below are skipped and the memories last only for the
        // run.
        flash = flash.empty() ? options->card + ".flash" : flash;
        retained = retained.empty() ? options->card + ".retained" : retained;
    }
    if(!flash.empty()) {
        sim_flash_set_file(flash.c_str());
    }
    // Tested by flag and not by value, since a given 0 must reach the flash model.
    if(options->flash_size_given) {
        sim_flash_set_size_kib(options->flash_size_kib);
    }
    if(!retained.empty()) {
        sim_retained_set_file(retained.c_str());
    }
    // Only ever sets the flag. Passing false here would wipe a debug flag that an earlier run left
    // in the retained file.
    if(options->debug) {
        sim_retained_set_debug(true);
    }
    // Unlike the debug flag, the boot mode is written on every run: without --boot-mode the stored
    // mode gives way to update.
    sim_retained_set_boot_mode(options->boot_mode);
    if(options->target_given) {
        sim_identity_set_target(options->target);
    }
    // Needs no condition, as false is the ordinary state of the area.
    sim_identity_set_otp_empty(options->otp_empty);
    sim_random_set_seed(options->seed);
    sim_power_set_options(options->power);
    // Has to happen while the scheduler is stopped, which holds here because main calls this
    // function before it starts the device. From now on the charger's USB input follows this
    // source's VBUS. The returned pointer can be dropped: the source stays owned by the port's
    // simulation.
    sim_usb_pd_attach_source(options->usb);
    if(!options->console.empty()) {
        sim_console_set_file(options->console.c_str());
    }
    if(!options->screens.empty()) {
        sim_screens_set_dir(options->screens.c_str());
    }
    // Installed before the device runs, so that the different ways a run ends through sim_exit
    // share one place that finishes the report.
    sim_exit_set_hook(updater_sim_report_end);
    // Started without --report as well, with NULL for the file name.
    updater_sim_report_start(options->report.empty() ? NULL : options->report.c_str());
    // Exactly one of the two is attached, and updater_sim_parse has made sure that no model
    // settings are pending for the external command. The matching detach is in
    // updater_sim_on_stop.
    if(!options->coproc_exec.empty()) {
        sim_coproc_attach_exec(options->coproc_exec.c_str());
    } else {
        sim_coproc_attach_model(options->coproc);
    }
}

/* Interrupt context: ends the simulation. */
static void updater_sim_on_time_limit(void* context) {
    (void)context;
    // Set before the stop is requested, so that the stop handler finds it whenever it runs.
    updater_sim_time_limit_reached = true;
    kernel_host_stop();
}

/* Every task thread has ended without the device resetting itself. */
static void updater_sim_on_stop(void* context) {
    (void)context;
    // The time limit is looked at first because it is a certain cause, known from our own event. A
    // stop that is neither of the two gets no note. The notes go to standard error, as standard
    // output belongs to the device's console.
    if(updater_sim_time_limit_reached) {
        fputs("updater_sim: simulated time limit reached\n", stderr);
    } else if(kernel_host_stopped_by_deadlock()) {
        fputs("updater_sim: every task waits for ever\n", stderr);
    }
    /* Ends an external co-processor and saves the model's record. */
    sim_coproc_detach();
    // Comes last because it does not return. The time limit, the deadlock and any other stop that
    // reaches this handler share this one status; only the note above tells them apart.
    sim_exit(SimExitNoReset);
}

// Control runs from the options to the simulated devices, then to the kernel and last to the
// firmware. The devices are set up before the kernel exists, and whatever can end the run (stop
// handler, power cut, time limit) is in place before the firmware's first instruction.
int main(int argc, char** argv) {
    UpdaterSimOptions options = updater_sim_parse(argc, argv);
    updater_sim_apply(&options);

    kernel_init();
    kernel_host_set_clock(options.clock);
    // Without this handler a stopped kernel would not lead to updater_sim_on_stop, which detaches
    // the co-processor and gives the exit status.
    kernel_host_set_stop_handler(updater_sim_on_stop, NULL);
    sim_power_cut_start(options.power_cut);
    // The limit is an event on simulated time, so with the virtual clock it can come long before
    // as many real seconds have passed. Seconds become nanoseconds by rounding, not by cutting
    // off: 600 gives 600000000000 and 0.25 gives 250000000, and a fraction that binary cannot hold
    // exactly still lands on the nearest nanosecond.
    kernel_host_event_schedule(
        static_cast<uint64_t>(llround(options.time_limit_s * 1e9)), SimIrqTimeLimit, updater_sim_on_time_limit, NULL
    );

    // Enters the firmware through its own main function, with the service table as its argument. A
    // run that stops without a reset does not get its status from this return but from sim_exit in
    // the stop handler.
    return vorn_device_main(&vantrel_service_table);
}
