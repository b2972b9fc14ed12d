/*
 * Simulates the charger's registers and its battery, worked out on demand instead of by a periodic
 * tick. The start of a bus transfer and the setters built on change_model take the lock, let
 * advance carry battery and watchdog to the simulated time, and have refresh derive status, ADC
 * results and flags. Effects on the outside are only noted in an Actions value under the lock, and
 * perform carries them out once it is released. Kernel host events end an interrupt pulse and act
 * on a delayed power switch. Elapsed time has to be accounted for before a setting changes, or the
 * new setting would apply to the past.
 */
#include <sim/bq25798/bq25798_model.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include <kernel/kernel_host.h>
#include <sim/gpio_wires.h>
#include <sim/sim_options.h>

namespace {

/* Interrupt number of the model's own events (the simulator's range). */
constexpr int32_t kModelIrq = 212;
constexpr uint64_t kNsPerS = 1000000000u;
// Longest stretch of time for which integrate takes the battery current as constant.
constexpr uint64_t kStepNs = kNsPerS;
constexpr uint64_t kSwitchDelayNs = 10 * kNsPerS;
// One more than the highest register address, 0x48; it bounds the register array and the checks on
// the bus pointer.
constexpr size_t kRegisters = 0x49;

/* Registers by name. */
enum : uint8_t {
    kVsysMin = 0x00,
    kChargeVoltage = 0x01,
    kChargeCurrent = 0x03,
    kInputCurrent = 0x06,
    kPrecharge = 0x08,
    kTermination = 0x09,
    kRecharge = 0x0A,
    kControl0 = 0x0F,
    kControl1 = 0x10,
    kControl2 = 0x11,
    kControl5 = 0x14,
    kIcoLimit = 0x19,
    kStatus0 = 0x1B,
    kFault0 = 0x20,
    kFlag0 = 0x22,
    kFaultFlag1 = 0x27,
    kMask0 = 0x28,
    kAdcControl = 0x2E,
    kIbusAdc = 0x31,
    kIbatAdc = 0x33,
    kVbusAdc = 0x35,
    kVac1Adc = 0x37,
    kVbatAdc = 0x3B,
    kVsysAdc = 0x3D,
    kTsAdc = 0x3F,
    kTdieAdc = 0x41,
    kPartInformation = 0x48,
};

constexpr uint8_t kRegRst = 0x40;      /* termination control */
constexpr uint8_t kEnChg = 0x20;       /* control 0 */
constexpr uint8_t kEnHiz = 0x04;       /* control 0 */
constexpr uint8_t kEnTerm = 0x02;      /* control 0 */
constexpr uint8_t kWdRst = 0x08;       /* control 1 */
constexpr uint8_t kWatchdog = 0x07;    /* control 1 */
constexpr uint8_t kSdrvCtrl = 0x06;    /* control 2 */
constexpr uint8_t kSdrvNoDelay = 0x01; /* control 2 */
constexpr uint8_t kEnIbat = 0x20;      /* control 5 */
constexpr uint8_t kAdcEn = 0x80;       /* ADC control */
constexpr uint8_t kAdcOneShot = 0x40;  /* ADC control */
constexpr uint8_t kDeviceRevision = 1;

constexpr uint8_t kChargeNot = 0;
constexpr uint8_t kChargeTrickle = 1;
constexpr uint8_t kChargePre = 2;
constexpr uint8_t kChargeFast = 3;
constexpr uint8_t kChargeTaper = 4;
constexpr uint8_t kChargeTermination = 7;
constexpr uint8_t kVbusStatUnknownAdapter = 5;

constexpr double kTrickleBelowMv = 2200.0;
constexpr double kTrickleMa = 100.0;
constexpr double kTsPercentPerLsb = 0.0976563;
/* Thermistor zones, fixed (a higher reading is a colder battery). */
constexpr double kTsColdPercent = 71.1;
constexpr double kTsCoolPercent = 68.4;
constexpr double kTsWarmPercent = 48.2;
constexpr double kTsHotPercent = 37.7;
constexpr double kTdieDegreesPerLsb = 0.5;

/* Reset values of a one-cell set-up. */
constexpr uint8_t kResetValues[kRegisters] = {
    /* 0x00 */ 0x04, 0x01, 0xA4, 0x00, 0x64, 0x24, 0x01, 0x2C,
    /* 0x08 */ 0xC3, 0x05, 0x23, 0x00, 0xDC, 0x4B, 0x3D, 0xA2,
    /* 0x10 */ 0x85, 0x40, 0x00, 0x00, 0x16, 0xAA, 0xC0, 0x7A,
    /* 0x18 */ 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x20 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x28 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00,
    /* 0x30 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x38 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x40 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x48 */ 0x00,
};

// write_register drops writes to other addresses and reset_registers skips them too, so the part
// information and flags not yet read outlive a register reset.
bool is_writable(uint8_t reg) {
    return reg <= 0x18 || (reg >= kMask0 && reg <= 0x30) || reg == 0x47;
}

bool is_flag(uint8_t reg) {
    return reg >= kFlag0 && reg <= kFaultFlag1;
}

/* Open-circuit voltage over the state of charge. */
struct OcvPoint {
    double soc;
    double mv;
};
constexpr OcvPoint kOcv[] = {
    {0.00, 2900},
    {0.02, 3100},
    {0.05, 3350},
    {0.10, 3500},
    {0.20, 3620},
    {0.30, 3680},
    {0.40, 3720},
    {0.50, 3760},
    {0.60, 3800},
    {0.70, 3870},
    {0.80, 3950},
    {0.90, 4060},
    {1.00, 4200},
};

// Interpolates linearly between the two neighbouring points: 0.65 lies halfway between 3800 mV at
// 0.60 and 3870 mV at 0.70 and gives 3835 mV. The clamp keeps inputs outside 0..1 at the ends of
// the curve.
double ocv_of(double soc) {
    soc = std::clamp(soc, 0.0, 1.0);
    // Starts at 1 because each segment needs the point before it; a charge of 0 falls in the first
    // segment and gives exactly its lower end.
    for(size_t i = 1; i < std::size(kOcv); i++) {
        if(soc <= kOcv[i].soc) {
            const OcvPoint& a = kOcv[i - 1];
            const OcvPoint& b = kOcv[i];
            return a.mv + (b.mv - a.mv) * (soc - a.soc) / (b.soc - a.soc);
        }
    }
    return kOcv[std::size(kOcv) - 1].mv;
}

/* A status field that sets a flag when it changes (or only when it rises or
 * falls, for events). */
enum class Edge { Any, Rise, Fall };
// The masked values are compared as whole numbers, so a field of several bits works with Any: a
// charge status going from 3 to 4 changes 0x60 to 0x80 under mask 0xE0 and sets flag 0x80 in 0x23.
// The links with Rise or Fall have single-bit masks, where greater and smaller mean set and
// cleared.
struct FlagLink {
    uint8_t status_reg;
    uint8_t status_mask;
    uint8_t flag_reg;
    uint8_t flag_mask;
    Edge edge;
};
constexpr FlagLink kFlagLinks[] = {
    {0x1B, 0x01, 0x22, 0x01, Edge::Any},  /* VBUS present */
    {0x1B, 0x02, 0x22, 0x02, Edge::Any},  /* AC1 present */
    {0x1B, 0x04, 0x22, 0x04, Edge::Any},  /* AC2 present */
    {0x1B, 0x08, 0x22, 0x08, Edge::Any},  /* power good */
    {0x1B, 0x20, 0x22, 0x20, Edge::Rise}, /* watchdog expired */
    {0x1B, 0x40, 0x22, 0x40, Edge::Any},  /* VINDPM */
    {0x1B, 0x80, 0x22, 0x80, Edge::Any},  /* IINDPM */
    {0x1C, 0x01, 0x23, 0x01, Edge::Rise}, /* BC1.2 done */
    {0x1C, 0x1E, 0x23, 0x10, Edge::Any},  /* VBUS status */
    {0x1C, 0xE0, 0x23, 0x80, Edge::Any},  /* charge status */
    {0x1D, 0x01, 0x23, 0x02, Edge::Any},  /* battery present */
    {0x1D, 0x04, 0x23, 0x04, Edge::Any},  /* thermal regulation */
    {0x1D, 0xC0, 0x23, 0x40, Edge::Any},  /* ICO */
    {0x1D, 0x02, 0x24, 0x40, Edge::Fall}, /* D+/D- detection done */
    {0x1E, 0x02, 0x24, 0x02, Edge::Rise}, /* pre-charge timer */
    {0x1E, 0x04, 0x24, 0x04, Edge::Rise}, /* trickle timer */
    {0x1E, 0x08, 0x24, 0x08, Edge::Rise}, /* fast charge timer */
    {0x1E, 0x10, 0x24, 0x10, Edge::Any},  /* minimal system voltage regulation */
    {0x1E, 0x20, 0x24, 0x20, Edge::Rise}, /* ADC done */
    {0x1F, 0x01, 0x25, 0x01, Edge::Any},  /* thermistor hot */
    {0x1F, 0x02, 0x25, 0x02, Edge::Any},  /* warm */
    {0x1F, 0x04, 0x25, 0x04, Edge::Any},  /* cool */
    {0x1F, 0x08, 0x25, 0x08, Edge::Any},  /* cold */
    {0x1F, 0x10, 0x25, 0x10, Edge::Any},  /* battery too low for OTG */
};
constexpr size_t kStatusCount = 5;
constexpr size_t kFaultCount = 2;
constexpr size_t kFlagCount = 6;

/* What to do once the model's lock is let go. */
struct Actions {
    bool pulse = false;
    uint8_t switch_mode = 0;
};

} // namespace

