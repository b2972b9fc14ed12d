// Interrupt dispatch: the registration table and its rules, the names of the
// chip's interrupts, the core set-up, the fault reports and the clock-security
// handlers, on the simulated interrupt controller.
#include <gtest/gtest.h>

#include <kernel/kernel_host.h>

#include <string>

#include <vorn_hal_interrupt.h>

#include "board_run.h"
#include "log_capture.h"
#include "sim_clock.h"
#include "sim_cortex.h"
#include "sim_interrupt.h"
#include "vorn_hal_interrupt_i.h"
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>

namespace {

// The simulated controller's priority, enabled and pending queries take this chip interrupt
// number, while the registration calls and sim_interrupt_request take a VornHalInterruptId. The
// two number spaces must not be mixed.
constexpr int32_t kUsart2Irq = 62;

// Filled in by count_hit. The tests keep it on the stack of the board_run callback and leave the
// handler registered at the end, so nothing may raise that interrupt once the callback has
// returned.
struct Hits {
    int count = 0;
    void* context = nullptr;
    bool in_interrupt = false;
};

// Dereferences its context without a check. The tests that register it with a null context look
// only at the registration itself and must not raise the interrupt.
void count_hit(void* context) {
    Hits* hits = static_cast<Hits*>(context);
    hits->count++;
    hits->context = context;
    // This is also true in thread code that has interrupts masked, so it shows that the handler
    // did not run as ordinary thread code, not which interrupt it ran in.
    hits->in_interrupt = vorn_kernel_is_irq_or_masked();
}

struct PriorityCase {
    VornHalInterruptPriority priority;
    uint8_t level;
};

class InterruptPriorityTest : public testing::TestWithParam<PriorityCase> {};

// Registers with an explicit priority and reads back what reached the controller. On Cortex-M a
// lower level is more urgent, so the subtraction turns a higher priority into a smaller number:
// Normal gives 10, and Highest, three steps up, gives 7.
TEST_P(InterruptPriorityTest, HardwareLevelIsTenMinusThePriority) {
    board_run([] {
        vorn_hal_interrupt_set_isr_ex(VornHalInterruptIdUsart2, GetParam().priority, count_hit, nullptr);
        EXPECT_EQ(sim_interrupt_get_priority(kUsart2Irq), GetParam().level);
        // Registration also has to enable the line; no separate enable call exists in these tests.
        EXPECT_TRUE(sim_interrupt_is_enabled(kUsart2Irq));
    });
}

// The levels run without a gap from 13 to 7 and then jump to 4. By the rule of ten minus the
// priority, KamiSama is therefore 6, and the values 4 and 5 between it and Highest name no
// priority.
INSTANTIATE_TEST_SUITE_P(
    Levels,
    InterruptPriorityTest,
    testing::Values(
        PriorityCase{VornHalInterruptPriorityLowest, 13},
        PriorityCase{VornHalInterruptPriorityLower, 12},
        PriorityCase{VornHalInterruptPriorityLow, 11},
        PriorityCase{VornHalInterruptPriorityNormal, 10},
        PriorityCase{VornHalInterruptPriorityHigh, 9},
        PriorityCase{VornHalInterruptPriorityHigher, 8},
        PriorityCase{VornHalInterruptPriorityHighest, 7},
        PriorityCase{VornHalInterruptPriorityKamiSama, 4}
    )
);

// The two callbacks run in the opposite order to how they are written: the second one runs before
// the scheduler starts, the first one once it is running. They use different ids because a second
// handler on the same id would stop the system.
TEST(Interrupt, DefaultPriorityIsKamiSamaBeforeTheSchedulerAndNormalAfter) {
    uint8_t before = 0;
    board_run(
        [] {
            vorn_hal_interrupt_set_isr(VornHalInterruptIdUsart1, count_hit, nullptr);
            // 61 is USART1's chip interrupt number. Level 10 is Normal, the default with the
            // scheduler running.
            EXPECT_EQ(sim_interrupt_get_priority(61), 10);
        },
        [&] {
            vorn_hal_interrupt_set_isr(VornHalInterruptIdUsart2, count_hit, nullptr);
            // Only stored here and compared after the run has ended; level 4 is the one KamiSama
            // maps to.
            before = sim_interrupt_get_priority(kUsart2Irq);
        }
    );
    EXPECT_EQ(before, 4);
}

TEST(Interrupt, RegisteredHandlerRunsWithItsContextInInterruptContext) {
    board_run([] {
        Hits hits;
        vorn_hal_interrupt_set_isr(VornHalInterruptIdUsart2, count_hit, &hits);
        sim_interrupt_request(VornHalInterruptIdUsart2);
        // The request only marks the interrupt as pending. The delay gives the simulated
        // controller a chance to dispatch it before the checks read the counters.
        vorn_delay_tick(1);
        EXPECT_EQ(hits.count, 1);
        EXPECT_EQ(hits.context, &hits);
        EXPECT_TRUE(hits.in_interrupt);
    });
}

// A request made while the id had no handler is dropped when one is
// registered; once removed, requests wait (disabled) and reach nobody.
TEST(Interrupt, RegistrationDropsStaleRequestsAndRemovalDisables) {
    board_run([] {
        Hits hits;
        sim_interrupt_request(VornHalInterruptIdSdMmc1);
        // Shows that the request really was latched (78 is SDMMC1's chip number). Without this,
        // the zero count below could just as well mean that the request never arrived.
        EXPECT_TRUE(sim_interrupt_is_pending(78));
        vorn_hal_interrupt_set_isr(VornHalInterruptIdSdMmc1, count_hit, &hits);
        vorn_delay_tick(1);
        // Registration enables the line, so a request left pending would have fired during the
        // delay. A zero count means that it was cleared before the enable could let it through.
        EXPECT_EQ(hits.count, 0);

        // A null handler means removal. It has to disable the line as well as empty the slot,
        // since dispatching an id with an empty slot stops the system.
        vorn_hal_interrupt_set_isr(VornHalInterruptIdSdMmc1, nullptr, nullptr);
        EXPECT_FALSE(sim_interrupt_is_enabled(78));
        sim_interrupt_request(VornHalInterruptIdSdMmc1);
        vorn_delay_tick(1);
        EXPECT_EQ(hits.count, 0);
    });
}

// Even the same handler with the same context is refused; a slot has to be emptied before it is
// filled again. The board runs inside EXPECT_EXIT because the stop ends the process, which must be
// the forked child and not the test runner.
TEST(InterruptDeathTest, SecondHandlerOnAnIdStopsTheSystem) {
    EXPECT_EXIT(
        board_run([] {
            vorn_hal_interrupt_set_isr(VornHalInterruptIdUsart2, count_hit, nullptr);
            vorn_hal_interrupt_set_isr(VornHalInterruptIdUsart2, count_hit, nullptr);
        }),
        testing::ExitedWithCode(2),
        ""
    );
}

TEST(Interrupt, RemovingFirstMakesRoomForAnotherHandler) {
    board_run([] {
        Hits first;
        Hits second;
        vorn_hal_interrupt_set_isr(VornHalInterruptIdUsart2, count_hit, &first);
        vorn_hal_interrupt_set_isr(VornHalInterruptIdUsart2, nullptr, nullptr);
        vorn_hal_interrupt_set_isr(VornHalInterruptIdUsart2, count_hit, &second);
        sim_interrupt_request(VornHalInterruptIdUsart2);
        vorn_delay_tick(1);
        // The first handler's counter is checked too, so a removal that left it in place, or a
        // table that called both, would fail here.
        EXPECT_EQ(first.count, 0);
        EXPECT_EQ(second.count, 1);
    });
}

// The id and priority are plain ints so that a case can hold values that name no enumerator; they
// are cast only at the call. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores and must differ between cases.
struct BadRegistration {
    const char* name;
    int id;
    int priority;
};

class InterruptBadRegistrationDeathTest : public testing::TestWithParam<BadRegistration> {};

TEST_P(InterruptBadRegistrationDeathTest, StopsTheSystem) {
    const BadRegistration c = GetParam();
    EXPECT_EXIT(
        board_run([c] {
            vorn_hal_interrupt_set_isr_ex(
                static_cast<VornHalInterruptId>(c.id),
                static_cast<VornHalInterruptPriority>(c.priority),
                count_hit,
                nullptr
            );
        }),
        testing::ExitedWithCode(2),
        ""
    );
}

// IdMax is the first index past the table. Priority 4 lies between Highest and KamiSama, so a
// check of the two ends of the range alone would let it through, while -4 is one below Lowest.
// GPU2D is a valid id with no interrupt on this chip: its number is -1.
INSTANTIATE_TEST_SUITE_P(
    Arguments,
    InterruptBadRegistrationDeathTest,
    testing::Values(
        BadRegistration{"IdPastTheTable", VornHalInterruptIdMax, VornHalInterruptPriorityNormal},
        BadRegistration{"PriorityFour", VornHalInterruptIdUsart2, 4},
        BadRegistration{"PriorityBelowLowest", VornHalInterruptIdUsart2, -4},
        BadRegistration{"NoSuchInterruptOnThisDevice", VornHalInterruptIdGPU2D, VornHalInterruptPriorityNormal}
    ),
    [](const testing::TestParamInfo<BadRegistration>& info) { return std::string(info.param.name); }
);

// Goes straight to the dispatcher, with no controller involved, for an id that nobody has
// registered. A missing handler must end in a crash and not in a call through a null pointer.
TEST(InterruptDeathTest, AnEmptySlotsVectorStopsTheSystem) {
    EXPECT_EXIT(board_run([] { vorn_hal_interrupt_call(VornHalInterruptIdUsart6); }), testing::ExitedWithCode(2), "");
}

// Cases are written with exception numbers, which count the core's own exceptions from 1 and the
// chip's interrupts from 16. A null name means that the lookup must return null.
struct NameCase {
    int32_t exception; // the exception number
    const char* name;
};

class InterruptNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(InterruptNameTest, ByExceptionNumber) {
    // The lookup takes interrupt numbers, which are 16 lower, so core exceptions come out
    // negative: 15 becomes -1 for SysTick, 16 becomes 0 for WWDG and 94 becomes 78 for SDMMC1.
    const char* name = vorn_hal_interrupt_get_name(GetParam().exception - 16);
    if(GetParam().name) {
        EXPECT_STREQ(name, GetParam().name);
    } else {
        EXPECT_EQ(name, nullptr);
    }
}

// The cases sit at the edges of the table: Reset and the reserved numbers 8 and 13 have no name,
// EXTI0 to EXTI15 fill 27 to 42 in one run, and HSPI1 at 147 is the last name before 148 gives
// null.
INSTANTIATE_TEST_SUITE_P(
    Numbers,
    InterruptNameTest,
    testing::Values(
        NameCase{1, nullptr},
        NameCase{2, "NMI"},
        NameCase{4, "MemMgmt"},
        NameCase{7, "SecureFault"},
        NameCase{8, nullptr},
        NameCase{13, nullptr},
        NameCase{15, "SysTick"},
        NameCase{16, "WWDG"},
        NameCase{20, "TAMP"},
        NameCase{27, "EXTI0"},
        NameCase{42, "EXTI15"},
        NameCase{94, "SDMMC1"},
        NameCase{111, "FPU"},
        NameCase{141, "LSECSSD"},
        NameCase{142, "USART6"},
        NameCase{147, "HSPI1"},
        NameCase{148, nullptr},
        NameCase{200, nullptr}
    )
);

// Every registrable id names the chip interrupt it stands for.
TEST(Interrupt, IdsMapToTheirChipInterrupts) {
    const std::pair<VornHalInterruptId, const char*> ids[] = {
        {VornHalInterruptIdSdMmc1, "SDMMC1"},
        {VornHalInterruptIdGPDMA1Channel0, "GPDMA1_Channel0"},
        {VornHalInterruptIdGPDMA1Channel7, "GPDMA1_Channel7"},
        {VornHalInterruptIdGPDMA1Channel8, "GPDMA1_Channel8"},
        {VornHalInterruptIdGPDMA1Channel15, "GPDMA1_Channel15"},
        {VornHalInterruptIdLPDMA1Channel0, "LPDMA1_Channel0"},
        {VornHalInterruptIdLPDMA1Channel3, "LPDMA1_Channel3"},
        {VornHalInterruptIdDMA2D, "DMA2D"},
        {VornHalInterruptIdUsart1, "USART1"},
        {VornHalInterruptIdUsart2, "USART2"},
        {VornHalInterruptIdUsart3, "USART3"},
        {VornHalInterruptIdUsart6, "USART6"},
        {VornHalInterruptIdUart4, "UART4"},
        {VornHalInterruptIdUart5, "UART5"},
        {VornHalInterruptIdRcc, "RCC"},
        {VornHalInterruptIdLPUART1, "LPUART1"},
        {VornHalInterruptIdLPTIM1, "LPTIM1"},
        {VornHalInterruptIdLPTIM2, "LPTIM2"},
        {VornHalInterruptIdLPTIM3, "LPTIM3"},
        {VornHalInterruptIdLPTIM4, "LPTIM4"},
        {VornHalInterruptIdUCPD1, "UCPD1"},
        {VornHalInterruptIdUSBHS, "OTG_HS"},
        {VornHalInterruptIdTIM5, "TIM5"},
    };
    for(const auto& [id, name] : ids) {
        EXPECT_STREQ(vorn_hal_interrupt_get_name(vorn_hal_interrupt_get_irqn(id)), name) << id;
    }
    EXPECT_EQ(vorn_hal_interrupt_get_irqn(VornHalInterruptIdGPU2D), -1);
    EXPECT_EQ(vorn_hal_interrupt_get_irqn(VornHalInterruptIdGPU2DError), -1);
}

TEST(Interrupt, InitSetsUpTheCoreAndLogs) {
    LogCapture log;
    board_run([&] {
        log.attach();
        vorn_hal_interrupt_init();
        // Detached right after the init, so the captured text holds nothing from the checks that
        // follow.
        log.detach();
        SimInterruptCore core = sim_interrupt_get_core();
        EXPECT_TRUE(core.fault_handlers_enabled);
        EXPECT_TRUE(core.fpu_exceptions_masked);
        // 15 is the least urgent of the 16 levels, so a PendSV does not preempt another interrupt
        // handler. The FPU interrupt shares that level, while the tamper interrupt gets 0, the
        // most urgent.
        EXPECT_EQ(core.pendsv_priority, 15);
        EXPECT_TRUE(sim_interrupt_is_enabled(VORN_HAL_IRQ_TAMP));
        EXPECT_EQ(sim_interrupt_get_priority(VORN_HAL_IRQ_TAMP), 0);
        EXPECT_TRUE(sim_interrupt_is_enabled(VORN_HAL_IRQ_FPU));
        EXPECT_EQ(sim_interrupt_get_priority(VORN_HAL_IRQ_FPU), 15);
    });
    EXPECT_NE(log.text().find("[I][VornHalInterrupt] \033[0mInit OK\r\n"), std::string::npos)
        << log_visible(log.text());
}

// ---- Fault reports ----

struct FaultCase {
    const char* name;
    SimCortexFault fault;
    uint32_t cfsr;
    // Reported only when the status bits mark it as valid: MemEveryBitInOrderNoAddress passes 0x10
    // without MMARVALID and expects no address line.
    uint32_t address;
    bool init; // vorn_hal_interrupt_init ran: faults have their own handlers
    // A piece of the expected output, not necessarily all of it; MemStackGuard starts at the
    // address line.
    std::string report;
};

class FaultReportDeathTest : public testing::TestWithParam<FaultCase> {};

// The report comes first on the log's raw output, then the crash report with
// the fault's message, and the device restarts (status 2 after a crash).
TEST_P(FaultReportDeathTest, PrintsTheReportThenCrashes) {
    const FaultCase c = GetParam();
    EXPECT_EXIT(
        board_run([c] {
            // EXPECT_EXIT matches the child's standard error, so the log has to be sent there
            // before anything worth checking is printed.
            log_to_stderr_visible();
            if(c.init) {
                vorn_hal_interrupt_init();
            }
            sim_cortex_raise_fault(c.fault, c.cfsr, c.address);
            vorn_delay_tick(1);
        }),
        testing::ExitedWithCode(2),
        log_exact_pattern(c.report)
    );
}

// Causes are listed from the highest status bit down to the lowest. The hint after the address
// depends on the fault: a memory fault at 0x10 counts as a NULL dereference and one at 0x20001000
// as a possible stack overflow, while a bus fault gets the NULL hint at 0 but none at 4. Without
// the init, a memory fault arrives as a HardFault and prints no cause list.
INSTANTIATE_TEST_SUITE_P(
    Faults,
    FaultReportDeathTest,
    testing::Values(
        FaultCase{
            "MemNullPointer",
            SimCortexFaultMemManage,
            VORN_HAL_CFSR_DACCVIOL | VORN_HAL_CFSR_MMARVALID,
            0x10,
            true,
            "\r\n\033[0;31mMem fault:\r\n - data access violation\r\n -- at 0x00000010\r\n"
            " -- NULL pointer dereference\033[0m\r\n\r\n\033[0;31m[CRASH][ISR MemMgmt] MemManage"},
        FaultCase{
            "MemStackGuard",
            SimCortexFaultMemManage,
            VORN_HAL_CFSR_DACCVIOL | VORN_HAL_CFSR_MMARVALID,
            0x20001000,
            true,
            " -- at 0x20001000\r\n -- MPU fault, possibly stack overflow\033[0m\r\n"},
        FaultCase{
            "MemEveryBitInOrderNoAddress",
            SimCortexFaultMemManage,
            VORN_HAL_CFSR_IACCVIOL | VORN_HAL_CFSR_DACCVIOL | VORN_HAL_CFSR_MUNSTKERR | VORN_HAL_CFSR_MSTKERR |
                VORN_HAL_CFSR_MLSPERR,
            0x10,
            true,
            "Mem fault:\r\n - lazy stacking for exception entry\r\n - stacking for exception entry\r\n"
            " - unstacking for exception return\r\n - data access violation\r\n"
            " - instruction access violation\r\n\033[0m\r\n"},
        FaultCase{
            "BusNearNullIsNotNull",
            SimCortexFaultBus,
            VORN_HAL_CFSR_PRECISERR | VORN_HAL_CFSR_BFARVALID,
            0x4,
            true,
            "\r\n\033[0;31mBus fault:\r\n - precise data access\r\n -- at 0x00000004\r\n\033[0m\r\n"
            "\r\n\033[0;31m[CRASH][ISR BusFault] BusFault"},
        FaultCase{
            "BusAtNull",
            SimCortexFaultBus,
            VORN_HAL_CFSR_PRECISERR | VORN_HAL_CFSR_BFARVALID,
            0,
            true,
            " -- at 0x00000000\r\n -- NULL pointer dereference\033[0m\r\n"},
        FaultCase{
            "BusEveryBitInOrder",
            SimCortexFaultBus,
            VORN_HAL_CFSR_IBUSERR | VORN_HAL_CFSR_PRECISERR | VORN_HAL_CFSR_IMPRECISERR | VORN_HAL_CFSR_UNSTKERR |
                VORN_HAL_CFSR_STKERR | VORN_HAL_CFSR_LSPERR,
            0,
            true,
            "Bus fault:\r\n - lazy stacking for exception entry\r\n - stacking for exception entry\r\n"
            " - unstacking for exception return\r\n - imprecise data access\r\n - precise data access\r\n"
            " - instruction\r\n\033[0m\r\n"},
        FaultCase{
            "UsageEveryBitInOrder",
            SimCortexFaultUsage,
            VORN_HAL_CFSR_UNDEFINSTR | VORN_HAL_CFSR_INVSTATE | VORN_HAL_CFSR_INVPC | VORN_HAL_CFSR_NOCP |
                VORN_HAL_CFSR_STKOF | VORN_HAL_CFSR_UNALIGNED | VORN_HAL_CFSR_DIVBYZERO,
            0,
            true,
            "\r\n\033[0;31mUsage fault\r\n - division by zero\r\n - unaligned access\r\n - stack overflow\r\n"
            " - no coprocessor\r\n - invalid PC\r\n - invalid state\r\n - undefined instruction\r\n\033[0m"
            "\r\n\033[0;31m[CRASH][ISR UsageFault] UsageFault"},
        FaultCase{
            "BeforeInitEscalatesToHardFault",
            SimCortexFaultMemManage,
            VORN_HAL_CFSR_DACCVIOL,
            0,
            false,
            "\r\n\033[0;31m[CRASH][ISR HardFault] HardFault"},
        FaultCase{"Hard", SimCortexFaultHard, 0, 0, true, "\r\n\033[0;31m[CRASH][ISR HardFault] HardFault"}
    ),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); }
);

