/* A simulated battery charger with its battery, at 7-bit address 0x6B of an
 * I2C bus model (sim/i2c_bus.h), with its open-drain interrupt output on a
 * wire (sim/gpio_wires.h).
 *
 * Registers: the ones a driver of this board touches, with the chip's reset
 * values (a one-cell battery): limits 0x00..0x18, status 0x1B..0x1F, faults
 * 0x20..0x21, flags 0x22..0x27 (cleared when read), masks 0x28..0x2D, ADC
 * control 0x2E..0x30, ADC results 0x31..0x46 (16-bit, most significant byte
 * first) and part information 0x48 (part number in bits 5..3, revision 1).
 * Reads and writes go on from the register a write started with, one
 * register per byte; writes to read-only registers are acknowledged and
 * dropped. The register-reset bit (0x09 bit 6) brings every register back to
 * its reset value; the watchdog (0x10 bits 2..0, restarted by a write of bit
 * 3, which reads 0) expires into WD_STAT and its flag and takes the charge
 * and input limits back to their reset values.
 *
 * Battery and charging: an open-circuit voltage curve over the state of
 * charge (about 2.9 V empty, 3.8 V at 60 %, 4.2 V full), an internal
 * resistance and a system load drawn from the battery while the input is
 * off. With VBUS present, the input not in high impedance (0x0F bit 2),
 * charging enabled (0x0F bit 5) and a battery, it charges: trickle below
 * 2.2 V, pre-charge (0x08's current) below 0x08's fraction of the charge
 * voltage limit, then fast charge with the smaller of the charge-current
 * limit (0x03) and what the input current limit (0x06) gives at the battery
 * (limit x VBUS / VBAT x efficiency, less the system load; below zero the
 * battery helps out), taper once the voltage limit (0x01) holds the current
 * lower, termination when the taper current reaches 0x09's termination
 * current (with 0x0F bit 1), and charging again once the battery falls by
 * 0x0A's recharge threshold. It does not charge while the thermistor reads
 * cold (71.1 % and above) or hot (37.7 % and below); cool (68.4 %) and warm
 * (48.2 %) only show in the status. There is no top-off timer and no safety
 * timer.
 *
 * Time: the battery follows the kernel host port's simulated time, worked
 * out whenever the model is addressed or changed (no periodic event), in
 * steps of at most a second. Status, ADC results (in continuous mode, or
 * once in one-shot mode) and flags are brought up to date then: a status
 * field that changed sets its flag, and a newly set flag that is not masked
 * pulls the interrupt wire low for 256 us (the pull-up of the board holds it
 * high otherwise). A change of VBUS or of the battery is seen at once.
 *
 * Power switch (0x11 bits 2..1 non-zero): acted on at the end of the write,
 * or 10 s later when bit 0 (no delay) is clear, by calling the switch hook
 * with the mode; the bits then read 0 again.
 *
 * Calls come from the simulated processor (a task or an interrupt), from the
 * model's own events, or from any thread while the scheduler is stopped. */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <sim/i2c_bus.h>

#define BQ25798_MODEL_ADDRESS 0x6Bu
#define BQ25798_MODEL_INT_PULSE_NS 256000u

struct Bq25798ModelOptions {
    bool chip_present = true; /* false: no acknowledge at all */
    uint8_t part_number = 3;  /* bits 5..3 of 0x48 */
    bool battery_present = true;
    double state_of_charge = 0.6; /* 0..1 */
    uint32_t capacity_mah = 1000;
    uint32_t internal_resistance_mohm = 100;
    uint32_t system_load_ma = 150;
    bool vbus_present = true;
    uint32_t vbus_mv = 5000;
    double efficiency = 0.9;  /* of the converter, input to battery */
    double ts_percent = 56.0; /* the thermistor input */
    double die_temperature_c = 35.0;
};

/* Parses one KEY=VALUE setting into `options`: battery=absent|present,
 * battery-mv=N (the open-circuit voltage it starts at), soc=N (percent),
 * capacity-mah=N, resistance-mohm=N, load-ma=N, charger=present|absent|
 * other-part, vbus=0|1, vbus-mv=N. False with `error` set for anything
 * else. */
