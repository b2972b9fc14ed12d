/*
 * Audits the FAT and exFAT volumes of a card image held in memory, without changing it. The
 * partition table gives the volumes, and an Auditor handles one of them: it checks the boot
 * sector, sets up one owner slot per cluster, then walks the directories from the root and claims
 * the clusters of what it finds. Claims that collide, and chains that break or do not fit their
 * sizes, become faults. Only after the whole walk can the slots left without an owner be compared
 * with the FAT or the allocation bitmap to find lost clusters. A volume whose layout makes no
 * sense is marked broken instead.
 */
#include "card_audit.h"

#include <cstring>

namespace {

// Limits the examples kept for a kind of fault; the count goes on past it.
constexpr size_t kSamples = 5;
constexpr uint32_t kNoOwner = 0;
constexpr uint32_t kFileSystem = 1; // owner id of bitmap, up-case table, root

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    // The top byte is widened to unsigned first, because shifting it by 24 as an int could reach
    // the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) {
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// One volume's view: bounds-checked access to its sectors and clusters,
// the cluster owners and the faults found so far.
class Auditor {
  public:
    Auditor(const uint8_t* volume, uint64_t bytes, AuditVolume* out) : vol_(volume), bytes_(bytes), out_(out) {}

    void run() {
        if(bytes_ < 512) {
            out_->broken = "volume smaller than one sector";
            return;
        }
        if(memcmp(vol_ + 3, "EXFAT   ", 8) == 0)
            run_exfat();
        else
            run_fat();
        // On a volume given up before its owner table was set up, owner_ is empty and this counts
        // nothing.
        for(uint32_t c = 2; c < owner_.size(); c++) {
            if(owner_[c] != kNoOwner)
                out_->clusters_in_use++;
        }
    }

  private:
    enum class Kind { kFat12, kFat16, kFat32, kExfat };

    // Faults are grouped by the exact text of kind, so whatever varies, such as a path or a
    // cluster number, belongs in sample.
    void fault(const std::string& kind, const std::string& sample, uint64_t count = 1) {
        AuditFault* f = nullptr;
        for(auto& have : out_->faults) {
            if(have.kind == kind)
                f = &have;
        }
        if(!f) {
            out_->faults.push_back({kind, 0, {}});
            f = &out_->faults.back();
        }
        f->count += count;
        if(f->samples.size() < kSamples)
            f->samples.push_back(sample);
    }

    bool in_volume(uint64_t offset, uint64_t len) const {
        // Subtracts rather than adds, so huge values cannot wrap: with 1000 bytes, offset 900 and
        // length 200, 200 is more than the 100 left.
        return offset <= bytes_ && len <= bytes_ - offset;
    }
    // Cluster numbers start at 2, and owner_ has two unused slots in front so that a number is its
    // own index.
    bool valid_cluster(uint32_t c) const {
        return c >= 2 && c < owner_.size();
    }
    // Needs a valid cluster number. The checks in run_fat and run_exfat place all clusters inside
    // the volume, so none is made here.
    const uint8_t* cluster_data(uint32_t c) const {
        return vol_ + heap_ + static_cast<uint64_t>(c - 2) * cluster_bytes_;
    }

    uint32_t fat_entry(uint32_t c) const {
        const uint8_t* fat = vol_ + fat_;
        switch(kind_) {
        // FAT12 packs two entries into three bytes. Cluster 2 starts at byte 3 and takes the low
        // 12 bits there; cluster 3 starts at byte 4 and takes the high 12 bits.
        case Kind::kFat12: {
            uint16_t v = le16(fat + c + c / 2);
            return c & 1 ? v >> 4 : v & 0xFFF;
        }
        case Kind::kFat16:
            return le16(fat + 2 * c);
        case Kind::kFat32:
            // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
            return le32(fat + 4 * c) & 0x0FFFFFFF;
        case Kind::kExfat:
            return le32(fat + 4 * c);
        }
        return 0;
    }
    bool end_of_chain(uint32_t v) const {
        switch(kind_) {
        case Kind::kFat12:
            return v >= 0xFF8;
        case Kind::kFat16:
            return v >= 0xFFF8;
        case Kind::kFat32:
            return v >= 0x0FFFFFF8;
        case Kind::kExfat:
            return v == 0xFFFFFFFF;
        }
        return true;
    }
    bool bad_mark(uint32_t v) const {
        return v == (kind_ == Kind::kFat12   ? 0xFF7u
                     : kind_ == Kind::kFat16 ? 0xFFF7u
                                             : 0x0FFFFFF7u) ||
               (kind_ == Kind::kExfat && v == 0xFFFFFFF7u);
    }

