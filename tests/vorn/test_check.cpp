#include <gtest/gtest.h>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "assert_probe.h"
#include "device_main.h"
#include "log_capture.h"
#include "sim_cortex.h"
#include "sim_nvm.h"
#include "vorn_scenario.h"
#include <vorn/core/check.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/memmgr_heap.h>
#include <vorn/core/thread.h>
#include <vorn/vorn.h>

namespace {

const char kRestart[] = "\r\nRebooting system.\r\n\033[0m\r\n";
const char kHalt[] = "\r\nSystem halted. Connect debugger for more info\r\n\033[0m\r\n";
const char kHaltNote[] = "updater_sim: the device halted after a crash\n";

std::string hex(uintptr_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// What a crash report must say beyond what the crash state itself gives.
struct Expectation {
    std::string head; // origin and message
    bool watermark = true;
    bool restart = true;
    uint32_t fault_data = 0;                      // expected on a restart
    std::array<const uintptr_t*, 13> registers{}; // slots to compare, read at the crash
};

// A log handler for the crashing process. It collects the report as the log
// hands it out and, at its last piece, rebuilds the report byte for byte from
// the crash state (the stored registers, the heap statistics, the crashing
// task's stack watermark) and the expectation, then writes the report made
// visible and the verdicts to stderr.
class ReportChecker {
  public:
    explicit ReportChecker(Expectation expectation) : expectation_(std::move(expectation)) {
        vorn_log_add_handler(VornLogHandler{on_data, this});
    }

  private:
    static void on_data(const uint8_t* data, size_t size, void* context) {
        ReportChecker* self = static_cast<ReportChecker*>(context);
        self->text_.append(reinterpret_cast<const char*>(data), size);
        const std::string ending = self->expectation_.restart ? kRestart : kHalt;
        if(self->text_.size() >= ending.size() &&
           self->text_.compare(self->text_.size() - ending.size(), ending.size(), ending) == 0) {
            self->finish(ending);
        }
    }

    void finish(const std::string& ending) const {
        std::string expected = "\r\n\033[0;31m[CRASH]" + expectation_.head;
        for(int i = 0; i < 12; i++) {
            expected += "\r\n\tr" + std::to_string(i) + " : " + hex(__vorn_check_registers[i]);
        }
        expected += "\r\n\tlr : " + hex(__vorn_check_registers[12]);
        if(expectation_.watermark) {
            expected += "\r\n\tstack watermark: " +
                        std::to_string(kernel_task_get_stack_high_water_mark(kernel_task_get_current()) * 4u);
        }
        expected += "\r\n\t     heap total: " + std::to_string(xPortGetTotalHeapSize());
        expected += "\r\n\t      heap free: " + std::to_string(xPortGetFreeHeapSize());
        expected += "\r\n\t heap watermark: " + std::to_string(xPortGetMinimumEverFreeHeapSize());
        expected += "\r\n\n" + ending;

        std::string out = log_visible(text_) + "\n";
        out += text_ == expected ? "report as expected\n" : "report differs; expected " + log_visible(expected) + "\n";
        for(size_t i = 0; i < expectation_.registers.size(); i++) {
            if(expectation_.registers[i] && *expectation_.registers[i] != __vorn_check_registers[i]) {
                out += "register slot " + std::to_string(i) + " is " + hex(__vorn_check_registers[i]) + ", expected " +
                       hex(*expectation_.registers[i]) + "\n";
            }
        }
        uint32_t fault_data = sim_nvm_get_fault_data();
        if(!expectation_.restart) {
            out += fault_data == 0 ? "no fault data\n" : "fault data " + hex(fault_data) + " on a halt\n";
        } else {
            out += fault_data == expectation_.fault_data
                       ? "fault data as expected\n"
                       : "fault data " + hex(fault_data) + ", expected " + hex(expectation_.fault_data) + "\n";
        }
        ssize_t ignored = write(STDERR_FILENO, out.data(), out.size());
        (void)ignored;
    }

    Expectation expectation_;
    std::string text_;
};

uint32_t fault_text_address() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__vorn_check_fault_text));
}

// What the crashing process writes to stderr for a report that matched.
std::string verdict_pattern(const std::string& head, bool restart = true) {
    std::string pattern = "^" + log_exact_pattern("\r\n\033[0;31m[CRASH]" + head) + "[^\n]*" +
                          log_exact_pattern(restart ? kRestart : kHalt) + "\nreport as expected\n";
    return pattern + (restart ? "fault data as expected\n$" : "no fault data\n" + std::string(kHaltNote) + "$");
}

