/*
 * Models the random number peripheral as a repeatable generator: the same seed gives the same
 * sequence of words. The port functions act as its clock, enable, status and data registers, while
 * the sim functions set the seed, inject errors and count the words produced. One lock guards all
 * of the state.
 */
#include <mutex>

#include "sim_random.h"
#include "vorn_hal_random_i.h"

namespace {

struct SimRandom {
    // Kept beside `state`, which moves on with each word, so that power-on can start the sequence
    // over.
    uint64_t seed = SIM_RANDOM_DEFAULT_SEED;
    uint64_t state = SIM_RANDOM_DEFAULT_SEED;
    uint32_t produced = 0;
    bool enabled = false;
    bool clock_selected = false;
    uint32_t errors = 0; /* VORN_HAL_RANDOM_STATUS_*_ERROR */
};

std::mutex sim_random_lock;
SimRandom sim_random;

/* A 64-bit mix of a counter: every value from the seed alone. */
uint32_t sim_random_next_locked(void) {
    // The caller holds the lock. The step is odd and the sum wraps at 64 bits, so the counter
    // takes every 64-bit value before it repeats.
    uint64_t z = (sim_random.state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    sim_random.produced++;
    // Returns bits 16 to 47 of the mixed value.
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
}

} // namespace

void sim_random_set_seed(uint64_t seed) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    sim_random.seed = seed;
    sim_random.state = seed;
    sim_random.produced = 0;
}

void sim_random_inject_error(SimRandomError error) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    // Errors add up and stay until their own clear function or a power-on.
    sim_random.errors |=
        error == SimRandomErrorClock ? VORN_HAL_RANDOM_STATUS_CLOCK_ERROR : VORN_HAL_RANDOM_STATUS_SEED_ERROR;
}

uint32_t sim_random_get_produced(void) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    return sim_random.produced;
}

void sim_random_power_on(void) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    uint64_t seed = sim_random.seed;
    sim_random = SimRandom{};
    sim_random.seed = seed;
    sim_random.state = seed;
}

void vorn_hal_random_port_select_clock(void) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    sim_random.clock_selected = true;
}

void vorn_hal_random_port_set_enabled(bool on) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    sim_random.enabled = on;
}

uint32_t vorn_hal_random_port_get_status(void) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    uint32_t status = sim_random.errors;
    // Ready needs both the clock and the enable; an injected error does not take it away.
    if(sim_random.enabled && sim_random.clock_selected) {
        status |= VORN_HAL_RANDOM_STATUS_READY;
    }
    return status;
}

void vorn_hal_random_port_clear_clock_error(void) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    sim_random.errors &= ~VORN_HAL_RANDOM_STATUS_CLOCK_ERROR;
}

void vorn_hal_random_port_clear_seed_error(void) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    sim_random.errors &= ~VORN_HAL_RANDOM_STATUS_SEED_ERROR;
}

uint32_t vorn_hal_random_port_read_data(void) {
    std::lock_guard<std::mutex> guard(sim_random_lock);
    // A read while disabled gives 0 and uses up no word of the sequence.
    if(!sim_random.enabled) {
        return 0;
    }
    return sim_random_next_locked();
}
