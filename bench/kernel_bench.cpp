// Kernel on the host port, virtual clock: how much simulated time passes per
// second of wall time. The baseline is the real clock, one tick per
// millisecond; "x_real_time" is the ratio against it.
#include <benchmark/benchmark.h>

#include <chrono>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>

namespace {

struct Run {
    KernelTask tcb[2];
    uint32_t stack[2][256];
    KernelQueue ping;
    KernelQueue pong;
    uint8_t ping_storage[4];
    uint8_t pong_storage[4];
    uint32_t rounds;
};

Run run;

// One message each way per round, then a one-tick sleep.
void pinger(void*) {
    for(uint32_t i = 0; i < run.rounds; i++) {
        uint8_t byte = static_cast<uint8_t>(i);
        kernel_queue_send(&run.ping, &byte, KERNEL_WAIT_FOREVER);
        kernel_queue_receive(&run.pong, &byte, KERNEL_WAIT_FOREVER);
        kernel_task_delay(1);
    }
    kernel_host_stop();
}

void ponger(void*) {
    for(;;) {
        uint8_t byte = 0;
        kernel_queue_receive(&run.ping, &byte, KERNEL_WAIT_FOREVER);
        kernel_queue_send(&run.pong, &byte, KERNEL_WAIT_FOREVER);
    }
}

void sleeper(void*) {
    kernel_task_delay(run.rounds);
    kernel_host_stop();
}

// Runs one simulation and returns the simulated ticks it covered.
uint64_t simulate(bool ping_pong, uint32_t rounds) {
    kernel_host_set_clock(KernelHostClockVirtual);
    kernel_init();
    run.rounds = rounds;
    if(ping_pong) {
        kernel_queue_create_static(&run.ping, 4, 1, run.ping_storage);
        kernel_queue_create_static(&run.pong, 4, 1, run.pong_storage);
        kernel_task_create_static(pinger, "ping", 256, nullptr, 3, run.stack[0], &run.tcb[0]);
        kernel_task_create_static(ponger, "pong", 256, nullptr, 4, run.stack[1], &run.tcb[1]);
    } else {
        kernel_task_create_static(sleeper, "sleep", 256, nullptr, 3, run.stack[0], &run.tcb[0]);
    }
    kernel_scheduler_start();
    return kernel_tick_get_from_isr();
}

void report(benchmark::State& state, uint64_t ticks, double seconds) {
    double ticks_per_second = static_cast<double>(ticks) / seconds;
    state.counters["sim_ticks_per_wall_s"] = ticks_per_second;
    state.counters["x_real_time"] = ticks_per_second / KERNEL_TICK_RATE_HZ;
}

template <bool PingPong> void BM_Simulate(benchmark::State& state) {
    uint64_t ticks = 0;
    double seconds = 0;
    for(auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ticks += simulate(PingPong, static_cast<uint32_t>(state.range(0)));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, ticks, seconds);
}

} // namespace

BENCHMARK(BM_Simulate<true>)->Name("queue_ping_pong_one_round_per_tick")->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simulate<false>)->Name("sleep_30000_ticks")->Arg(30000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