bool bq25798_model_options_parse(Bq25798ModelOptions* options, const char* setting, std::string* error);

/* The open-circuit voltage at a state of charge (0..1, clamped), and the
 * state of charge whose open-circuit voltage is `millivolts`. */
uint32_t bq25798_model_ocv_mv(double state_of_charge);
double bq25798_model_soc_for_ocv(uint32_t millivolts);

/* What the power switch asks for (0x11 bits 2..1). */
typedef enum {
    Bq25798ModelSwitchShutdown = 1,
    Bq25798ModelSwitchShip = 2,
    Bq25798ModelSwitchSystemReset = 3,
} Bq25798ModelSwitch;

typedef void (*Bq25798ModelSwitchHook)(void* context, Bq25798ModelSwitch mode);

/* One write transaction: its first register and the bytes written. */
struct Bq25798ModelWrite {
    uint8_t reg = 0;
    std::vector<uint8_t> data;
    uint64_t time_ns = 0;
};

struct Bq25798ModelSwitchRequest {
    Bq25798ModelSwitch mode = Bq25798ModelSwitchShutdown;
    bool delayed = false; /* bit 0 was clear: acted on 10 s later */
    uint64_t time_ns = 0; /* the end of the write */
};

struct Bq25798ModelRecord {
    std::vector<Bq25798ModelWrite> writes;
    std::vector<Bq25798ModelSwitchRequest> switch_requests;
    uint32_t input_current_limit_ma = 0;  /* as 0x06 holds it */
    uint32_t charge_current_limit_ma = 0; /* as 0x03 holds it */
    uint32_t charge_voltage_limit_mv = 0; /* as 0x01 holds it */
    uint32_t int_pulses = 0;
};

/* The battery and the charge cycle now. */
struct Bq25798ModelBattery {
    bool present = false;
    double state_of_charge = 0;
    uint32_t ocv_mv = 0;
    uint32_t voltage_mv = 0; /* at the terminals */
    int32_t current_ma = 0;  /* positive while charging */
    uint8_t charge_stat = 0; /* as 0x1C bits 7..5 */
};

typedef struct Bq25798Model Bq25798Model;

/* Attaches to `bus` at BQ25798_MODEL_ADDRESS and pulls the interrupt wire
 * (port, pin in gpio_wires numbering) up; every register at its reset
 * value, no flag set. */
Bq25798Model* bq25798_model_alloc(I2cBus* bus, uint8_t int_port, uint8_t int_pin, const Bq25798ModelOptions& options);
/* Detaches and lets the wire go; `model` may be NULL. */
void bq25798_model_free(Bq25798Model* model);

/* Called with each switch request when it is acted on (NULL: nothing). */
void bq25798_model_set_switch_hook(Bq25798Model* model, Bq25798ModelSwitchHook hook, void* context);

/* The USB input. */
void bq25798_model_set_vbus(Bq25798Model* model, bool present, uint32_t millivolts);
void bq25798_model_set_battery_present(Bq25798Model* model, bool present);
void bq25798_model_set_state_of_charge(Bq25798Model* model, double state_of_charge);
void bq25798_model_set_system_load(Bq25798Model* model, uint32_t milliamps);
/* Whether it answers on the bus, and its part number. */
void bq25798_model_set_chip_present(Bq25798Model* model, bool present);
void bq25798_model_set_part_number(Bq25798Model* model, uint8_t part_number);
/* The thermistor input (percent) and the die temperature (degrees). */
void bq25798_model_set_temperatures(Bq25798Model* model, double ts_percent, double die_temperature_c);
/* The fault status registers 0x20 and 0x21 (a changed bit sets its flag). */
void bq25798_model_set_faults(Bq25798Model* model, uint8_t fault_0, uint8_t fault_1);

/* A register as brought up to date now, without the effects of a read. */
uint8_t bq25798_model_peek(Bq25798Model* model, uint8_t reg);
Bq25798ModelBattery bq25798_model_get_battery(Bq25798Model* model);
/* A copy of the record so far. */
Bq25798ModelRecord bq25798_model_get_record(Bq25798Model* model);