// The lock guards the fields that change after allocation. The bus, port and pin are set once in
// bq25798_model_alloc and are read without it.
struct Bq25798Model {
    std::mutex lock;
    I2cBus* bus;
    uint8_t int_port;
    uint8_t int_pin;
    // Holds live state as well as the initial set-up: integrate moves state_of_charge, and the
    // setters overwrite the other inputs.
    Bq25798ModelOptions options;
    uint8_t regs[kRegisters];
    // Fault levels as set from outside; refresh copies them to 0x20 and 0x21, and they stay until
    // the next bq25798_model_set_faults.
    uint8_t faults[kFaultCount] = {};
    // Status and faults as of the last refresh, the baseline against which the next one looks for
    // edges.
    uint8_t last_status[kStatusCount] = {};
    uint8_t last_faults[kFaultCount] = {};

    /* The transfer in progress. */
    uint8_t pointer = 0;
    bool writing = false;
    bool pointer_set = false;
    Bq25798ModelWrite write;

    /* The battery's course. */
    uint64_t last_ns = 0;
    // Input to evaluate as well as its result: the termination state has to be remembered for the
    // recharge threshold to work.
    uint8_t charge_stat = kChargeNot;
    double current_ma = 0;
    double ocv_mv = 0;
    double vbat_mv = 0;
    bool iindpm = false;

    uint64_t watchdog_start_ns = 0;
    bool watchdog_expired = false;
    bool adc_one_shot = false;
    bool adc_done = false;