    // Claims cluster c for owner id; a cluster claimed twice is cross-linked.
    // Answers false when the walk must stop (the owner meets itself: a loop).
    bool claim(uint32_t c, uint32_t id, const std::string& path) {
        if(owner_[c] == id) {
            fault("chains that loop", path);
            return false;
        }
        // The first owner keeps the cluster and the walk goes on, so the second chain is still
        // counted in full for the size check.
        if(owner_[c] != kNoOwner)
            fault("cross-linked clusters", std::to_string(c) + " (" + path + ")");
        else
            owner_[c] = id;
        return true;
    }

    // Follows a chain from first, claiming every cluster; answers the
    // clusters in it. max bounds the walk (known length, or every cluster).
    uint64_t walk_chain(uint32_t first, uint32_t id, const std::string& path, std::vector<uint32_t>* clusters) {
        uint64_t n = 0;
        uint32_t c = first;
        while(true) {
            // claim and fat_entry index by c without a check, so this must come first. It also
            // covers the chain's very first number, which comes straight from a directory entry or
            // the boot sector.
            if(!valid_cluster(c)) {
                fault("chains that end early", path + " (cluster " + std::to_string(c) + ")");
                return n;
            }
            if(!claim(c, id, path))
                return n;
            n++;
            if(clusters)
                clusters->push_back(c);
            if(n > owner_.size()) { // longer than the volume: a loop through others
                fault("chains that loop", path);
                return n;
            }
            uint32_t next = fat_entry(c);
            if(end_of_chain(next))
                return n;
            if(next == 0 || bad_mark(next)) {
                fault("chains that end early", path + " (cluster " + std::to_string(c) + ")");
                return n;
            }
            c = next;
        }
    }

    // A contiguous run (exFAT without a FAT chain).
    uint64_t claim_run(uint32_t first, uint64_t count, uint32_t id, const std::string& path) {
        // The first test keeps the subtraction from wrapping. With 10 slots and first = 8, only
        // clusters 8 and 9 are left, so a count of 3 is a fault.
        if(!valid_cluster(first) || count > owner_.size() - first) {
            fault("runs outside the cluster heap", path);
            return 0;
        }
        // The clusters of a run are all different, so claim cannot meet its own id here and its
        // answer is not needed.
        for(uint64_t i = 0; i < count; i++)
            claim(static_cast<uint32_t>(first + i), id, path);
        return count;
    }

    // Claims a file's or directory's clusters and (unless a FAT directory,
    // which has no size) checks their number against the size; collects
    // the clusters of a directory.
    void claim_object(
        uint32_t first,
        uint64_t size,
        bool contiguous,
        bool sized,
        const std::string& path,
        std::vector<uint32_t>* clusters
    ) {
        // A fresh id per object is what lets claim tell a loop, where the object meets itself,
        // from a cluster shared with another.
        uint32_t id = next_id_++;
        // First cluster 0 means that nothing is allocated, which fits only an object of size 0.
        if(first == 0) {
            if(sized && size != 0)
                fault("sizes that disagree with their chains", path + " (no clusters)");
            return;
        }
        // Rounds up to whole clusters: 5000 bytes in clusters of 4096 need 2.
        uint64_t want = (size + cluster_bytes_ - 1) / cluster_bytes_;
        uint64_t have;
        // The FAT is not read for a contiguous object; its length follows from the size alone.
        if(contiguous) {
            have = claim_run(first, want, id, path);
            if(clusters && have == want) {
                for(uint64_t i = 0; i < want; i++)
                    clusters->push_back(static_cast<uint32_t>(first + i));
            }
            return;
        }
        have = walk_chain(first, id, path, clusters);
        if(sized && have != want)
            fault("sizes that disagree with their chains", path + " (" + std::to_string(have) + " clusters)");
    }

