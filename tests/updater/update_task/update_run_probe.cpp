// update_run_probe: one update run of the real update task on the simulated
// device, in a process of its own. The device boots as it does on the chip
// ("Init", the second board phase, the service table); its table holds the
// storage service, the power stand-in in the power service's row and, in
// place of the update executor, a small service that runs the task and
// writes every progress report to a file. The console (the device's log) is
// standard output.
//
//   --card FILE          the SD card image (required)
//   --flash FILE         the internal flash's file (default FILE of --card + ".flash")
//   --flash-size KIB     the flash-size word
//   --target N           the hardware target in the OTP identity
//   --coproc KEY=VALUE   a setting of the simulated SiWx917 (repeatable; see
//                        siwx917_options_parse), e.g. record=DIR
//   --stuck-cell ADDR    a flash cell (hex) that keeps 0xFF whatever is programmed
//   --remove-at-stage S:PATH  when the task first reports stage S, remove PATH
//                        from the card (a file that vanishes during the run)
//   --read-fault-at-stage S:N  when the task first reports stage S, arm a data
//                        CRC error on the card's (N+1)-th read command from then on
//   --report FILE        the report file (required)
//   --time-limit S       simulated seconds until the run is ended (default 3600)
//
// Report file lines:
//   report tick=T stage=S stage_progress=P overall=O status=TEXT   (per callback;
//                        line breaks in TEXT as "\n")
//   coproc firmware_boots=N sessions=M last_boot=firmware|bootloader|none
//                        (last_boot: what the latest release of the co-processor's
//                        reset line started, from its strap) and one line per
//                        bootloader session:
//   session N image_type=C slot=C bauds=A,B,... transfer_complete=0|1 verdict=V image_size=Z
//                        (at the Completed report, and after a failed run)
//   end tick=T stage=S stage_progress=P overall=O   after the worker of a
//                        failed run has ended; then, 2 s later, "idle"
//
// Exit status as updater_sim's: 0 the device reset itself after the run,
// 1 the run failed (or the time limit passed), 2 crash, 64 usage error.
#include <kernel/kernel.h>
#include <kernel/kernel_host.h>
#include <sim/gpio_wires.h>
#include <sim/sd_card.h>
#include <vorn_hal_resources.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_main.h"
#include "sim_coproc.h"
#include "sim_exit.h"
#include "sim_flash.h"
#include "sim_gpio.h"
#include "sim_identity.h"
#include "sim_irq.h"
#include <firmware_applications_u5/applications.h>
#include <sim/power_stand_in/power_stand_in.h>
#include <storage/storage.h>
#include <storage/storage_srv.h>
#include <updater/update_executor/worker/update_task_i.h>
#include <vorn/core/kernel.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

namespace {

struct Probe {
    FILE* report = nullptr;
    int remove_stage = -1;
    std::string remove_path;
    bool removed = false;
    int fault_stage = -1;
    uint32_t fault_after = 0;
    bool fault_armed = false;
    const char* last_boot = "none";
    bool time_limit_reached = false;
};

Probe probe;

[[noreturn]] void usage(const std::string& message) {
    fprintf(stderr, "update_run_probe: %s\n", message.c_str());
    exit(SimExitUsage);
}

void report_line(const std::string& line) {
    fputs(line.c_str(), probe.report);
    fputc('\n', probe.report);
    fflush(probe.report);
}

std::string escaped(const char* text) {
    std::string out;
    for(; *text; text++) {
        if(*text == '\n') {
            out += "\\n";
        } else {
            out += *text;
        }
    }
    return out;
}

std::string state_fields(const UpdateExecutorTaskState* state) {
    return "tick=" + std::to_string(vorn_get_tick()) + " stage=" + std::to_string(state->stage) +
           " stage_progress=" + std::to_string(state->stage_progress) +
           " overall=" + std::to_string(state->overall_progress);
}

void report_coproc() {
    Siwx917Model* model = sim_coproc_get_model();
    Siwx917Record record = siwx917_model_get_record(model);
    report_line(
        "coproc firmware_boots=" + std::to_string(record.firmware_boots) +
        " sessions=" + std::to_string(record.sessions.size()) + " last_boot=" + probe.last_boot
    );
    for(size_t i = 0; i < record.sessions.size(); i++) {
        const Siwx917Session& s = record.sessions[i];
        std::string bauds;
        for(uint32_t baud : s.bauds) {
            bauds += (bauds.empty() ? "" : ",") + std::to_string(baud);
        }
        report_line(
            "session " + std::to_string(i + 1) + " image_type=" + std::string(1, s.image_type ? s.image_type : '-') +
            " slot=" + std::string(1, s.slot ? s.slot : '-') + " bauds=" + bauds +
            " transfer_complete=" + std::to_string(s.transfer_complete) + " verdict=" + std::to_string(s.verdict) +
            " image_size=" + std::to_string(s.image.size())
        );
    }
}

void on_report(const char* status, UpdateExecutorTaskStage stage, uint8_t overall, void* context) {
    UpdateExecutorTask* task = static_cast<UpdateExecutorTask*>(context);
    const UpdateExecutorTaskState* state = update_executor_task_get_state(task);
    report_line(
        "report tick=" + std::to_string(vorn_get_tick()) + " stage=" + std::to_string(stage) + " stage_progress=" +
        std::to_string(state->stage_progress) + " overall=" + std::to_string(overall) + " status=" + escaped(status)
    );
    if(stage == UpdateExecutorTaskStageCompleted) {
        report_coproc();
    }
    if(static_cast<int>(stage) == probe.remove_stage && !probe.removed) {
        probe.removed = true;
        FS_Error error = storage_common_remove(task->storage, probe.remove_path.c_str());
        report_line("removed " + probe.remove_path + " " + storage_error_get_desc(error));
    }
    if(static_cast<int>(stage) == probe.fault_stage && !probe.fault_armed) {
        probe.fault_armed = true;
        sim_card_inject_fault(SimCardFaultDataCrc, SimCardTransferRead, probe.fault_after);
        report_line("read fault armed");
    }
}

// Every release of the co-processor's reset line starts what its strap
// selects.
void on_coproc_reset_wire(void*, uint8_t, uint8_t, bool level, uint64_t) {
    if(level) {
        probe.last_boot = gpio_wire_get_level(sim_gpio_get_port(&gpio_917_swo), sim_gpio_get_pin(&gpio_917_swo))
                              ? "firmware"
                              : "bootloader";
    }
}

// In place of the update executor: runs the task and, if the device did not
// reset when the worker ended, tells how the run ended.
int32_t probe_service(void*) {
    UpdateExecutorTask* task = update_executor_task_alloc();
    update_executor_task_set_progress_callback(task, on_report, task);
    update_executor_task_start(task);
    vorn_thread_join(task->thread);
    report_line("end " + state_fields(update_executor_task_get_state(task)));
    report_coproc();
    vorn_delay_ms(2000);
    report_line("idle");
    update_executor_task_free(task);
    sim_exit(SimExitNoReset);
}

void on_time_limit(void*) {
    probe.time_limit_reached = true;
    kernel_host_stop();
}

void on_stop(void*) {
    fputs(
        probe.time_limit_reached ? "update_run_probe: simulated time limit reached\n"
                                 : "update_run_probe: every task waits for ever\n",
        stderr
    );
    sim_exit(SimExitNoReset);
}

} // namespace