    bool pulsing = false;
    uint64_t pulse_event = 0;
    // True while switch_event is scheduled; cancelling and freeing rely on it to know whether the
    // event still exists.
    bool switch_pending = false;
    uint64_t switch_event = 0;
    uint8_t switch_mode = 0;
    Bq25798ModelSwitchHook hook = nullptr;
    void* hook_context = nullptr;

    Bq25798ModelRecord record;
};

namespace {

// Most significant byte first: 0x01 followed by 0xA4 reads as 0x01A4, or 420. The register must
// have a successor in the array.
uint16_t reg16(const Bq25798Model* m, uint8_t reg) {
    return static_cast<uint16_t>((m->regs[reg] << 8) | m->regs[reg + 1]);
}

void set_reg16(Bq25798Model* m, uint8_t reg, uint16_t value) {
    m->regs[reg] = static_cast<uint8_t>(value >> 8);
    m->regs[reg + 1] = static_cast<uint8_t>(value);
}

// Steps of 10 mV in the low 11 bits, so a raw 420 means 4200 mV.
double charge_voltage_mv(const Bq25798Model* m) {
    return (reg16(m, kChargeVoltage) & 0x7FFu) * 10.0;
}
double charge_current_ma(const Bq25798Model* m) {
    return (reg16(m, kChargeCurrent) & 0x1FFu) * 10.0;
}
/* The chip keeps at least 100 mA. */
double input_current_ma(const Bq25798Model* m) {
    return std::max(100.0, (reg16(m, kInputCurrent) & 0x1FFu) * 10.0);
}
// Steps of 250 mV on top of 2500 mV: a raw 4 means 3500 mV.
double vsys_min_mv(const Bq25798Model* m) {
    return 2500.0 + (m->regs[kVsysMin] & 0x3Fu) * 250.0;
}

/* Status 0x1F's thermistor bits: hot 0, warm 1, cool 2, cold 3. */
uint8_t ts_zone(const Bq25798Model* m) {
    double ts = m->options.ts_percent;
    // The order of the tests matters, because a cold reading also passes the test for cool and a
    // hot one the test for warm. A reading of 70 % gives cool (0x04), 35 % gives hot (0x01), and
    // 56 % sets no bit.
    return ts >= kTsColdPercent   ? 0x08
           : ts >= kTsCoolPercent ? 0x04
           : ts <= kTsHotPercent  ? 0x01
           : ts <= kTsWarmPercent ? 0x02
                                  : 0x00;
}

bool input_on(const Bq25798Model* m) {
    return m->options.vbus_present && (m->regs[kControl0] & kEnHiz) == 0;
}

uint64_t watchdog_period_ns(const Bq25798Model* m) {
    // Code 5 selects 40000 ms, which becomes 40 s in nanoseconds; code 0 gives a period of 0,
    // which advance takes as switched off. The 64-bit element type keeps the product from
    // overflowing.
    static constexpr uint64_t kPeriodsMs[] = {0, 500, 1000, 2000, 20000, 40000, 80000, 160000};
    return kPeriodsMs[m->regs[kControl1] & kWatchdog] * 1000000u;
}

void kick_watchdog(Bq25798Model* m) {
    // Counts from the time the model has been brought up to, so callers need a current last_ns.
    m->watchdog_start_ns = m->last_ns;
    m->watchdog_expired = false;
}

/* The charge cycle for the present state: phase, battery current and
 * voltages. */
void evaluate(Bq25798Model* m) {
    const Bq25798ModelOptions& o = m->options;
    double ocv = ocv_of(o.state_of_charge);
    double current = 0;
    m->iindpm = false;
    if(!o.battery_present) {
        m->charge_stat = kChargeNot;
    } else if(!input_on(m)) {
        m->charge_stat = kChargeNot;
        // Without the input the battery carries the system load, so the current is negative and
        // the terminal voltage drops below the open-circuit voltage.
        current = -static_cast<double>(o.system_load_ma);
    } else if((m->regs[kControl0] & kEnChg) == 0 || (ts_zone(m) & 0x09) != 0) {
        /* Disabled, or the battery too cold or too hot. */
        m->charge_stat = kChargeNot;
    } else {
        double vreg = charge_voltage_mv(m);
        double ichg = charge_current_ma(m);
        // Input power turned into battery current, less the load. With 500 mA at 5000 mV,
        // efficiency 0.9, a battery at 3800 mV and a load of 150 mA it is about 592 - 150 = 442
        // mA. The result may be negative, and then the battery helps to feed the load.
        double available = input_current_ma(m) * o.vbus_mv * o.efficiency / std::max(ocv, 1.0) - o.system_load_ma;
        static constexpr double kLowFraction[] = {0.15, 0.622, 0.667, 0.714};
        // The top two bits choose the fraction: with code 3 and a 4200 mV limit, pre-charge ends
        // at about 2999 mV.
        double low_mv = kLowFraction[m->regs[kPrecharge] >> 6] * vreg;
        // A raw 3 means 200 mV below the limit, so a 4200 mV battery is charged again once it is
        // under 4000 mV.
        double recharge_mv = vreg - ((m->regs[kRecharge] & 0x0Fu) * 50.0 + 50.0);
        // Keeps a finished charge finished until the battery has dropped below the threshold.
        // Without this test the phase would be chosen afresh at each call and could swing between
        // termination and charging.
        if(m->charge_stat == kChargeTermination && ocv >= recharge_mv) {
            current = 0;
        } else if(ocv < kTrickleBelowMv) {
            m->charge_stat = kChargeTrickle;
            current = std::min(kTrickleMa, available);
        } else if(ocv < low_mv) {
            m->charge_stat = kChargePre;
            current = std::min((m->regs[kPrecharge] & 0x3Fu) * 40.0, available);
        } else {
            double constant_current = std::min(ichg, available);
            // The current at which the drop over the internal resistance just brings the terminals
            // to the voltage limit: 4200 mV against 4150 mV over 100 mOhm allows 500 mA. The lower
            // bound of 1 avoids a division by zero.
            double constant_voltage = (vreg - ocv) * 1000.0 / std::max<uint32_t>(o.internal_resistance_mohm, 1);
            double termination_ma = (m->regs[kTermination] & 0x1Fu) * 40.0;
            // The smaller of the two limits decides. As the open-circuit voltage rises, the
            // constant-voltage current shrinks, so fast charge turns into taper and, at 200 mA for
            // a raw termination value of 5, into termination if that is enabled.
            if(constant_voltage >= constant_current) {
                m->charge_stat = kChargeFast;
                current = constant_current;
                // The input limit counts as active when it, and not the charge-current setting,
                // holds the fast-charge current down.
                m->iindpm = available < ichg;
            } else if((m->regs[kControl0] & kEnTerm) != 0 && constant_voltage <= termination_ma) {
                m->charge_stat = kChargeTermination;
                current = 0;
            } else {
                m->charge_stat = kChargeTaper;
                current = constant_voltage;
            }
        }
    }
    m->current_ma = current;
    m->ocv_mv = ocv;
    // The current's sign carries the drop: 500 mA into 100 mOhm adds 50 mV, and a 150 mA load
    // takes off 15 mV.
    m->vbat_mv = o.battery_present ? ocv + current * o.internal_resistance_mohm / 1000.0 : 0.0;
}

void integrate(Bq25798Model* m, uint64_t until_ns) {
    while(m->last_ns < until_ns) {
        uint64_t dt = std::min(kStepNs, until_ns - m->last_ns);
        // Run anew for each step, since the charge just added can move the battery into another
        // phase.
        evaluate(m);
        if(m->options.battery_present) {
            // Milliamps times hours over the capacity: 1000 mA for one second into 1000 mAh adds
            // 1/3600, about 0.00028, to the state of charge.
            double hours = static_cast<double>(dt) / kNsPerS / 3600.0;
            double soc =
                m->options.state_of_charge + m->current_ma * hours / std::max<uint32_t>(m->options.capacity_mah, 1);
            m->options.state_of_charge = std::clamp(soc, 0.0, 1.0);
        }
        m->last_ns += dt;
    }
}

/* The watchdog takes the charge parameters back to their reset values. */
void expire_watchdog(Bq25798Model* m) {
    m->watchdog_expired = true;
    // Each of these limits takes two registers, so both bytes are restored.
    for(uint8_t reg : {kChargeVoltage, kChargeCurrent, kInputCurrent}) {
        m->regs[reg] = kResetValues[reg];
        m->regs[reg + 1] = kResetValues[reg + 1];
    }
    // Ends high impedance too, so a present VBUS counts as an input again.
    m->regs[kControl0] &= static_cast<uint8_t>(~kEnHiz);
}

/* Brings the battery and the watchdog up to `now`. */
void advance(Bq25798Model* m, uint64_t now) {
    if(now < m->last_ns) {
        /* The simulation started again. */
        m->last_ns = now;
        // The watchdog moves along with the clock, or its deadline would stay at a time from the
        // earlier run.
        m->watchdog_start_ns = now;
        return;
    }
    uint64_t period = watchdog_period_ns(m);
    if(period != 0 && !m->watchdog_expired && m->watchdog_start_ns + period <= now) {
        // Splits the interval at the expiry so that each part uses the limits in force. With a 40
        // s period started at 0 and a call at 60 s, the first 40 s run with the written limits and
        // the last 20 s with the reset values.
        integrate(m, m->watchdog_start_ns + period);
        expire_watchdog(m);
    }
    integrate(m, now);
}

void fill_adc(Bq25798Model* m) {
    const Bq25798ModelOptions& o = m->options;
    bool input = input_on(m);
    double vbat = m->vbat_mv;
    // With the input on, the system rail is held at least at its configured minimum; otherwise it
    // is simply the battery voltage.
    double vsys = input ? std::max(vsys_min_mv(m), vbat) : vbat;
    double ibus = 0;
    if(input) {
        // What load and charging draw, in microwatts. With 150 mA of load and 500 mA of charge,
        // both at 4000 mV, it is 2600000, which at 5000 mV and efficiency 0.9 takes about 578 mA
        // from the input, capped by the input limit.
        double power = o.system_load_ma * vsys + std::max(m->current_ma, 0.0) * vbat;
        ibus = std::min(input_current_ma(m), power / (std::max<uint32_t>(o.vbus_mv, 1) * o.efficiency));
    }
    double ibat = m->current_ma;
    // Discharge current is reported only when its enable bit is set; charge current is reported
    // regardless.
    if(ibat < 0 && (m->regs[kControl5] & kEnIbat) == 0) {
        ibat = 0;
    }
    uint32_t vbus = o.vbus_present ? o.vbus_mv : 0;
    set_reg16(m, kIbusAdc, static_cast<uint16_t>(std::lround(ibus)));
    // Goes through int16_t so that a negative current is stored in two's complement: -150 mA
    // becomes 0xFF6A.
    set_reg16(m, kIbatAdc, static_cast<uint16_t>(static_cast<int16_t>(std::lround(ibat))));
    set_reg16(m, kVbusAdc, static_cast<uint16_t>(vbus));
    set_reg16(m, kVac1Adc, static_cast<uint16_t>(vbus));
    set_reg16(m, kVbatAdc, static_cast<uint16_t>(std::lround(vbat)));
    set_reg16(m, kVsysAdc, static_cast<uint16_t>(std::lround(vsys)));
    // A reading of 56 % is stored as 573.
    set_reg16(m, kTsAdc, static_cast<uint16_t>(std::lround(o.ts_percent / kTsPercentPerLsb)));
    set_reg16(
        m, kTdieAdc, static_cast<uint16_t>(static_cast<int16_t>(std::lround(o.die_temperature_c / kTdieDegreesPerLsb)))
    );
}

/* Status, ADC results and flags for the present state; an unmasked flag
 * that was set asks for a pulse. */
void refresh(Bq25798Model* m, Actions* actions) {
    // Needed even right after integrate, because a setting or register may have changed since its
    // last step.
    evaluate(m);
    const Bq25798ModelOptions& o = m->options;
    bool input = input_on(m);
    if((m->regs[kAdcControl] & kAdcEn) != 0) {
        fill_adc(m);
        if(m->adc_one_shot) {
            // A one-shot conversion is over at once: the results are in, the done bit is set and
            // the enable bit clears itself. The results then stay as they are until the ADC is
            // enabled again.
            m->adc_one_shot = false;
            m->adc_done = true;
            m->regs[kAdcControl] &= static_cast<uint8_t>(~kAdcEn);
        }
    }
    // The ICO result simply mirrors the input current limit, both bytes of it.
    m->regs[kIcoLimit] = m->regs[kInputCurrent];
    m->regs[kIcoLimit + 1] = m->regs[kInputCurrent + 1];

    uint8_t status[kStatusCount] = {};
    status[0] = static_cast<uint8_t>(
        (o.vbus_present ? 0x0B : 0x00) | (m->watchdog_expired ? 0x20 : 0x00) | (m->iindpm ? 0x80 : 0x00)
    );
    // With VBUS present and fast charge this is 0x01 | 5 << 1 | 3 << 5 = 0x6B.
    status[1] =
        static_cast<uint8_t>((o.vbus_present ? 0x01 | (kVbusStatUnknownAdapter << 1) : 0x00) | (m->charge_stat << 5));
    status[2] = o.battery_present ? 0x01 : 0x00;
    status[4] = ts_zone(m);
    status[3] = static_cast<uint8_t>(
        (input && o.battery_present && m->vbat_mv < vsys_min_mv(m) ? 0x10 : 0x00) | (m->adc_done ? 0x20 : 0x00)
    );
    memcpy(&m->regs[kStatus0], status, kStatusCount);
    memcpy(&m->regs[kFault0], m->faults, kFaultCount);

    uint8_t raised[kFlagCount] = {};
    for(const FlagLink& link : kFlagLinks) {
        uint8_t before = m->last_status[link.status_reg - kStatus0] & link.status_mask;
        uint8_t after = status[link.status_reg - kStatus0] & link.status_mask;
        bool fire = link.edge == Edge::Any    ? before != after
                    : link.edge == Edge::Rise ? after > before
                                              : after < before;
        if(fire) {
            raised[link.flag_reg - kFlag0] |= link.flag_mask;
        }
    }
    for(size_t i = 0; i < kFaultCount; i++) {
        // The last two flag registers belong to the faults. Only bits that were clear before
        // count, so a fault that persists or goes away raises nothing.
        raised[4 + i] = static_cast<uint8_t>(m->faults[i] & ~m->last_faults[i]);
    }
    for(size_t i = 0; i < kFlagCount; i++) {
        // Flags gather here until they are read. A mask bit keeps a flag from asking for a pulse
        // but does not keep it from being set.
        m->regs[kFlag0 + i] |= raised[i];
        if((raised[i] & ~m->regs[kMask0 + i]) != 0) {
            actions->pulse = true;
        }
    }
    // Without the new baseline, the next refresh would report the same change again.
    memcpy(m->last_status, status, kStatusCount);
    memcpy(m->last_faults, m->faults, kFaultCount);
}

void reset_registers(Bq25798Model* m) {
    for(size_t reg = 0; reg < kRegisters; reg++) {
        if(is_writable(static_cast<uint8_t>(reg))) {
            m->regs[reg] = kResetValues[reg];
        }
    }
    kick_watchdog(m);
    m->adc_one_shot = false;
    m->adc_done = false;
}

void write_register(Bq25798Model* m, uint8_t reg, uint8_t value) {
    if(reg >= kRegisters || !is_writable(reg)) {
        return;
    }
    switch(reg) {
    case kTermination:
        if(value & kRegRst) {
            // The whole write ends here: the other bits of this byte are dropped in favour of the
            // reset values.
            reset_registers(m);
            return;
        }
        break;
    case kControl1:
        /* A reset request, or a new period, restarts the timer. */
        if((value & kWdRst) != 0 || (value & kWatchdog) != (m->regs[reg] & kWatchdog)) {
            kick_watchdog(m);
        }
        // The restart bit is a command and is not stored, which is why it reads 0.
        value &= static_cast<uint8_t>(~kWdRst);
        break;
    case kAdcControl:
        m->adc_done = false;
        // One-shot needs both bits, 0xC0. The conversion itself is done by the next refresh and
        // not here.
        m->adc_one_shot = (value & (kAdcEn | kAdcOneShot)) == (kAdcEn | kAdcOneShot);
        break;
    default:
        break;
    }
    m->regs[reg] = value;
}

void on_release_event(void* context);
void on_switch_event(void* context);

/* Under the lock: starts a pulse unless one is on the wire. */
bool begin_pulse(Bq25798Model* m) {
    if(m->pulsing) {
        return false;
    }
    m->pulsing = true;
    m->record.int_pulses++;
    m->pulse_event =
        kernel_host_event_schedule(kernel_host_time_ns() + BQ25798_MODEL_INT_PULSE_NS, kModelIrq, on_release_event, m);
    return true;
}

/* Outside the lock: the wire and the hook. */
void perform(Bq25798Model* m, const Actions& actions) {
    bool drive = false;
    Bq25798ModelSwitchHook hook = nullptr;
    void* hook_context = nullptr;
    {
        std::lock_guard<std::mutex> guard(m->lock);
        drive = actions.pulse && begin_pulse(m);
        hook = m->hook;
        hook_context = m->hook_context;
    }
    if(drive) {
        gpio_wire_set_device(m->int_port, m->int_pin, GpioWireDriveLow, GpioWirePullUp);
    }
    if(actions.switch_mode != 0 && hook) {
        hook(hook_context, static_cast<Bq25798ModelSwitch>(actions.switch_mode));
    }
}

/* Interrupt context. */
void on_release_event(void* context) {
    Bq25798Model* m = static_cast<Bq25798Model*>(context);
    {
        std::lock_guard<std::mutex> guard(m->lock);
        // From here on a new flag can start another pulse.
        m->pulsing = false;
    }
    gpio_wire_set_device(m->int_port, m->int_pin, GpioWireDriveNone, GpioWirePullUp);
}

// Runs when the delay is over. A later write that cleared the mode bits leaves this event
// scheduled, and the comparison with the register is what drops the request then.
void on_switch_event(void* context) {
    Bq25798Model* m = static_cast<Bq25798Model*>(context);
    Actions actions;
    {
        std::lock_guard<std::mutex> guard(m->lock);
        m->switch_pending = false;
        advance(m, kernel_host_time_ns());
        /* Still asked for: act. */
        if(((m->regs[kControl2] & kSdrvCtrl) >> 1) == m->switch_mode) {
            actions.switch_mode = m->switch_mode;
            m->regs[kControl2] &= static_cast<uint8_t>(~kSdrvCtrl);
        }
        refresh(m, &actions);
    }
    perform(m, actions);
}

/* The end of a write: record it and act on a power switch request. */
void end_write(Bq25798Model* m, Actions* actions) {
    m->writing = false;
    // A write with nothing but the register address sets the pointer for a read; it is not
    // recorded and requests nothing.
    if(m->write.data.empty()) {
        return;
    }
    uint8_t first = m->write.reg;
    size_t count = m->write.data.size();
    m->record.writes.push_back(m->write);
    // True when the bytes covered 0x11: two bytes from 0x10 do (0x12 > 0x11), one byte from 0x10
    // does not.
    bool switch_written = first <= kControl2 && first + count > kControl2;
    // A value of 0x04 asks for mode 2 after the delay, and 0x05 asks for the same mode at once.
    uint8_t mode = static_cast<uint8_t>((m->regs[kControl2] & kSdrvCtrl) >> 1);
    if(!switch_written || mode == 0) {
        return;
    }
    bool delayed = (m->regs[kControl2] & kSdrvNoDelay) == 0;
    m->record.switch_requests.push_back(Bq25798ModelSwitchRequest{
        static_cast<Bq25798ModelSwitch>(mode), delayed, m->last_ns});
    // A new request replaces one that is still waiting, so at most one switch event is scheduled.
    if(m->switch_pending) {
        kernel_host_event_cancel(m->switch_event);
        m->switch_pending = false;
    }
    if(delayed) {
        // Remembered so that on_switch_event can tell whether the register still holds this
        // request.
        m->switch_mode = mode;
        m->switch_pending = true;
        m->switch_event = kernel_host_event_schedule(m->last_ns + kSwitchDelayNs, kModelIrq, on_switch_event, m);
    } else {
        actions->switch_mode = mode;
        // An immediate request clears its bits here, so they read 0 even before perform has called
        // the hook.
        m->regs[kControl2] &= static_cast<uint8_t>(~kSdrvCtrl);
    }
}

bool on_start(void* context, bool read) {
    Bq25798Model* m = static_cast<Bq25798Model*>(context);
    Actions actions;
    {
        std::lock_guard<std::mutex> guard(m->lock);
        // An absent chip refuses the address, and neither time nor registers move.
        if(!m->options.chip_present) {
            return false;
        }
        if(m->writing) {
            /* A repeated start ends the write. */
            end_write(m, &actions);
        }
        // The time is taken at the start of a transfer, and the bytes that follow all see this one
        // state. A 16-bit ADC result read in one go therefore has matching halves.
        advance(m, kernel_host_time_ns());
        refresh(m, &actions);
        if(!read) {
            m->writing = true;
            // The next byte is the register address. A read skips this and goes on from the
            // pointer in place.
            m->pointer_set = false;
            m->write = Bq25798ModelWrite{};
        }
    }
    perform(m, actions);
    return true;
}

bool on_write(void* context, uint8_t byte) {
    Bq25798Model* m = static_cast<Bq25798Model*>(context);
    std::lock_guard<std::mutex> guard(m->lock);
    if(!m->pointer_set) {
        m->pointer = byte;
        m->pointer_set = true;
        m->write.reg = byte;
        m->write.time_ns = m->last_ns;
        return true;
    }
    // Takes effect on the register at once; status and flags follow when the write ends. Writes
    // that are dropped still go into the record and move the pointer.
    write_register(m, m->pointer, byte);
    m->write.data.push_back(byte);
    m->pointer++;
    return true;
}

uint8_t on_read(void* context) {
    Bq25798Model* m = static_cast<Bq25798Model*>(context);
    std::lock_guard<std::mutex> guard(m->lock);
    // Moves on for addresses past the last register too, which read 0; being 8 bits wide, the
    // pointer wraps from 0xFF to 0x00.
    uint8_t reg = m->pointer++;
    if(reg >= kRegisters) {
        return 0;
    }
    uint8_t value = m->regs[reg];
    if(is_flag(reg)) {
        // Clears just the flag register that was read; its neighbours keep their bits until their
        // own turn.
        m->regs[reg] = 0;
    }
    return value;
}

void on_stop(void* context) {
    Bq25798Model* m = static_cast<Bq25798Model*>(context);
    Actions actions;
    {
        std::lock_guard<std::mutex> guard(m->lock);
        // The end of a read needs no refresh, and its Actions stay empty.
        if(m->writing) {
            end_write(m, &actions);
            refresh(m, &actions);
        }
    }
    perform(m, actions);
}

constexpr I2cDevice kDevice = {on_start, on_write, on_read, on_stop};

/* Runs `change` on the model brought up to date, then refreshes it. */
template <typename Change> void change_model(Bq25798Model* m, Change change) {
    Actions actions;
    {
        std::lock_guard<std::mutex> guard(m->lock);
        advance(m, kernel_host_time_ns());
        change(m);
        refresh(m, &actions);
    }
    perform(m, actions);
}

} // namespace