    // ---- FAT12/16/32 ----------------------------------------------------

    void run_fat() {
        const uint8_t* b = vol_;
        uint32_t bps = le16(b + 11), spc = b[13], reserved = le16(b + 14), fats = b[16];
        uint32_t root_entries = le16(b + 17);
        // The 16-bit field is 0 when the number is in the 32-bit field instead; the FAT length
        // below works the same way.
        uint64_t total = le16(b + 19) ? le16(b + 19) : le32(b + 32);
        uint32_t fat_sectors = le16(b + 22) ? le16(b + 22) : le32(b + 36);
        // Besides telling a FAT volume from other data, this rules out the zero sizes that the
        // divisions below could not take.
        if(le16(b + 510) != 0xAA55 || bps < 512 || bps > 4096 || (bps & (bps - 1)) || !spc || (spc & (spc - 1)) ||
           !reserved || !fats || !fat_sectors || total * bps > bytes_) {
            out_->broken = "no FAT or exFAT boot sector";
            return;
        }
        // The fixed root directory has 32 bytes per entry, rounded up to whole sectors; with no
        // entries, as on FAT32, it takes none.
        uint64_t root_sectors = (root_entries * 32ull + bps - 1) / bps;
        uint64_t data = reserved + static_cast<uint64_t>(fats) * fat_sectors + root_sectors;
        // Must hold before the subtraction below, which would wrap otherwise.
        if(data >= total) {
            out_->broken = "boot sector regions beyond the volume";
            return;
        }
        uint64_t count = (total - data) / spc;
        // The number of clusters alone decides the type: 4084 is still FAT12, 4085 is FAT16 and
        // 65525 is FAT32.
        kind_ = count < 4085 ? Kind::kFat12 : count < 65525 ? Kind::kFat16 : Kind::kFat32;
        out_->type = kind_ == Kind::kFat12 ? "FAT12" : kind_ == Kind::kFat16 ? "FAT16" : "FAT32";
        uint64_t fat_bytes = static_cast<uint64_t>(fat_sectors) * bps;
        // Makes sure that fat_entry stays inside the FAT for every cluster. The 2 spare bytes for
        // FAT12 cover its 16-bit read: 100 clusters need 102 * 3 / 2 + 2 = 155 bytes.
        uint64_t needed =
            kind_ == Kind::kFat12 ? (count + 2) * 3 / 2 + 2 : (count + 2) * (kind_ == Kind::kFat16 ? 2 : 4);
        if(needed > fat_bytes) {
            out_->broken = "FAT smaller than the cluster count";
            return;
        }
        fat_ = static_cast<uint64_t>(reserved) * bps;
        heap_ = data * bps;
        cluster_bytes_ = static_cast<uint64_t>(spc) * bps;
        owner_.assign(count + 2, kNoOwner);
        next_id_ = kFileSystem + 1;

        for(uint32_t i = 1; i < fats; i++) {
            const uint8_t* first = vol_ + fat_;
            const uint8_t* copy = first + i * fat_bytes;
            uint64_t differ = 0, at = 0;
            for(uint64_t k = 0; k < fat_bytes; k++) {
                // differ counts all differing bytes, while at keeps the position of the first,
                // since the increment yields 0 only once.
                if(first[k] != copy[k] && !differ++)
                    at = k;
            }
            if(differ)
                fault(
                    "FAT copies that differ",
                    "copy " + std::to_string(i + 1) + ": " + std::to_string(differ) + " bytes from byte " +
                        std::to_string(at)
                );
        }

        std::vector<uint8_t> root;
        // FAT32 keeps its root in a cluster chain like other directories. On FAT12 and FAT16 it is
        // a fixed region that ends where the clusters begin.
        if(kind_ == Kind::kFat32) {
            std::vector<uint32_t> clusters;
            walk_chain(le32(b + 44), kFileSystem, "/", &clusters);
            root = gather(clusters);
        } else {
            root.assign(vol_ + heap_ - root_sectors * bps, vol_ + heap_);
        }
        walk_fat_dir(root);

        // Needs the finished walk: an entry in use that no file or directory has claimed is lost.
        // Clusters marked bad are left out, as they belong to nobody.
        for(uint32_t c = 2; c < owner_.size(); c++) {
            uint32_t v = fat_entry(c);
            if(v != 0 && !bad_mark(v) && owner_[c] == kNoOwner)
                fault("lost clusters", std::to_string(c));
        }
    }

