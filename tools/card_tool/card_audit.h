// The card audit: an independent reader of the on-disk FAT12/16/32 and
// exFAT structures (it shares no code with the file system library) that
// checks every volume of a card image for what a power cut can leave
// behind: clusters allocated to no entry, clusters of two entries, broken
// or looping chains, differing FAT copies, bad exFAT entry sets, bitmap
// bits that disagree with the clusters in use, sizes that disagree with
// their chains. Every byte read is treated as hostile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AuditFault {
    std::string kind;                 // e.g. "lost clusters"
    uint64_t count = 0;               // how many clusters, entries or bytes
    std::vector<std::string> samples; // the first few (clusters or paths)
};

struct AuditVolume {
    std::string name;   // "/bkp", "/ext"
    std::string type;   // "exFAT", "FAT32", ... or "" when unreadable
    std::string broken; // why the volume could not be walked, or ""
    uint64_t files = 0, directories = 0, clusters_in_use = 0;
    std::vector<AuditFault> faults;
};

// Audits every partition of the card image (an MBR partition table);
// answers "" or why the image has no partitions to audit.
std::string card_audit(const uint8_t* image, uint64_t bytes, std::vector<AuditVolume>* volumes);
