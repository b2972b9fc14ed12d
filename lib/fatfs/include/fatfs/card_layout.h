// The card's layout: partition 1 is the 256 MiB backup volume, partition 2
// the main volume over the rest of the card, both exFAT.
#pragma once

#include <stdint.h>

#define CARD_LAYOUT_BACKUP_SECTORS 524288u

typedef struct CardLayoutPartition {
    uint32_t start; // first sector
    uint32_t count; // sectors
} CardLayoutPartition;

// The partition sizes handed to f_fdisk for a card of total_sectors.
void card_layout_fdisk_sizes(uint32_t total_sectors, uint32_t szt[4]);

// Where those partitions land; answers false when the card is too small
// to hold both.
bool card_layout_partitions(uint32_t total_sectors, CardLayoutPartition parts[2]);