TEST(FaultReportDeathTest, FpuExceptionCrashes) {
    EXPECT_EXIT(
        board_run([] {
            log_to_stderr_visible();
            // Needed for the crash: the init is what enables the FPU interrupt through which this
            // exception arrives.
            vorn_hal_interrupt_init();
            sim_cortex_raise_fpu_exception();
            vorn_delay_tick(1);
        }),
        testing::ExitedWithCode(2),
        log_exact_pattern("\r\n\033[0;31m[CRASH][ISR FPU] FpuFault")
    );
}

// ---- Clock security ----

// Interrupt handlers print on the raw output, in the form of a log line, and
// reset (status 0: not a crash).
TEST(ClockSecurityDeathTest, FailedCrystalResetsTheSystem) {
    EXPECT_EXIT(
        board_run([] {
            log_to_stderr_visible();
            vorn_hal_interrupt_init();
            // Moves the clock on, so that the 5 at the start of the expected line proves that the
            // handler prints the current tick. The second half fails the crystal without waiting
            // and expects 0.
            vorn_delay_tick(5);
            sim_clock_fail_hse();
            vorn_delay_tick(1);
        }),
        testing::ExitedWithCode(0),
        log_exact_pattern("5 \033[0;31m[E][VornHalInterrupt] \033[0mHSE CSS fired: resetting system\r\n")
    );
    EXPECT_EXIT(
        board_run([] {
            log_to_stderr_visible();
            vorn_hal_interrupt_init();
            // False means that the crystal stays dead, which leads to the reset; with true it runs
            // again and the system carries on.
            sim_clock_fail_lse(false);
            vorn_delay_tick(1);
        }),
        testing::ExitedWithCode(0),
        log_exact_pattern("0 \033[0;31m[E][VornHalInterrupt] \033[0mLSE CSS fired: resetting system\r\n")
    );
}

