/* Key events as the GUI service delivers them to layers and widgets. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    InputKeyUp = 0,
    InputKeyDown = 1,
    InputKeyRight = 2,
    InputKeyLeft = 3,
    InputKeyOk = 4,
    InputKeyBack = 5,
    InputKeyStart = 6,
    InputKeyNolt = 7,
    InputKeyCustom = 8,
    InputKeyOff = 9,
    InputKeyApps = 10,
    InputKeySettings = 11,
    InputKeyMAX = 12,
} InputKeyValue;
typedef uint8_t InputKey;

typedef enum {
    InputTypePress = 0,
    InputTypeRelease = 1,
    InputTypeShort = 2,
    InputTypeLong = 3,
    InputTypeRepeat = 4,
    InputTypeMAX = 5,
} InputTypeValue;
typedef uint8_t InputType;

/* Copied by value through the GUI's input queue (8 bytes). */
typedef struct {
    InputKey key;
    InputType type;
    uint8_t sequence_source;
    uint32_t sequence_number;
} InputEvent;

#ifdef __cplusplus
static_assert(sizeof(InputEvent) == 8, "an input queue element is 8 bytes");
}
#endif