uint32_t bq25798_model_ocv_mv(double state_of_charge) {
    return static_cast<uint32_t>(std::lround(ocv_of(state_of_charge)));
}

// The inverse of ocv_of over the same points: 3835 mV gives 0.6 + 0.1 x 35 / 70 = 0.65. Voltages
// off the curve give 0 or 1. The points rise strictly in voltage, so the divisor is not zero.
double bq25798_model_soc_for_ocv(uint32_t millivolts) {
    double mv = millivolts;
    if(mv <= kOcv[0].mv) {
        return 0.0;
    }
    for(size_t i = 1; i < std::size(kOcv); i++) {
        if(mv <= kOcv[i].mv) {
            const OcvPoint& a = kOcv[i - 1];
            const OcvPoint& b = kOcv[i];
            return a.soc + (b.soc - a.soc) * (mv - a.mv) / (b.mv - a.mv);
        }
    }
    return 1.0;
}

namespace {

constexpr SimChoice<bool> kPresence[] = {{"present", true}, {"absent", false}};

/* What the part information says: none, ours, or another part number. */
struct Charger {
    bool present;
    uint8_t part_number;
};
constexpr SimChoice<Charger> kChargers[] = {
    {"present", {true, 3}},
    {"absent", {false, 0}},
    {"other-part", {true, 2}},
};

constexpr SimChoice<bool> kVbus[] = {{"0", false}, {"1", true}};

// Each entry writes straight into the options, and a handler that rejects its value leaves them
// untouched. The battery-mv and soc settings share one field, so whichever is applied last counts.
const SimSetting<Bq25798ModelOptions> kSettings[] = {
    {"battery", sim_setting_choice<&Bq25798ModelOptions::battery_present, kPresence>},
    {"battery-mv",
     [](const SimOption& option, Bq25798ModelOptions* options) {
         uint32_t millivolts = 0;
         if(!sim_option_number(option, SimRange{2000, 4500}, &millivolts)) {
             return false;
         }
         options->state_of_charge = bq25798_model_soc_for_ocv(millivolts);
         return true;
     }},
    {"soc",
     [](const SimOption& option, Bq25798ModelOptions* options) {
         uint32_t percent = 0;
         if(!sim_option_number(option, SimRange{0, 100}, &percent)) {
             return false;
         }
         options->state_of_charge = percent / 100.0;
         return true;
     }},
    {"capacity-mah", sim_setting_number<&Bq25798ModelOptions::capacity_mah, 1, 100000>},
    {"resistance-mohm", sim_setting_number<&Bq25798ModelOptions::internal_resistance_mohm, 1, 10000>},
    {"load-ma", sim_setting_number<&Bq25798ModelOptions::system_load_ma, 0, 5000>},
    {"charger",
     [](const SimOption& option, Bq25798ModelOptions* options) {
         Charger charger = {};
         if(!sim_option_choice(option, kChargers, &charger)) {
             return false;
         }
         options->chip_present = charger.present;
         // An absent charger keeps the part number already set, which matters if the chip is made
         // present later.
         if(charger.present) {
             options->part_number = charger.part_number;
         }
         return true;
     }},
    {"vbus", sim_setting_choice<&Bq25798ModelOptions::vbus_present, kVbus>},
    {"vbus-mv", sim_setting_number<&Bq25798ModelOptions::vbus_mv, 3000, 30000>},
};

} // namespace