TEST(ClockSecurity, LowSpeedCrystalThatRunsAgainKeepsGoing) {
    LogCapture log;
    board_run([&] {
        log.attach();
        vorn_hal_interrupt_init();
        sim_clock_fail_lse(true);
        vorn_delay_tick(1);
        log.detach();
        // The detector must be on again after the handler has run, or a second failure would go
        // unnoticed.
        EXPECT_TRUE(sim_clock_lse_css_is_on());
    });
    EXPECT_NE(
        log.text().find("0 \033[0;31m[E][VornHalInterrupt] \033[0mLSE CSS fired: but LSE is alive\r\n"),
        std::string::npos
    ) << log_visible(log.text());
}

// The tamper interrupt is enabled by the init: an event before it waits.
TEST(ClockSecurity, TamperWaitsForTheInit) {
    LogCapture log;
    board_run([&] {
        log.attach();
        sim_clock_fail_lse(true);
        vorn_delay_tick(1);
        // A tick has passed since the failure, so silence here means that the event is held back
        // by the disabled interrupt and not merely late.
        EXPECT_EQ(log.text(), "");
        // The init must enable the tamper interrupt without clearing what is pending. This is the
        // reverse of vorn_hal_interrupt_set_isr, which drops a stale request.
        vorn_hal_interrupt_init();
        vorn_delay_tick(1);
        log.detach();
    });
    EXPECT_NE(log.text().find("LSE CSS fired: but LSE is alive"), std::string::npos) << log_visible(log.text());
}

} // namespace