    // Joins the clusters in chain order, so that an entry set crossing a cluster border can be
    // read in one piece.
    std::vector<uint8_t> gather(const std::vector<uint32_t>& clusters) const {
        std::vector<uint8_t> d;
        d.reserve(clusters.size() * cluster_bytes_);
        for(uint32_t c : clusters)
            d.insert(d.end(), cluster_data(c), cluster_data(c) + cluster_bytes_);
        return d;
    }

    static std::string short_name(const uint8_t* e) {
        std::string n(reinterpret_cast<const char*>(e), 8);
        // For an all-blank field find_last_not_of gives npos, and npos + 1 is 0, so everything is
        // erased. "README  TXT" becomes "README.TXT".
        n.erase(n.find_last_not_of(' ') + 1);
        std::string x(reinterpret_cast<const char*>(e + 8), 3);
        x.erase(x.find_last_not_of(' ') + 1);
        return x.empty() ? n : n + "." + x;
    }

    // Directories are walked from a list rather than by recursion, so a
    // deep or self-containing tree cannot exhaust the stack; a directory
    // whose claim found a fault (its clusters already another's) is not
    // entered.
    void enter_dir(uint32_t first, uint64_t size, bool contiguous, bool sized, const std::string& name) {
        std::vector<uint32_t> clusters;
        // Compares total counts, not the number of kinds, because a second fault of a known kind
        // adds no new element to the list.
        size_t faults_before = fault_total();
        claim_object(first, size, contiguous, sized, name, &clusters);
        if(fault_total() == faults_before && !clusters.empty())
            todo_.emplace_back(gather(clusters), name);
    }

    // Takes the next directory to walk.
    bool next_dir(std::vector<uint8_t>* dir, std::string* path) {
        // Takes from the back of the list, so the directory found last is walked first. The root
        // passes through here too and is counted.
        if(todo_.empty())
            return false;
        *dir = std::move(todo_.back().first);
        *path = std::move(todo_.back().second);
        todo_.pop_back();
        out_->directories++;
        return true;
    }

    void walk_fat_dir(std::vector<uint8_t> root) {
        todo_.emplace_back(std::move(root), "");
        std::vector<uint8_t> dir;
        std::string path;
        while(next_dir(&dir, &path)) {
            for(size_t at = 0; at + 32 <= dir.size(); at += 32) {
                const uint8_t* e = &dir[at];
                // A first byte of 0 marks the end of the directory; what follows is unused.
                if(e[0] == 0)
                    break;
                // Skips deleted entries, long-name parts, volume labels and the "." and ".."
                // entries. Following those last two would claim the directory's own or its
                // parent's clusters again and report false cross-links.
                if(e[0] == 0xE5 || (e[11] & 0x3F) == 0x0F || (e[11] & 0x08) || e[0] == '.')
                    continue;
                // Only FAT32 has the upper 16 bits of the cluster number at offset 20: 1 there and
                // 5 at offset 26 make 0x10005.
                uint32_t first = le16(e + 26) | (kind_ == Kind::kFat32 ? static_cast<uint32_t>(le16(e + 20)) << 16 : 0);
                std::string name = path + "/" + short_name(e);
                if(e[11] & 0x10) {
                    enter_dir(first, 0, false, false, name);
                } else {
                    out_->files++;
                    claim_object(first, le32(e + 28), false, true, name, nullptr);
                }
            }
        }
    }

    size_t fault_total() const {
        size_t n = 0;
        for(const auto& f : out_->faults)
            n += f.count;
        return n;
    }

    // ---- exFAT ------------------------------------------------------------