const VantrelInternalApplication VANTREL_SERVICES[] = {
    {storage_srv, "StorageSrv", "storage", 8192, VantrelInternalApplicationFlagDefault},
    {power_stand_in_srv, "PowerSrv", "power_srv", 2048, VantrelInternalApplicationFlagDefault},
    {probe_service, "UpdateExecutorSvc", "update_executor", 4096, VantrelInternalApplicationFlagDefault},
};
const size_t VANTREL_SERVICES_COUNT = sizeof(VANTREL_SERVICES) / sizeof(VANTREL_SERVICES[0]);

const VantrelInternalOnStartHook VANTREL_ON_SYSTEM_START[] = {};
const size_t VANTREL_ON_SYSTEM_START_COUNT = 0;
const VantrelServiceTable vantrel_service_table = {
    VANTREL_SERVICES, VANTREL_SERVICES_COUNT, VANTREL_ON_SYSTEM_START, VANTREL_ON_SYSTEM_START_COUNT};

int main(int argc, char** argv) {
    std::string card;
    std::string flash;
    std::string report;
    double time_limit_s = 3600.0;
    Siwx917Options coproc;
    for(int i = 1; i < argc; i++) {
        const std::string option = argv[i];
        if(i + 1 >= argc) {
            usage("option " + option + " needs a value");
        }
        const char* value = argv[++i];
        if(option == "--card") {
            card = value;
        } else if(option == "--flash") {
            flash = value;
        } else if(option == "--flash-size") {
            sim_flash_set_size_kib(static_cast<uint32_t>(strtoul(value, nullptr, 0)));
        } else if(option == "--target") {
            sim_identity_set_target(static_cast<uint8_t>(strtoul(value, nullptr, 0)));
        } else if(option == "--coproc") {
            std::string error;
            if(!siwx917_options_parse(&coproc, value, &error)) {
                usage(error);
            }
        } else if(option == "--stuck-cell") {
            sim_flash_set_stuck_cell(static_cast<uintptr_t>(strtoull(value, nullptr, 16)));
        } else if(option == "--remove-at-stage") {
            const char* colon = strchr(value, ':');
            if(!colon) {
                usage("--remove-at-stage needs STAGE:PATH");
            }
            probe.remove_stage = atoi(value);
            probe.remove_path = colon + 1;
        } else if(option == "--read-fault-at-stage") {
            const char* colon = strchr(value, ':');
            if(!colon) {
                usage("--read-fault-at-stage needs STAGE:N");
            }
            probe.fault_stage = atoi(value);
            probe.fault_after = static_cast<uint32_t>(strtoul(colon + 1, nullptr, 10));
        } else if(option == "--report") {
            report = value;
        } else if(option == "--time-limit") {
            time_limit_s = atof(value);
        } else {
            usage("unknown option " + option);
        }
    }
    if(card.empty() || report.empty()) {
        usage("--card and --report are needed");
    }
    probe.report = fopen(report.c_str(), "w");
    if(!probe.report) {
        usage("cannot write " + report);
    }
    sim_card_set_file(card.c_str());
    sim_flash_set_file((flash.empty() ? card + ".flash" : flash).c_str());
    sim_coproc_attach_model(coproc);
    gpio_wire_watch(sim_gpio_get_port(&gpio_917_rst), sim_gpio_get_pin(&gpio_917_rst), on_coproc_reset_wire, nullptr);

    kernel_init();
    kernel_host_set_clock(KernelHostClockVirtual);
    kernel_host_set_stop_handler(on_stop, nullptr);
    kernel_host_event_schedule(
        static_cast<uint64_t>(llround(time_limit_s * 1e9)), SimIrqTimeLimit, on_time_limit, nullptr
    );
    return vorn_device_main(&vantrel_service_table);
}