bool bq25798_model_options_parse(Bq25798ModelOptions* options, const char* setting, std::string* error) {
    return sim_settings_apply(kSettings, "charger", setting, options, error);
}

// The caller owns the result and hands it to bq25798_model_free. The bus must live at least as
// long, since freeing detaches from it.
Bq25798Model* bq25798_model_alloc(I2cBus* bus, uint8_t int_port, uint8_t int_pin, const Bq25798ModelOptions& options) {
    Bq25798Model* m = new Bq25798Model();
    m->bus = bus;
    m->int_port = int_port;
    m->int_pin = int_pin;
    m->options = options;
    m->options.state_of_charge = std::clamp(options.state_of_charge, 0.0, 1.0);
    memcpy(m->regs, kResetValues, kRegisters);
    m->regs[kPartInformation] = static_cast<uint8_t>(((options.part_number & 7u) << 3) | kDeviceRevision);
    m->last_ns = kernel_host_time_ns();
    m->watchdog_start_ns = m->last_ns;
    /* Power-on state without flags. */
    Actions ignored;
    // Compares against an all-clear baseline, so inputs already present raise flags. These are
    // wiped below and the pulse request is ignored, while the baseline now matches the start
    // state.
    refresh(m, &ignored);
    memset(&m->regs[kFlag0], 0, kFlagCount);
    // Attached once the registers are complete, so a transfer cannot meet a half-built model.
    i2c_bus_attach(bus, BQ25798_MODEL_ADDRESS, false, &kDevice, m);
    gpio_wire_set_device(int_port, int_pin, GpioWireDriveNone, GpioWirePullUp);
    return m;
}