    void run_exfat() {
        const uint8_t* b = vol_;
        uint32_t bps_shift = b[108], spc_shift = b[109];
        // The lower and upper limits on bps_shift come first, so 25 - bps_shift cannot wrap. The
        // two shifts together allow clusters of up to 32 MiB.
        if(le16(b + 510) != 0xAA55 || bps_shift < 9 || bps_shift > 12 || spc_shift > 25 - bps_shift) {
            out_->broken = "exFAT boot sector with bad sizes";
            return;
        }
        kind_ = Kind::kExfat;
        out_->type = "exFAT";
        uint64_t bps = 1ull << bps_shift;
        cluster_bytes_ = bps << spc_shift;
        uint64_t count = le32(b + 92);
        fat_ = le32(b + 80) * bps;
        heap_ = le32(b + 88) * bps;
        // The FAT must lie in the volume and have 4 bytes for each cluster and the two reserved
        // entries, and the clusters must fit as well. This also keeps owner_ in proportion to the
        // volume's real size.
        if(!in_volume(fat_, le32(b + 84) * bps) || le32(b + 84) * bps < (count + 2) * 4 ||
           !in_volume(heap_, count * cluster_bytes_)) {
            out_->broken = "exFAT regions beyond the volume";
            return;
        }
        owner_.assign(count + 2, kNoOwner);
        next_id_ = kFileSystem + 1;
        std::vector<uint32_t> root;
        walk_chain(le32(b + 96), kFileSystem, "/", &root);
        // walk_exfat_dir sets this when it meets a usable bitmap entry in the root.
        bitmap_ = nullptr;
        walk_exfat_dir(gather(root));
        if(!bitmap_) {
            out_->broken = "no allocation bitmap in the root directory";
            return;
        }
        for(uint32_t c = 2; c < owner_.size(); c++) {
            // Cluster 2 is bit 0 of byte 0, so cluster 12 is bit 2 of byte 1.
            bool set = bitmap_[(c - 2) / 8] >> ((c - 2) % 8) & 1;
            if(set && owner_[c] == kNoOwner)
                fault("lost clusters", std::to_string(c));
            if(!set && owner_[c] != kNoOwner)
                fault("clusters in use but free in the bitmap", std::to_string(c));
        }
    }

    static uint16_t set_checksum(const uint8_t* set, size_t len) {
        uint16_t sum = 0;
        for(size_t i = 0; i < len; i++) {
            // Bytes 2 and 3 hold the stored checksum itself and are left out.
            if(i == 2 || i == 3)
                continue;
            // Rotates the sum right by one bit, then adds the byte: a sum of 1 and a byte of 5
            // give 0x8005.
            sum = static_cast<uint16_t>((sum & 1 ? 0x8000 : 0) + (sum >> 1) + set[i]);
        }
        return sum;
    }

    // The name of an entry set as far as it can be read (ASCII; others '?').
    static std::string set_name(const uint8_t* set, size_t entries, size_t name_length) {
        std::string n;
        // The names start at the third entry, after the file and stream entries, with 15 UTF-16
        // units in each from offset 2.
        for(size_t e = 2; e < entries && n.size() < name_length; e++) {
            for(size_t k = 0; k < 15 && n.size() < name_length; k++) {
                uint16_t u = le16(set + e * 32 + 2 + 2 * k);
                n += u >= 0x20 && u < 0x7F ? static_cast<char>(u) : '?';
            }
        }
        return n;
    }