// From a scenario's test body: runs `crash` on a thread named `name`.
void crash_on_thread(const char* name, void (*crash)()) {
    VornThread* thread = vorn_thread_alloc_ex(
        name,
        2048,
        [](void* context) -> int32_t {
            reinterpret_cast<void (*)()>(context)();
            return 0;
        },
        reinterpret_cast<void*>(crash)
    );
    vorn_thread_start(thread);
    vorn_thread_join(thread);
}

// --- Messages and origins -------------------------------------------------

enum class Where { Main, Gui, Isr, Service };

struct CrashCase {
    const char* name;
    Where where;
    int32_t irq;
    void (*crash)();
    const char* head;
};

class CrashReportDeathTest : public testing::TestWithParam<CrashCase> {};

// Every entry into the crash path prints the whole report and restarts; the
// fault data kept is the "Check serial logs" text, as no message here lies
// in the internal flash. Interrupt handlers show no stack watermark, nor does
// start-up code, which runs on no task's stack.
TEST_P(CrashReportDeathTest, PrintsTheReportAndRestarts) {
    const CrashCase c = GetParam();
    static CrashCase current;
    current = c;
    Expectation expectation{c.head, c.where == Where::Gui || c.where == Where::Service, true, fault_text_address(), {}};
    EXPECT_EXIT(
        {
            switch(c.where) {
            case Where::Main:
                kernel_init();
                vorn_init();
                {
                    ReportChecker checker(expectation);
                    c.crash();
                }
                break;
            case Where::Gui:
                vorn_scenario_run([&] {
                    static ReportChecker checker(expectation);
                    crash_on_thread("Gui", current.crash);
                });
                break;
            case Where::Isr:
                vorn_scenario_run([&] {
                    static ReportChecker checker(expectation);
                    kernel_host_irq_raise(
                        current.irq, [](void*) { current.crash(); }, nullptr
                    );
                    vorn_delay_tick(1);
                });
                break;
            case Where::Service:
                vorn_scenario_run([&] {
                    static ReportChecker checker(expectation);
                    vorn_thread_start(vorn_thread_alloc_service(
                        "Svc", 2048, [](void*) -> int32_t { return 0; }, nullptr
                    ));
                    vorn_delay_tick(10);
                });
                break;
            }
        },
        testing::ExitedWithCode(2),
        verdict_pattern(c.head)
    );
}

INSTANTIATE_TEST_SUITE_P(
    Entries,
    CrashReportDeathTest,
    testing::Values(
        CrashCase{"CheckInGui", Where::Gui, 0, [] { vorn_check(1 == 2); }, "[Gui] vorn_check failed"},
        CrashCase{"AssertInGui", Where::Gui, 0, [] { vorn_assert(1 == 2); }, "[Gui] vorn_assert failed"},
        CrashCase{"CrashInGui", Where::Gui, 0, [] { vorn_crash(); }, "[Gui] Fatal Error"},
        CrashCase{"CustomInGui", Where::Gui, 0, [] { vorn_crash("Storage is gone"); }, "[Gui] Storage is gone"},
        CrashCase{"AbortInGui", Where::Gui, 0, [] { abort(); }, "[Gui] AbortHandler"},
        CrashCase{"AssertFunctionInGui", Where::Gui, 0, [] { assert_probe(7); }, "[Gui] value == 42"},
        CrashCase{"CheckInMain", Where::Main, 0, [] { vorn_check(1 == 2); }, "[main] vorn_check failed"},
        CrashCase{"AssertFunctionInMain", Where::Main, 0, [] { assert_probe(0); }, "[main] value == 42"},
        CrashCase{"ServiceReturns", Where::Service, 0, nullptr, "[Svc] Service threads MUST NOT return"},
        CrashCase{"UnnamedIrq", Where::Isr, 140, [] { vorn_crash("in isr"); }, "[ISR 156] in isr"},
        CrashCase{"SysTick", Where::Isr, -1, [] { vorn_check(false); }, "[ISR SysTick] vorn_check failed"},
        CrashCase{"ReservedException", Where::Isr, -3, [] { vorn_crash("in isr"); }, "[ISR 13] in isr"},
        CrashCase{"Nmi", Where::Isr, -14, [] { vorn_crash("in isr"); }, "[ISR NMI] in isr"},
        CrashCase{"SimulatorIrq", Where::Isr, 200, [] { vorn_crash("in isr"); }, "[ISR SimTimeLimit] in isr"}
    ),
    [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); }
);

// --- Restart or halt ------------------------------------------------------

struct EndCase {
    const char* name;
    bool debugger_attached;
    bool debug_flag;
    bool restart;
};

class CrashEndDeathTest : public testing::TestWithParam<EndCase> {};

