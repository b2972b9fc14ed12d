/*
 * Models an SPI peripheral as a few register values and a buffer of bytes on their way to the
 * simulated bus. A write only adds to the current run; the run's wire time passes and its bytes
 * reach the devices when the buffer fills, when completion is asked for or when the port is
 * disabled. The port must be configured while disabled, then enabled, then started, as writes
 * before the start are dropped. The bus is allocated on first access through sim_spi and is kept
 * across power cycles.
 */
#include <kernel/kernel_host.h>

#include "sim_spi.h"
#include "vorn_hal_spi_i.h"

#define SIM_SPI_KERNEL_HZ 160000000u

/* Fields of the configuration and control registers. */
#define SIM_SPI_CFG1_DSIZE 0x1Fu
#define SIM_SPI_CFG1_CRCEN (1u << 22)
#define SIM_SPI_CFG1_MBR (7u << 28)
#define SIM_SPI_CFG2_COMM (3u << 17)
#define SIM_SPI_CFG2_MASTER (1u << 22)
#define SIM_SPI_CFG2_LSBFRST (1u << 23)
#define SIM_SPI_CFG2_CPHA (1u << 24)
#define SIM_SPI_CFG2_CPOL (1u << 25)
#define SIM_SPI_CFG2_SSM (1u << 26)
#define SIM_SPI_CFG2_SSIOP (1u << 28)
#define SIM_SPI_CFG2_SSOE (1u << 29)
#define SIM_SPI_CR1_HDDIR (1u << 11)
#define SIM_SPI_CR1_SSI (1u << 12)

struct VornHalSpiPeripheral {
    SpiBus* bus;
    SimSpiState state;
    /* The bytes written and not yet on the bus, in the format they were
     * written in, and each one's time on the wire. */
    uint8_t run[SIM_SPI_RUN_BYTES];
    // Stays below SIM_SPI_RUN_BYTES between calls, because the write that fills the buffer flushes
    // it. Zero also means that run_format and byte_ns are stale and are taken anew from the next
    // byte.
    size_t run_size;
    SpiBusFormat run_format;
    uint64_t byte_ns;
};

VornHalSpiPeripheral vorn_hal_spi1;

static VornHalSpiPeripheral* sim_spi(void) {
    if(!vorn_hal_spi1.bus) {
        vorn_hal_spi1.bus = spi_bus_alloc();
    }
    return &vorn_hal_spi1;
}

SpiBus* sim_spi_get_bus(void) {
    return sim_spi()->bus;
}

SimSpiState sim_spi_get_state(void) {
    return sim_spi()->state;
}

// Bytes still waiting in the run are dropped, not sent. The bus pointer is left alone, so a bus
// fetched earlier with sim_spi_get_bus is still the one in use.
void sim_spi_power_on(void) {
    sim_spi()->state = SimSpiState{};
    sim_spi()->run_size = 0;
}

/* The run's time passes, then its bytes reach the devices. */
static void sim_spi_flush(VornHalSpiPeripheral* spi) {
    if(spi->run_size == 0) {
        return;
    }
    kernel_host_busy_wait_ns(spi->byte_ns * spi->run_size);
    size_t size = spi->run_size;
    // Emptied before the bytes are handed over, so that a flush reached from within the transmit
    // finds nothing to send twice.
    spi->run_size = 0;
    spi_bus_transmit(spi->bus, &spi->run_format, spi->run, size);
}