void bq25798_model_free(Bq25798Model* model) {
    if(!model) {
        return;
    }
    // Comes first so that no new transfer can start a pulse or a switch. Events still scheduled
    // hold a pointer to the model and must be cancelled before the delete.
    i2c_bus_detach(model->bus, BQ25798_MODEL_ADDRESS, false);
    if(model->pulsing) {
        kernel_host_event_cancel(model->pulse_event);
    }
    if(model->switch_pending) {
        kernel_host_event_cancel(model->switch_event);
    }
    gpio_wire_set_device(model->int_port, model->int_pin, GpioWireDriveNone, GpioWirePullNone);
    delete model;
}

void bq25798_model_set_switch_hook(Bq25798Model* model, Bq25798ModelSwitchHook hook, void* context) {
    std::lock_guard<std::mutex> guard(model->lock);
    model->hook = hook;
    model->hook_context = context;
}

void bq25798_model_set_vbus(Bq25798Model* model, bool present, uint32_t millivolts) {
    change_model(model, [&](Bq25798Model* m) {
        m->options.vbus_present = present;
        m->options.vbus_mv = millivolts;
    });
}

void bq25798_model_set_battery_present(Bq25798Model* model, bool present) {
    change_model(model, [&](Bq25798Model* m) { m->options.battery_present = present; });
}

