/* Peripheral clock and reset control, one value per peripheral clock in the
 * order of the clock controller's enable registers. The group values
 * (VornHalBusAHB1_GRP1 and the like) stand for no peripheral. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VornHalBusAHB1_GRP1 = 0,
    VornHalBusGPDMA1 = 1,
    VornHalBusCORDIC = 2,
    VornHalBusFMAC = 3,
    VornHalBusMDF1 = 4,
    VornHalBusFLASH = 5,
    VornHalBusCRC = 6,
    VornHalBusTSC = 7,
    VornHalBusRAMCFG = 8,
    VornHalBusDMA2D = 9,
    VornHalBusGFXMMU = 10,
    VornHalBusGTZC1 = 11,
    VornHalBusBKPSRAM = 12,
    VornHalBusDCACHE1 = 13,
    VornHalBusSRAM1 = 14,

    VornHalBusAHB2_GRP1 = 15,
    VornHalBusGPIOA = 16,
    VornHalBusGPIOB = 17,
    VornHalBusGPIOC = 18,
    VornHalBusGPIOD = 19,
    VornHalBusGPIOE = 20,
    VornHalBusGPIOF = 21,
    VornHalBusGPIOG = 22,
    VornHalBusGPIOH = 23,
    VornHalBusGPIOI = 24,
    VornHalBusGPIOJ = 25,
    VornHalBusADC12 = 26,
    VornHalBusOTG_HS = 27,
    VornHalBusOTGHSPHY = 28,
    VornHalBusAES = 29,
    VornHalBusHASH = 30,
    VornHalBusRNG = 31,
    VornHalBusPKA = 32,
    VornHalBusSAES = 33,
    VornHalBusOCTOSPIM = 34,
    VornHalBusSDMMC1 = 35,
    VornHalBusSDMMC2 = 36,
    VornHalBusSRAM2 = 37,
    VornHalBusSRAM3 = 38,

    VornHalBusAHB3_GRP1 = 39,
    VornHalBusLPGPIO1 = 40,
    VornHalBusPWR = 41,
    VornHalBusADC4 = 42,
    VornHalBusDAC1 = 43,
    VornHalBusLPDMA1 = 44,
    VornHalBusADF1 = 45,
    VornHalBusGTZC2 = 46,
    VornHalBusSRAM4 = 47,

    VornHalBusAHB2_GRP2 = 48,
    VornHalBusFMC = 49,
    VornHalBusOCTOSPI1 = 50,
    VornHalBusOCTOSPI2 = 51,
    VornHalBusHSPI1 = 52,
    VornHalBusSRAM5 = 53,

    VornHalBusAPB1_GRP1 = 54,
    VornHalBusTIM2 = 55,
    VornHalBusTIM3 = 56,
    VornHalBusTIM4 = 57,
    VornHalBusTIM5 = 58,
    VornHalBusTIM6 = 59,
    VornHalBusTIM7 = 60,
    VornHalBusWWDG = 61,
    VornHalBusSPI2 = 62,
    VornHalBusUSART2 = 63,
    VornHalBusUSART3 = 64,
    VornHalBusUART4 = 65,
    VornHalBusUART5 = 66,
    VornHalBusI2C1 = 67,
    VornHalBusI2C2 = 68,
    VornHalBusCRS = 69,
    VornHalBusUSART6 = 70,

    VornHalBusAPB1_GRP2 = 71,
    VornHalBusI2C4 = 72,
    VornHalBusLPTIM2 = 73,
    VornHalBusI2C5 = 74,
    VornHalBusI2C6 = 75,
    VornHalBusFDCAN1 = 76,
    VornHalBusUCPD1 = 77,

    VornHalBusAPB2_GRP1 = 78,
    VornHalBusTIM1 = 79,
    VornHalBusSPI1 = 80,
    VornHalBusTIM8 = 81,
    VornHalBusUSART1 = 82,
    VornHalBusTIM15 = 83,
    VornHalBusTIM16 = 84,
    VornHalBusTIM17 = 85,
    VornHalBusSAI1 = 86,
    VornHalBusSAI2 = 87,

    VornHalBusAPB3_GRP1 = 88,
    VornHalBusSYSCFG = 89,
    VornHalBusSPI3 = 90,
    VornHalBusLPUART1 = 91,
    VornHalBusI2C3 = 92,
    VornHalBusLPTIM1 = 93,
    VornHalBusLPTIM3 = 94,
    VornHalBusLPTIM4 = 95,
    VornHalBusOPAMP = 96,
    VornHalBusCOMP = 97,
    VornHalBusVREF = 98,
    VornHalBusRTCAPB = 99,

    VornHalBusMAX = 100,
} VornHalBus;

/* First phase: every APB1, APB2 and APB3 peripheral held in reset with its
 * clock off. */
void vorn_hal_bus_init_early(void);
/* Teardown before a jump: every APB1, APB2 and APB3 clock on, resets
 * released. */
void vorn_hal_bus_deinit_early(void);

/* `bus` below VornHalBusMAX (checked); group values do nothing. Enable: clock
 * on, then reset released. Disable: reset held, then clock off. Reset: a
 * pulse of the reset. */
void vorn_hal_bus_enable(VornHalBus bus);
void vorn_hal_bus_disable(VornHalBus bus);
void vorn_hal_bus_reset(VornHalBus bus);

#ifdef __cplusplus
}
#endif