// A restart keeps the fault data; a halt (a debugger attached, or the
// retained debug flag set) says so, keeps nothing and, on the simulator, ends
// the run with the crash status as well.
TEST_P(CrashEndDeathTest, RestartsOnlyWithoutDebuggerAndDebugFlag) {
    const EndCase c = GetParam();
    Expectation expectation{"[Gui] vorn_check failed", true, c.restart, fault_text_address(), {}};
    EXPECT_EXIT(
        {
            sim_cortex_set_debugger_attached(c.debugger_attached);
            sim_nvm_set_flag(VornHalNvmFlagDebug, c.debug_flag);
            vorn_scenario_run([&] {
                static ReportChecker checker(expectation);
                crash_on_thread("Gui", [] { vorn_check(false); });
            });
        },
        testing::ExitedWithCode(2),
        verdict_pattern("[Gui] vorn_check failed", c.restart)
    );
}

INSTANTIATE_TEST_SUITE_P(
    Decisions,
    CrashEndDeathTest,
    testing::Values(
        EndCase{"Plain", false, false, true},
        EndCase{"DebugFlag", false, true, false},
        EndCase{"Debugger", true, false, false},
        EndCase{"DebuggerAndDebugFlag", true, true, false}
    ),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); }
);

// Other retained flags do not make a crash halt.
TEST(CrashEndDeathTest, OtherFlagsStillRestart) {
    Expectation expectation{"[Gui] vorn_check failed", true, true, fault_text_address(), {}};
    EXPECT_EXIT(
        {
            sim_nvm_set_flag(VornHalNvmFlagDetailedFilename, true);
            sim_nvm_set_flag(VornHalNvmFlagRebootIntoShippingMode, true);
            vorn_scenario_run([&] {
                static ReportChecker checker(expectation);
                crash_on_thread("Gui", [] { vorn_check(false); });
            });
        },
        testing::ExitedWithCode(2),
        verdict_pattern("[Gui] vorn_check failed")
    );
}

// vorn_halt halts even where a crash would restart.
TEST(CrashEndDeathTest, HaltHaltsWithoutDebuggerOrDebugFlag) {
    Expectation expectation{"[Gui] Halt requested", true, false, 0, {}};
    EXPECT_EXIT(
        {
            vorn_scenario_run([&] {
                static ReportChecker checker(expectation);
                crash_on_thread("Gui", [] { vorn_halt("Halt requested"); });
            });
        },
        testing::ExitedWithCode(2),
        verdict_pattern("[Gui] Halt requested", false)
    );
}

// --- Fault data -----------------------------------------------------------

// A page at the device's flash addresses, so that a message can lie in the
// internal flash (0x08000000 to 0x08400000 on the simulator).
const char* map_flash_text(uintptr_t address, const char* text) {
    void* page = mmap(
        reinterpret_cast<void*>(address),
        4096,
        PROT_READ | PROT_WRITE,
        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
        -1,
        0
    );
    if(page != reinterpret_cast<void*>(address)) {
        return nullptr;
    }
    strcpy(static_cast<char*>(page), text);
    return static_cast<const char*>(page);
}

struct FaultCase {
    const char* name;
    uintptr_t flash_address; // 0: the message is a string of the program
    bool kept;               // the message itself is the fault data
};

class CrashFaultDataDeathTest : public testing::TestWithParam<FaultCase> {};

TEST_P(CrashFaultDataDeathTest, KeepsOnlyMessagesInTheInternalFlash) {
    const FaultCase c = GetParam();
    static const char* message;
    message = "Check failed in RAM";
    if(c.flash_address) {
        message = map_flash_text(c.flash_address, "Check failed in flash");
        if(!message) {
            GTEST_SKIP() << "no page free at " << hex(c.flash_address);
        }
    }
    uint32_t fault = c.kept ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(message)) : fault_text_address();
    std::string head = std::string("[Gui] ") + message;
    Expectation expectation{head, true, true, fault, {}};
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            static ReportChecker checker(expectation);
            crash_on_thread("Gui", [] { vorn_crash(message); });
        }),
        testing::ExitedWithCode(2),
        verdict_pattern(head)
    );
}

INSTANTIATE_TEST_SUITE_P(
    Messages,
    CrashFaultDataDeathTest,
    testing::Values(
        FaultCase{"ProgramText", 0, false},
        FaultCase{"FlashStart", 0x08000000u, true},
        FaultCase{"FlashMiddle", 0x08100000u, true},
        FaultCase{"LastFlashPage", 0x083FF000u, true},
        FaultCase{"PastTheFlash", 0x08400000u, false},
        FaultCase{"BelowTheFlash", 0x07FFF000u, false}
    ),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); }
);

TEST(Check, FaultTextTellsWhereToLook) {
    EXPECT_STREQ(__vorn_check_fault_text, "Check serial logs");
}

// --- Registers ------------------------------------------------------------

