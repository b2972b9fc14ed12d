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

#include "sim_exit.h"
#include "sim_irq.h"

/* The device's boot sequence, built under this name for the simulator. */
int vorn_device_main(void);

#define UPDATER_SIM_DEFAULT_TIME_LIMIT_S 600.0
/* Keeps the limit in nanoseconds well inside 64 bits. */
#define UPDATER_SIM_MAX_TIME_LIMIT_S 1.0e9

static const char updater_sim_help[] = "Usage: updater_sim [OPTION]...\n"
                                       "Runs the updater firmware as a simulated device. The device's console (its\n"
                                       "log) goes to standard output.\n"
                                       "\n"
                                       "Options:\n"
                                       "  --time-limit SECONDS  end the run once SECONDS of simulated time have\n"
                                       "                        passed (default 600; fractions allowed)\n"
                                       "  --clock virtual|real  virtual (default): simulated time jumps ahead while\n"
                                       "                        every task waits, so a run is fast and repeatable;\n"
                                       "                        real: one kernel tick per wall-clock millisecond\n"
                                       "  --help                show this help and exit\n"
                                       "\n"
                                       "Exit status:\n"
                                       "   0  the device reset itself after a completed update\n"
                                       "   1  the run ended without a reset (the update failed and its screen\n"
                                       "      stayed, or the time limit passed)\n"
                                       "   2  the device crashed (the crash report is on the console)\n"
                                       "  64  usage error\n";

typedef struct {
    double time_limit_s;
    KernelHostClock clock;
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

static KernelHostClock updater_sim_parse_clock(const char* text) {
    if(strcmp(text, "virtual") == 0) {
        return KernelHostClockVirtual;
    }
    if(strcmp(text, "real") == 0) {
        return KernelHostClockReal;
    }
    updater_sim_usage_error("invalid clock '%s' (virtual or real)", text);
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
    UpdaterSimOptions options = {
        .time_limit_s = UPDATER_SIM_DEFAULT_TIME_LIMIT_S,
        .clock = KernelHostClockVirtual,
    };
    for(int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if(strcmp(argument, "--help") == 0) {
            fputs(updater_sim_help, stdout);
            exit(EXIT_SUCCESS);
        } else if(updater_sim_is_option(argument, "--time-limit")) {
            options.time_limit_s =
                updater_sim_parse_time_limit(updater_sim_option_value("--time-limit", argc, argv, &i));
        } else if(updater_sim_is_option(argument, "--clock")) {
            options.clock = updater_sim_parse_clock(updater_sim_option_value("--clock", argc, argv, &i));
        } else {
            updater_sim_usage_error("unknown argument '%s'", argument);
        }
    }
    return options;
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
    sim_exit(SimExitNoReset);
}

int main(int argc, char** argv) {
    UpdaterSimOptions options = updater_sim_parse(argc, argv);

    kernel_init();
    kernel_host_set_clock(options.clock);
    kernel_host_set_stop_handler(updater_sim_on_stop, NULL);
    kernel_host_event_schedule(
        static_cast<uint64_t>(llround(options.time_limit_s * 1e9)), SimIrqTimeLimit, updater_sim_on_time_limit, NULL
    );

    return vorn_device_main();
}
