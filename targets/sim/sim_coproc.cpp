/*
 * Puts one co-processor on USART2, either the in-process model or a shell command on a
 * pseudo-terminal. Both attach functions detach first, so at most one of the two pointers is set.
 * The model is handed the line and pins directly, while the command is driven by a watch on the
 * reset wire.
 */
#include "sim_coproc.h"

#include <string>

#include <sim/gpio_wires.h>
#include <vorn_hal_resources.h>

#include "sim_gpio.h"
#include "sim_pty_bridge.h"
#include "sim_serial.h"

namespace {

Siwx917Model* sim_coproc_model;

/* The external co-processor: the program runs from each release of reset
 * with the strap low to the next falling reset edge. */
struct SimCoprocExec {
    std::string command;
    SimPtyBridge* bridge;
};
SimCoprocExec* sim_coproc_exec;

void sim_coproc_on_reset_wire(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns) {
    (void)port;
    (void)pin;
    (void)time_ns;
    SimCoprocExec* exec = static_cast<SimCoprocExec*>(context);
    // The strap is read only when reset goes high, so moving it later neither starts nor stops the
    // program.
    if(!level) {
        sim_pty_bridge_stop(exec->bridge);
    } else if(!gpio_wire_get_level(sim_gpio_get_port(&gpio_917_swo), sim_gpio_get_pin(&gpio_917_swo))) {
        sim_pty_bridge_start(exec->bridge, exec->command.c_str());
    }
}

} // namespace

Siwx917Model* sim_coproc_attach_model(const Siwx917Options& options) {
    sim_coproc_detach();
    Siwx917Pins pins = {
        sim_gpio_get_port(&gpio_917_rst),
        sim_gpio_get_pin(&gpio_917_rst),
        sim_gpio_get_port(&gpio_917_swo),
        sim_gpio_get_pin(&gpio_917_swo),
    };
    sim_coproc_model = siwx917_model_alloc(sim_serial_get_line(VornHalSerialIdUsart2), pins, options);
    return sim_coproc_model;
}

void sim_coproc_attach_exec(const char* command) {
    sim_coproc_detach();
    // The command is copied into the string because each qualifying reset release reads it again,
    // after this call has returned.
    sim_coproc_exec = new SimCoprocExec{command, sim_pty_bridge_alloc(sim_serial_get_line(VornHalSerialIdUsart2))};
    gpio_wire_watch(
        sim_gpio_get_port(&gpio_917_rst), sim_gpio_get_pin(&gpio_917_rst), sim_coproc_on_reset_wire, sim_coproc_exec
    );
}

Siwx917Model* sim_coproc_get_model(void) {
    return sim_coproc_model;
}

void sim_coproc_detach(void) {
    siwx917_model_free(sim_coproc_model);
    sim_coproc_model = nullptr;
    if(sim_coproc_exec) {
        // The watch goes first, so no reset edge can reach the bridge or the context once they are
        // freed.
        gpio_wire_unwatch(
            sim_gpio_get_port(&gpio_917_rst), sim_gpio_get_pin(&gpio_917_rst), sim_coproc_on_reset_wire, sim_coproc_exec
        );
        sim_pty_bridge_free(sim_coproc_exec->bridge);
        delete sim_coproc_exec;
        sim_coproc_exec = nullptr;
    }
}

void sim_coproc_cut_power(void) {
    siwx917_model_cut_power(sim_coproc_model);
    // Cleared so that the detach below does not pass this pointer to siwx917_model_free.
    sim_coproc_model = nullptr;
    sim_coproc_detach();
}