void bq25798_model_set_state_of_charge(Bq25798Model* model, double state_of_charge) {
    change_model(model, [&](Bq25798Model* m) { m->options.state_of_charge = std::clamp(state_of_charge, 0.0, 1.0); });
}

void bq25798_model_set_system_load(Bq25798Model* model, uint32_t milliamps) {
    change_model(model, [&](Bq25798Model* m) { m->options.system_load_ma = milliamps; });
}

void bq25798_model_set_chip_present(Bq25798Model* model, bool present) {
    // Leaves time and registers alone; on_start looks at the setting when the next transfer
    // begins.
    std::lock_guard<std::mutex> guard(model->lock);
    model->options.chip_present = present;
}

void bq25798_model_set_part_number(Bq25798Model* model, uint8_t part_number) {
    std::lock_guard<std::mutex> guard(model->lock);
    model->options.part_number = part_number;
    // Part number 2 gives 0x11 and 3 gives 0x19; bits above the lowest three are cut off. The
    // register is updated here because refresh does not touch it.
    model->regs[kPartInformation] = static_cast<uint8_t>(((part_number & 7u) << 3) | kDeviceRevision);
}

void bq25798_model_set_temperatures(Bq25798Model* model, double ts_percent, double die_temperature_c) {
    change_model(model, [&](Bq25798Model* m) {
        m->options.ts_percent = ts_percent;
        m->options.die_temperature_c = die_temperature_c;
    });
}