#if defined(__x86_64__)
uintptr_t g_call_site;
uintptr_t g_stack_pointer;

// Enters the crash with known values in the registers the report shows: on
// the host the x86-64 registers numbered 0 to 11, except rsp (4) and rbp (5),
// which are noted as they are. lr is where the call returns to.
void crash_with_known_registers() {
    static const char message[] = "known registers";
    __asm__ volatile("leaq 1f(%%rip), %%rax\n"
                     "movq %%rax, %0\n"
                     "movq %%rsp, %1\n"
                     "movabsq $0x10000000000a0, %%rax\n"
                     "movq $0xa1, %%rcx\n"
                     "movq $0xa2, %%rdx\n"
                     "movq $0xa3, %%rbx\n"
                     "movq $0xa6, %%rsi\n"
                     "movq $0xa7, %%rdi\n"
                     "movq $0xa8, %%r8\n"
                     "movq $0xa9, %%r9\n"
                     "movq $0xaa, %%r10\n"
                     "movabsq $0xfedcba9876543210, %%r11\n"
                     "leaq %2, %%r12\n"
                     "call __vorn_crash_implementation\n"
                     "1:\n"
                     : "=m"(g_call_site), "=m"(g_stack_pointer)
                     : "m"(message)
                     : "rax", "rcx", "rdx", "rbx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "memory");
}

TEST(CrashRegistersDeathTest, ReportShowsTheCrashingCodesRegisters) {
    static const uintptr_t known[] = {
        0x10000000000a0u, 0xa1u, 0xa2u, 0xa3u, 0, 0, 0xa6u, 0xa7u, 0xa8u, 0xa9u, 0xaau, 0xfedcba9876543210u};
    Expectation expectation{"[Gui] known registers", true, true, fault_text_address(), {}};
    for(int i = 0; i < 12; i++) {
        expectation.registers[i] = i == 5 ? nullptr : &known[i];
    }
    expectation.registers[4] = &g_stack_pointer;
    expectation.registers[12] = &g_call_site;

    std::string registers;
    for(int i = 0; i < 12; i++) {
        registers += log_exact_pattern("\r\n\tr" + std::to_string(i) + " : ") +
                     (i == 4 || i == 5 ? std::string("[0-9a-f]+") : log_exact_pattern(hex(known[i])));
    }
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            static ReportChecker checker(expectation);
            crash_on_thread("Gui", crash_with_known_registers);
        }),
        testing::ExitedWithCode(2),
        "known registers" + registers + log_exact_pattern("\r\n\tlr : ") + "[0-9a-f]+" +
            "[^\n]*\nreport as expected\nfault data as expected\n$"
    );
}
#endif

// --- The log held, the kernel gone ---------------------------------------

// A crash while the crashing thread holds the log lock (here: inside a log
// handler) prints nothing and still restarts.
TEST(CrashDeathTest, ReportIsDroppedWhileTheLogIsHeld) {
    EXPECT_EXIT(
        vorn_scenario_run([] {
            log_to_stderr_visible();
            vorn_log_add_handler(VornLogHandler{[](const uint8_t*, size_t, void*) { vorn_check(false); }, nullptr});
            vorn_log_puts("x");
        }),
        testing::ExitedWithCode(2),
        "^$"
    );
}

// The device's main crashes when the scheduler gives up; the report goes to
// the console, here the simulated one (the process's standard output, sent
// to stderr for the death test). The kernel is stopped 100 ticks in, from
// the timer task: a stop straight from a simulated interrupt would leave the
// host port in interrupt context when the scheduler returns.
TEST(CrashDeathTest, KernelIsDeadWhenTheSchedulerReturns) {
    std::string registers;
    for(int i = 0; i < 12; i++) {
        registers += "\r\n\tr" + std::to_string(i) + " : [0-9a-f]+";
    }
    std::string pattern = "\r\n\033\\[0;31m\\[CRASH\\]\\[main\\] Kernel is Dead" + registers +
                          "\r\n\tlr : [0-9a-f]+\r\n\t     heap total: [0-9]+\r\n\t      heap free: [0-9]+"
                          "\r\n\t heap watermark: [0-9]+\r\n\n\r\nRebooting system\\.\r\n\033\\[0m\r\n$";
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            kernel_init();
            kernel_host_set_stop_handler(nullptr, nullptr);
            kernel_host_event_schedule(
                100000000u,
                5,
                [](void*) {
                    kernel_timer_pend_function_call_from_isr(
                        [](void*, uint32_t) { kernel_host_stop(); }, nullptr, 0, nullptr
                    );
                },
                nullptr
            );
            vorn_device_main(&vantrel_service_table);
        },
        testing::ExitedWithCode(2),
        pattern
    );
}

} // namespace