void vorn_hal_spi_bus_set_config(VornHalSpiPeripheral* spi, const VornHalSpiBusCfg* cfg) {
    SimSpiState& state = spi->state;
    // A configuration given while the port is enabled is ignored without an error, so callers must
    // disable the port first.
    if(state.enabled) {
        return;
    }
    state.cfg1 = (state.cfg1 & ~(SIM_SPI_CFG1_MBR | SIM_SPI_CFG1_CRCEN | SIM_SPI_CFG1_DSIZE)) | cfg->baud_prescaller |
                 cfg->crc_mode | cfg->data_width;
    if(cfg->nss_mode & SIM_SPI_CFG2_SSM) {
        bool master = cfg->mode & SIM_SPI_CFG2_MASTER;
        bool polarity_high = cfg->nss_mode & SIM_SPI_CFG2_SSIOP;
        // SSI is set when exactly one of the two holds: a master with SSIOP clear, or a slave with
        // SSIOP set. With hardware slave select the bit keeps its earlier value.
        if(master != polarity_high) {
            state.cr1 |= SIM_SPI_CR1_SSI;
        } else {
            state.cr1 &= ~SIM_SPI_CR1_SSI;
        }
    }
    uint32_t cfg2_fields = SIM_SPI_CFG2_SSM | SIM_SPI_CFG2_SSOE | SIM_SPI_CFG2_SSIOP | SIM_SPI_CFG2_CPOL |
                           SIM_SPI_CFG2_CPHA | SIM_SPI_CFG2_LSBFRST | SIM_SPI_CFG2_MASTER | SIM_SPI_CFG2_COMM;
    state.cfg2 = (state.cfg2 & ~cfg2_fields) | cfg->nss_mode | cfg->clk_polarity | cfg->clk_phase | cfg->bit_order |
                 cfg->mode | (cfg->transfer_dir & SIM_SPI_CFG2_COMM);
    state.cr1 = (state.cr1 & ~SIM_SPI_CR1_HDDIR) | (cfg->transfer_dir & SIM_SPI_CR1_HDDIR);
    if(cfg->crc_mode & SIM_SPI_CFG1_CRCEN) {
        state.crc_poly = cfg->crc_poly;
    }
}

void vorn_hal_spi_port_enable(VornHalSpiPeripheral* spi) {
    spi->state.enabled = true;
}

void vorn_hal_spi_port_disable(VornHalSpiPeripheral* spi) {
    // Without this flush, leftover bytes would stay in the run, and bytes written after a new
    // configuration would join them under the old format.
    sim_spi_flush(spi);
    spi->state.enabled = false;
    spi->state.started = false;
}

void vorn_hal_spi_port_start(VornHalSpiPeripheral* spi) {
    // Starting a disabled port leaves it stopped, and later writes are then dropped.
    spi->state.started = spi->state.enabled;
}

bool vorn_hal_spi_port_tx_has_room(VornHalSpiPeripheral* spi) {
    (void)spi;
    return true;
}

bool vorn_hal_spi_port_tx_complete(VornHalSpiPeripheral* spi) {
    // Asking for completion is what sends a partly filled run, so code that skips this call leaves
    // the devices waiting for their last bytes.
    sim_spi_flush(spi);
    return true;
}

void vorn_hal_spi_port_write_byte(VornHalSpiPeripheral* spi, uint8_t byte) {
    const SimSpiState& state = spi->state;
    if(!state.started) {
        return;
    }
    /* The format cannot change while the peripheral is enabled, so a run
     * takes it, and each byte's time on the wire, from its first byte. */
    if(spi->run_size == 0) {
        spi->run_format = {
            (state.cfg2 & SIM_SPI_CFG2_CPOL) != 0,
            (state.cfg2 & SIM_SPI_CFG2_CPHA) != 0,
            (state.cfg2 & SIM_SPI_CFG2_LSBFRST) != 0,
            static_cast<uint8_t>((state.cfg1 & SIM_SPI_CFG1_DSIZE) + 1u),
        };
        uint32_t divider = 2u << ((state.cfg1 & SIM_SPI_CFG1_MBR) >> 28);
        // With a data size field of 7 (8 bits) and a rate field of 2, the divider is 2 << 2 = 8
        // and a byte takes 8 * 8 * 1000000000 / 160000000 = 400 ns. The cast comes first because
        // the product does not fit in 32 bits.
        spi->byte_ns = static_cast<uint64_t>(spi->run_format.bits) * divider * 1000000000u / SIM_SPI_KERNEL_HZ;
    }
    spi->run[spi->run_size++] = byte;
    if(spi->run_size == SIM_SPI_RUN_BYTES) {
        sim_spi_flush(spi);
    }
}

void vorn_hal_spi_port_clear_overrun(VornHalSpiPeripheral* spi) {
    (void)spi;
}
