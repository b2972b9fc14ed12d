// The card's layout over f_fdisk's placement rules.
#include <fatfs/card_layout.h>

#include <fatfs/fatfs.h>

void card_layout_fdisk_sizes(uint32_t total_sectors, uint32_t szt[4]) {
    szt[0] = CARD_LAYOUT_BACKUP_SECTORS;
    szt[1] = total_sectors > CARD_LAYOUT_BACKUP_SECTORS ? total_sectors - CARD_LAYOUT_BACKUP_SECTORS : 0;
    szt[2] = 0;
    szt[3] = 0;
}

bool card_layout_partitions(uint32_t total_sectors, CardLayoutPartition parts[2]) {
    uint32_t szt[4], start[4], count[4];
    card_layout_fdisk_sizes(total_sectors, szt);
    // f_fdisk_layout reads sizes up to 100 as percentages, so a remainder that small must not
    // reach it: 50 sectors left over would ask for 50 percent. Such a card gets n = 0 and two
    // empty partitions.
    uint32_t n = szt[1] > 100 ? f_fdisk_layout(total_sectors, szt, start, count) : 0;
    for(uint32_t i = 0; i < 2; i++) {
        parts[i].start = i < n ? start[i] : 0;
        parts[i].count = i < n ? count[i] : 0;
    }
    return n == 2 && parts[0].count == CARD_LAYOUT_BACKUP_SECTORS;
}