    void walk_exfat_dir(std::vector<uint8_t> root) {
        todo_.emplace_back(std::move(root), "");
        std::vector<uint8_t> dir;
        std::string path;
        // True for the first directory taken, which is the root; bitmap and up-case entries count
        // only there.
        bool is_root = true;
        while(next_dir(&dir, &path)) {
            for(size_t at = 0; at + 32 <= dir.size();) {
                const uint8_t* e = &dir[at];
                uint8_t type = e[0];
                if(type == 0)
                    break;
                if(is_root && type == 0x81) {
                    uint64_t len = le64(e + 24);
                    size_t faults_before = fault_total();
                    claim_object(le32(e + 20), len, false, true, "(allocation bitmap)", nullptr);
                    uint32_t first = le32(e + 20);
                    // run_exfat reads the bitmap as one flat array, so it is used only if its
                    // claim was clean, it has a bit for every cluster (1000 clusters need 125
                    // bytes) and that many clusters from first on lie in the volume.
                    if(fault_total() == faults_before && len * 8 >= owner_.size() - 2 && valid_cluster(first) &&
                       (len + cluster_bytes_ - 1) / cluster_bytes_ <= owner_.size() - first)
                        bitmap_ = cluster_data(first); // the bitmap lies in consecutive clusters
                } else if(is_root && type == 0x82) {
                    claim_object(le32(e + 20), le64(e + 24), false, true, "(up-case table)", nullptr);
                }
                if(type != 0x85) {
                    at += 32;
                    continue;
                }
                size_t secondaries = e[1];
                size_t entries = secondaries + 1;
                std::string where = path + "/(entry " + std::to_string(at / 32) + ")";
                // The size test must come before the look at the next entry. The set's own length
                // is not to be relied on here, so the walk moves on by a single entry.
                if(secondaries < 2 || at + entries * 32 > dir.size() || dir[at + 32] != 0xC0) {
                    fault("incomplete entry sets", where);
                    at += 32;
                    continue;
                }
                const uint8_t* s = e + 32;
                size_t name_length = s[3];
                size_t names = 0;
                while(names + 2 < entries && e[(names + 2) * 32] == 0xC1)
                    names++;
                std::string name = path + "/" + set_name(e, entries, name_length);
                // Two name entries hold up to 30 characters, so a name of 31 needs a third.
                if(name_length == 0 || names * 15 < name_length) {
                    fault("incomplete entry sets", name);
                    at += entries * 32;
                    continue;
                }
                // Only reported: the set's clusters are still claimed below, or they would show up
                // as lost as well.
                if(set_checksum(e, entries * 32) != le16(e + 2))
                    fault("entry sets with a bad checksum", name);
                // This flag says that the clusters lie in one run and the FAT has no chain for
                // them.
                bool contiguous = s[1] & 2;
                uint64_t size = le64(s + 24);
                if(le16(e + 4) & 0x10) {
                    enter_dir(le32(s + 20), size, contiguous, true, name);
                } else {
                    out_->files++;
                    claim_object(le32(s + 20), size, contiguous, true, name, nullptr);
                }
                at += entries * 32;
            }
            is_root = false;
        }
    }

    // Points into the caller's image, as bitmap_ does, so the image must outlive the Auditor.
    const uint8_t* vol_;
    uint64_t bytes_;
    AuditVolume* out_;
    Kind kind_ = Kind::kFat16;
    // fat_ and heap_ are byte offsets from the start of the volume; heap_ is where cluster 2
    // begins.
    uint64_t fat_ = 0, heap_ = 0, cluster_bytes_ = 512;
    std::vector<uint32_t> owner_; // per cluster: kNoOwner, kFileSystem or an entry's id
    uint32_t next_id_ = kFileSystem + 1;
    const uint8_t* bitmap_ = nullptr;
    std::vector<std::pair<std::vector<uint8_t>, std::string>> todo_; // directories still to walk
};

} // namespace

// The returned text concerns the partition table alone; trouble inside a partition goes into its
// own entry in volumes.
std::string card_audit(const uint8_t* image, uint64_t bytes, std::vector<AuditVolume>* volumes) {
    if(bytes < 512 || le16(image + 510) != 0xAA55)
        return "no partition table";
    static const char* const kNames[4] = {"/bkp", "/ext", "partition 3", "partition 4"};
    for(int p = 0; p < 4; p++) {
        const uint8_t* e = image + 446 + 16 * p;
        // Type 0 marks an unused slot. Names go by slot, so a gap does not shift the later ones.
        if(e[4] == 0)
            continue;
        AuditVolume v;
        v.name = kNames[p];
        // The table counts in 512-byte sectors. The 64-bit factor keeps the product from wrapping
        // for offsets of 4 GiB and more.
        uint64_t start = le32(e + 8) * 512ull, len = le32(e + 12) * 512ull;
        if(start > bytes || len > bytes - start || len == 0)
            v.broken = "partition beyond the image";
        else
            Auditor(image + start, len, &v).run();
        // The Auditor writes through a pointer to v, so v is moved only after run has returned.
        // Broken volumes are listed too.
        volumes->push_back(std::move(v));
    }
    return volumes->empty() ? "no partitions" : "";
}