void bq25798_model_set_faults(Bq25798Model* model, uint8_t fault_0, uint8_t fault_1) {
    change_model(model, [&](Bq25798Model* m) {
        m->faults[0] = fault_0;
        m->faults[1] = fault_1;
    });
}

uint8_t bq25798_model_peek(Bq25798Model* model, uint8_t reg) {
    uint8_t value = 0;
    // An empty change does the bringing up to date, which may also start an interrupt pulse. It
    // takes the lock itself, so the lock below can only be taken afterwards. Flags are left set,
    // and a register out of range reads 0.
    change_model(model, [&](Bq25798Model*) {});
    std::lock_guard<std::mutex> guard(model->lock);
    if(reg < kRegisters) {
        value = model->regs[reg];
    }
    return value;
}

Bq25798ModelBattery bq25798_model_get_battery(Bq25798Model* model) {
    // Voltages and current come from the evaluation this triggers, so they fit the state of charge
    // returned with them.
    change_model(model, [](Bq25798Model*) {});
    std::lock_guard<std::mutex> guard(model->lock);
    Bq25798ModelBattery battery;
    battery.present = model->options.battery_present;
    battery.state_of_charge = model->options.state_of_charge;
    battery.ocv_mv = static_cast<uint32_t>(std::lround(model->ocv_mv));
    battery.voltage_mv = static_cast<uint32_t>(std::lround(model->vbat_mv));
    battery.current_ma = static_cast<int32_t>(std::lround(model->current_ma));
    battery.charge_stat = model->charge_stat;
    return battery;
}

Bq25798ModelRecord bq25798_model_get_record(Bq25798Model* model) {
    std::lock_guard<std::mutex> guard(model->lock);
    Bq25798ModelRecord record = model->record;
    // The limits are worked out on the copy, from the registers as they stand. Time is not
    // advanced, so a watchdog that has run out since the last access does not show yet. The 100 mA
    // floor is not applied: a raw 5 gives 50 here.
    record.input_current_limit_ma = (reg16(model, kInputCurrent) & 0x1FFu) * 10u;
    record.charge_current_limit_ma = (reg16(model, kChargeCurrent) & 0x1FFu) * 10u;
    record.charge_voltage_limit_mv = (reg16(model, kChargeVoltage) & 0x7FFu) * 10u;
    return record;
}
