// card_tool: prepares and inspects card images with the device's own file
// system library and card layout.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card_audit.h"
#include "card_image.h"
#include <fatfs/card_layout.h>
#include <fatfs/fatfs.h>

namespace fs = std::filesystem;

namespace {

// Thrown by fail and caught in main, which closes the card, prints the message and returns status
// as the exit code.
struct Failure {
    std::string message;
    int status;
};

[[noreturn]] void fail(const std::string& message, int status = 1) {
    throw Failure{message, status};
}

// Stays 0 unless cmd_audit finds a fault or a volume it cannot walk; main returns it after the
// card is closed.
int g_status; // a command's exit status when it does not fail

const char* kUsage = "usage: card_tool COMMAND CARD ARGS...   (card_tool COMMAND --help for details)\n"
                     "  format CARD --size SIZE      lay out and format a card image\n"
                     "  ls CARD PATH                 list a directory or show a file\n"
                     "  put CARD LOCAL... PATH       copy files and directories onto the card\n"
                     "  get CARD PATH LOCAL          copy a file or directory from the card\n"
                     "  rm CARD PATH [-r]            remove a file or (with -r) a directory tree\n"
                     "  mkdir CARD PATH              make a directory (and missing parents)\n"
                     "  df CARD                      show size and free space of both volumes\n"
                     "  label CARD VOLUME [TEXT]     show or set a volume label\n"
                     "  audit CARD                   check both volumes for lost and shared clusters\n"
                     "PATH begins with /ext (partition 2) or /bkp (partition 1).\n";

struct CommandHelp {
    const char* name;
    const char* text;
};

// Main looks the command name up here, so an entry's name has to match the one in kCommands for
// its --help to be found.
const CommandHelp kHelp[] = {
    {"format",
     "card_tool format CARD --size SIZE\n"
     "  Creates or overwrites CARD as a card of SIZE bytes (suffixes K, M, G, T; powers of 1024)\n"
     "  with the device's layout: partition 1 = 256 MiB backup volume /bkp, partition 2 =\n"
     "  the rest, /ext; both exFAT.\n"},
    {"ls",
     "card_tool ls CARD PATH\n  Lists the directory PATH ('d' marks directories, then the size and name),\n"
     "  or shows the one file PATH.\n"},
    {"put",
     "card_tool put CARD LOCAL... PATH\n  Copies local files and directories (recursively) onto the card. When PATH "
     "is\n"
     "  an existing directory they go inside it; otherwise the one LOCAL becomes PATH. A file\n"
     "  that cannot be copied whole (a full volume) is removed again.\n"},
    {"get",
     "card_tool get CARD PATH LOCAL\n  Copies a file or a directory tree from the card. When LOCAL is an existing\n"
     "  directory the copy goes inside it. Stops at a folder that contains itself and at more\n"
     "  data than the volume holds. ls, get, df and label without TEXT never write the image.\n"},
    {"rm", "card_tool rm CARD PATH [-r]\n  Removes a file or an empty directory; with -r a whole directory tree.\n"},
    {"mkdir", "card_tool mkdir CARD PATH\n  Makes the directory PATH and any missing parents.\n"},
    {"df", "card_tool df CARD\n  Shows each volume's type, total and free bytes, cluster size and label.\n"},
    {"label",
     "card_tool label CARD VOLUME [TEXT]\n  Shows the label of VOLUME (/ext or /bkp), or sets it to TEXT (\"\" removes "
     "it).\n"},
    {"audit",
     "card_tool audit CARD\n"
     "  Reads every volume's structures directly (not through the file system library) and\n"
     "  checks them: every allocated cluster owned by exactly one file, directory or the file\n"
     "  system (lost and cross-linked clusters), chains that end early or loop, FAT copies\n"
     "  that differ, exFAT entry sets that are incomplete or fail their checksum, the exFAT\n"
     "  allocation bitmap against the clusters in use, and sizes against their chains.\n"
     "  Prints one line per volume and one per kind of fault (count, first few).\n"
     "  Exit status: 0 clean, 1 faults found or unreadable image, 64 bad command line.\n"},
};

// FR_DENIED has more than one cause, so commands that know which one applies test for it first and
// give their own text instead of this one.
const char* fr_text(FRESULT r) {
    switch(r) {
    case FR_OK:
        return "ok";
    case FR_DISK_ERR:
        return "card read or write failed";
    case FR_INT_ERR:
        return "damaged file system";
    case FR_NOT_READY:
        return "card not ready";
    case FR_NO_FILE:
        return "no such file";
    case FR_NO_PATH:
        return "no such directory";
    case FR_INVALID_NAME:
        return "invalid name";
    case FR_DENIED:
        return "access denied or volume full";
    case FR_EXIST:
        return "already exists";
    case FR_NO_FILESYSTEM:
        return "no valid file system (bad image)";
    case FR_MKFS_ABORTED:
        return "card too small for this layout";
    default:
        return "file system error";
    }
}

// Turns a library result into a Failure, so code after a check may rely on the call having worked.
void check(FRESULT r, const std::string& what) {
    if(r != FR_OK)
        fail(what + ": " + fr_text(r));
}

// These three arrays share one index, the volume number: 0 is /bkp and 1 is /ext. A prefix such as
// "1:/" takes three characters and the ending zero, which fills the four bytes. The FATFS objects
// must outlive the mount, hence their place here and not in a function.
FATFS g_volumes[FF_VOLUMES];
char g_prefix[FF_VOLUMES][4];
bool g_mounted[FF_VOLUMES];

// Unmounting writes what the volumes still hold (the FAT32 free count).
void close_card() {
    // Volumes are unmounted while the image is still open, because what they write back goes
    // through its descriptor. Clearing the flag makes a second call harmless.
    for(int v = 0; v < FF_VOLUMES; v++) {
        if(g_mounted[v])
            f_mount(nullptr, g_prefix[v], 0);
        g_mounted[v] = false;
    }
    card_image_close();
}

// Makes the image reachable by the library but mounts nothing; card_path does that when a command
// first names a volume. This lets format work on a card that has no file system yet and audit read
// one that would not mount.
void open_card(const std::string& card, bool writable, uint64_t create_size = 0) {
    std::string err = card_image_open(card, create_size, writable);
    if(!err.empty())
        fail(err);
    fatfs_unlink_all_drivers();
    // Linking fills in the g_prefix slot that card_path and cmd_format later use as the start of
    // their paths.
    for(auto& p : g_prefix)
        fatfs_link_driver(card_image_driver(), p, 0);
}

// "/ext/a/b" -> "1:/a/b"; mounts the volume on first use.
std::string card_path(const std::string& path) {
    int vol;
    std::string rest;
    // Matches a whole path component: "/ext" and "/ext/a" pass, "/extra" does not.
    auto starts = [&](const char* v) {
        size_t n = strlen(v);
        return path.compare(0, n, v) == 0 && (path.size() == n || path[n] == '/');
    };
    if(starts("/ext")) {
        vol = 1;
        rest = path.substr(4);
    } else if(starts("/bkp")) {
        vol = 0;
        rest = path.substr(4);
    } else
        fail(path + ": path must begin with /ext or /bkp");
    if(!g_mounted[vol]) {
        // The last argument, 1, mounts at once, so a bad file system is reported here and not at
        // the first file access. The note is used both ways: it is added to the error when the
        // mount fails, and printed as a warning when the volume mounts read-only.
        FRESULT r = f_mount(&g_volumes[vol], g_prefix[vol], 1);
        const char* note = g_volumes[vol].check_note;
        std::string name = vol ? "/ext" : "/bkp";
        if(r != FR_OK)
            fail(name + ": " + fr_text(r) + (note ? std::string(": ") + note : ""));
        if(note)
            fprintf(stderr, "card_tool: %s: mounted read-only: %s\n", name.c_str(), note);
        // Set after the failure test, so close_card unmounts just the volumes that did mount.
        g_mounted[vol] = true;
    }
    // Trailing slashes go first, so "/ext/" and "/ext" both become "1:/". Other functions
    // recognise a volume root by that length of 3.
    while(!rest.empty() && rest.back() == '/')
        rest.pop_back();
    // The prefix already ends in a slash, so the one that begins rest is dropped: "/ext/a/" leaves
    // "/a" and gives "1:/a".
    return std::string(g_prefix[vol]) + (rest.empty() ? "" : rest.substr(1));
}

// A volume root already ends in a slash and other card paths do not: "1:/" and "a" give "1:/a",
// then "b" gives "1:/a/b". dir must not be empty, since its last character is read.
std::string join(const std::string& dir, const std::string& name) {
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Strips trailing slashes before it cuts, so "a/b/" gives "b" and not an empty name. The path "/"
// alone gives an empty name.
std::string base_name(const std::string& path) {
    std::string p = path;
    while(p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// Answers false just for a missing file or path; other errors end the command through check. For a
// volume root, which has no directory entry to ask about, info is left unfilled, so callers must
// look at is_dir before they read it.
bool stat_card(const std::string& cpath, FILINFO* info, bool* is_dir) {
    if(cpath.size() == 3) { // a volume root
        *is_dir = true;
        return true;
    }
    FRESULT r = f_stat(cpath.c_str(), info);
    if(r == FR_NO_FILE || r == FR_NO_PATH)
        return false;
    check(r, cpath);
    *is_dir = (info->fattrib & AM_DIR) != 0;
    return true;
}

// Accepts a decimal number with an optional unit and rounds down to whole sectors: "1.5K" gives
// 1536 bytes, and "1000" gives 512.
uint64_t parse_size(const std::string& s) {
    char* end = nullptr;
    double v = strtod(s.c_str(), &end);
    if(end == s.c_str() || v <= 0)
        fail(s + ": bad size");
    std::string suf(end);
    uint64_t mul = 1;
    if(!suf.empty()) {
        char c = static_cast<char>(toupper(suf[0]));
        std::string tail = suf.substr(1);
        // What follows the unit letter may be nothing, "B" or "iB", so "4G", "4GB" and "4GiB" mean
        // the same, all in powers of 1024.
        if(!(tail.empty() || tail == "B" || tail == "iB" || tail == "IB"))
            fail(s + ": bad size");
        mul = c == 'K' ? 1ull << 10 : c == 'M' ? 1ull << 20 : c == 'G' ? 1ull << 30 : c == 'T' ? 1ull << 40 : 0;
        // A lone "B" means bytes. The letter B matches none of the units above, so mul is 0 here
        // until this sets it; "BB" keeps the 0 and is refused below.
        if(c == 'B' && tail.empty())
            mul = 1;
        if(!mul)
            fail(s + ": bad size");
    }
    uint64_t bytes = static_cast<uint64_t>(v * static_cast<double>(mul));
    return bytes / 512 * 512;
}

// ---- Commands --------------------------------------------------------------

void cmd_format(const std::vector<std::string>& a) {
    if(a.size() != 3 || a[1] != "--size")
        fail("format: expected CARD --size SIZE");
    uint64_t size = parse_size(a[2]);
    uint32_t total = static_cast<uint32_t>(size / 512);
    CardLayoutPartition parts[2];
    // The 64-bit test stands first because total has already been cut to 32 bits; for a larger
    // size the layout is not asked about a wrong count. The second partition needs at least 0x1000
    // sectors, which is 2 MiB. Failing here comes before open_card, so a bad size leaves an
    // existing CARD file untouched.
    if(size / 512 > 0xFFFFFFFFull || !card_layout_partitions(total, parts) || parts[1].count < 0x1000) {
        fail(a[2] + ": size does not fit the card layout (at least about 260 MiB, at most 2 TiB)");
    }
    open_card(a[0], true, size);
    uint8_t work[512];
    uint32_t szt[4];
    card_layout_fdisk_sizes(total, szt);
    // The partition table is written before formatting, since the two volumes are placed in its
    // partitions.
    check(f_fdisk(0, szt, work), "partitioning");
    // Static because 64 KiB is a lot for the stack; both volumes are formatted through it in turn.
    static uint8_t big[64 * 1024];
    for(int v = 0; v < 2; v++) {
        check(f_mkfs(g_prefix[v], FM_EXFAT, 0, big, sizeof(big)), std::string("formatting ") + (v ? "/ext" : "/bkp"));
    }
}

void cmd_ls(const std::vector<std::string>& a) {
    if(a.size() != 2)
        fail("ls: expected CARD PATH");
    std::string cp = card_path(a[1]);
    FILINFO info;
    bool is_dir;
    if(!stat_card(cp, &info, &is_dir))
        fail(a[1] + ": no such file or directory");
    // A volume root counts as a directory, so this branch is not reached with info unfilled.
    if(!is_dir) {
        printf("- %12llu %s\n", static_cast<unsigned long long>(info.fsize), info.fname);
        return;
    }
    DIR d;
    check(f_opendir(&d, cp.c_str()), a[1]);
    while(true) {
        check(f_readdir(&d, &info), a[1]);
        // The library marks the end of a directory with an empty name and not with an error.
        if(!info.fname[0])
            break;
        bool dir = info.fattrib & AM_DIR;
        printf("%c %12llu %s\n", dir ? 'd' : '-', static_cast<unsigned long long>(info.fsize), info.fname);
    }
    f_closedir(&d);
}

// The 1 MiB copy buffer shared by put_file and get_file. It holds nothing between calls, and a
// tree copy handles one file at a time, so sharing it is enough.
std::vector<uint8_t> g_buffer(1 << 20);

void put_file(const fs::path& local, const std::string& cp, const std::string& shown) {
    std::ifstream in(local, std::ios::binary);
    if(!in)
        fail(local.string() + ": cannot read");
    FIL f;
    check(f_open(&f, cp.c_str(), FA_WRITE | FA_CREATE_ALWAYS), shown);
    // The last block is usually short: the read then sets the stream's end state but still
    // delivers its bytes, so the count is tested and not the stream. A file of exactly 1 MiB takes
    // a second read that gives 0, and an empty local file creates an empty one on the card.
    while(in) {
        in.read(reinterpret_cast<char*>(g_buffer.data()), static_cast<std::streamsize>(g_buffer.size()));
        uint32_t n = static_cast<uint32_t>(in.gcount());
        if(!n)
            break;
        uint32_t bw = 0;
        FRESULT r = f_write(&f, g_buffer.data(), n, &bw);
        // A full volume shows as FR_OK with fewer bytes written than asked for, so both the result
        // and the count are tested. The file is closed before it is unlinked.
        if(r != FR_OK || bw < n) { // nothing half-copied stays behind
            f_close(&f);
            f_unlink(cp.c_str());
            fail(shown + ": " + (r != FR_OK ? fr_text(r) : "volume full"));
        }
    }
    // Closing writes back cached data and the directory entry, so it can still fail after good
    // writes; the file is then removed like a partial one.
    FRESULT r = f_close(&f);
    if(r != FR_OK) {
        f_unlink(cp.c_str());
        check(r, shown);
    }
}

// Copies depth first, making a directory before its contents. cp is the library's path and shown
// the user's, and both grow by the same name at each level so that errors speak in the user's
// terms.
void put_tree(const fs::path& local, const std::string& cp, const std::string& shown) {
    std::error_code ec;
    if(fs::is_directory(local, ec)) {
        FRESULT r = f_mkdir(cp.c_str());
        // An existing directory is accepted, so a tree merges into what is there and files of the
        // same name are replaced. An existing file in that place is an error.
        if(r == FR_EXIST) {
            FILINFO info;
            bool is_dir;
            if(!stat_card(cp, &info, &is_dir) || !is_dir)
                fail(shown + ": exists and is not a directory");
        } else if(r == FR_DENIED) {
            fail(shown + ": volume full");
        } else {
            check(r, shown);
        }
        std::vector<fs::path> kids;
        for(const auto& e : fs::directory_iterator(local))
            kids.push_back(e.path());
        // The order of a directory iterator is unspecified; sorting makes the copy order, and so
        // the order in which entries are created, repeatable.
        std::sort(kids.begin(), kids.end());
        for(const auto& k : kids) {
            std::string n = k.filename().string();
            put_tree(k, join(cp, n), join(shown, n));
        }
    } else if(fs::exists(local, ec)) {
        put_file(local, cp, shown);
    } else {
        fail(local.string() + ": no such file or directory");
    }
}

void cmd_put(const std::vector<std::string>& a) {
    if(a.size() < 3)
        fail("put: expected CARD LOCAL... PATH");
    const std::string& dest = a.back();
    std::string cp = card_path(dest);
    FILINFO info;
    bool is_dir = false;
    bool exists = stat_card(cp, &info, &is_dir);
    if(exists && is_dir) {
        // Index 0 is CARD and the last is the destination, so the locals lie between them. With
        // /ext/d an existing directory, "a/b" becomes /ext/d/b.
        for(size_t i = 1; i + 1 < a.size(); i++) {
            std::string n = base_name(a[i]);
            put_tree(a[i], join(cp, n), join(dest, n));
        }
    } else if(a.size() == 3) {
        put_tree(a[1], cp, dest);
    } else {
        fail(dest + ": no such directory");
    }
}

// What get may still copy: a volume never holds more than its data area,
// so a copy beyond it (files sharing clusters) stops.
uint64_t g_get_budget;

void get_file(const std::string& cp, const std::string& shown, const fs::path& local) {
    FIL f;
    check(f_open(&f, cp.c_str(), FA_READ), shown);
    // Comparing before subtracting keeps the unsigned budget from wrapping. The size is charged in
    // full before the local file is created, so a file over the budget leaves no local copy.
    if(f_size(&f) > g_get_budget)
        fail(shown + ": more data than the volume holds");
    g_get_budget -= f_size(&f);
    std::ofstream out(local, std::ios::binary | std::ios::trunc);
    if(!out)
        fail(local.string() + ": cannot write");
    while(true) {
        uint32_t br = 0;
        check(f_read(&f, g_buffer.data(), static_cast<uint32_t>(g_buffer.size()), &br), shown);
        if(!br)
            break;
        out.write(reinterpret_cast<const char*>(g_buffer.data()), br);
    }
    f_close(&f);
    if(!out)
        fail(local.string() + ": write failed");
}

// parents: the first clusters of the folders above, to stop at a folder
// that contains itself.
void get_dir(const std::string& cp, const std::string& shown, const fs::path& local, std::vector<uint32_t>& parents) {
    DIR d;
    check(f_opendir(&d, cp.c_str()), shown);
    // Folders are compared by first cluster because a looping tree gives the same folder a new,
    // longer path at each turn. The test comes before the local directory is made, so the repeated
    // folder is not created.
    if(std::find(parents.begin(), parents.end(), d.obj.sclust) != parents.end()) {
        f_closedir(&d);
        fail(shown + ": folder contains itself (damaged file system)");
    }
    std::error_code ec;
    fs::create_directories(local, ec);
    if(ec)
        fail(local.string() + ": " + ec.message());
    // The entries are collected and the directory closed before descending, so depth does not add
    // open directories.
    std::vector<std::pair<std::string, bool>> entries;
    FILINFO info;
    while(true) {
        check(f_readdir(&d, &info), shown);
        if(!info.fname[0])
            break;
        entries.emplace_back(info.fname, (info.fattrib & AM_DIR) != 0);
    }
    f_closedir(&d);
    // Pushed for the children and popped after them, so parents holds just the chain from the
    // starting folder down to this one. Folders beside each other are not compared.
    parents.push_back(d.obj.sclust);
    for(const auto& [n, is_dir] : entries) {
        if(is_dir)
            get_dir(join(cp, n), join(shown, n), local / n, parents);
        else
            get_file(join(cp, n), join(shown, n), local / n);
    }
    parents.pop_back();
}

void cmd_get(const std::vector<std::string>& a) {
    if(a.size() != 3)
        fail("get: expected CARD PATH LOCAL");
    std::string cp = card_path(a[1]);
    fs::path local = a[2];
    std::error_code ec;
    // As with put, an existing directory takes the copy inside it: getting /ext into an existing
    // "out" writes to out/ext.
    if(fs::is_directory(local, ec))
        local /= base_name(a[1]);
    FILINFO info;
    bool is_dir;
    if(!stat_card(cp, &info, &is_dir))
        fail(a[1] + ": no such file or directory");
    const FATFS& vol = g_volumes[cp[0] - '0'];
    // Cluster numbers start at 2, so the table has two entries more than there are clusters. With
    // 1002 entries and 64 sectors per cluster the budget is 1000 * 64 * 512 = 32768000 bytes. The
    // volume is found by the digit that begins cp, and card_path has mounted it by then.
    g_get_budget = static_cast<uint64_t>(vol.n_fatent - 2) * vol.csize * 512;
    std::vector<uint32_t> parents;
    if(is_dir)
        get_dir(cp, a[1], local, parents);
    else
        get_file(cp, a[1], local);
}

// Removes children before their directory, because the library refuses to unlink one that is not
// empty. A failure ends the command at once, and what was removed before it stays removed.
void remove_tree(const std::string& cp, const std::string& shown) {
    FILINFO info;
    bool is_dir;
    if(!stat_card(cp, &info, &is_dir))
        fail(shown + ": no such file or directory");
    if(is_dir) {
        DIR d;
        check(f_opendir(&d, cp.c_str()), shown);
        // Names are gathered first so that the directory is not changed while it is being read.
        std::vector<std::string> names;
        while(true) {
            check(f_readdir(&d, &info), shown);
            if(!info.fname[0])
                break;
            names.push_back(info.fname);
        }
        f_closedir(&d);
        for(const auto& n : names)
            remove_tree(join(cp, n), join(shown, n));
    }
    // A volume root has no entry to unlink, so it is emptied and left in place.
    if(cp.size() > 3)
        check(f_unlink(cp.c_str()), shown);
}

void cmd_rm(const std::vector<std::string>& a) {
    bool recursive = false;
    std::vector<std::string> args;
    // The flag may stand before or after PATH, so it is filtered out before the arguments are
    // counted.
    for(const auto& s : a) {
        if(s == "-r")
            recursive = true;
        else
            args.push_back(s);
    }
    if(args.size() != 2)
        fail("rm: expected CARD PATH [-r]");
    std::string cp = card_path(args[1]);
    FILINFO info;
    bool is_dir;
    if(!stat_card(cp, &info, &is_dir))
        fail(args[1] + ": no such file or directory");
    if(recursive) {
        remove_tree(cp, args[1]);
        return;
    }
    // Without -r a root is refused here; with -r, remove_tree empties it.
    if(cp.size() == 3)
        fail(args[1] + ": is a volume root (use -r to empty it)");
    FRESULT r = f_unlink(cp.c_str());
    // A refusal on a directory is taken to mean that it still has entries; for a file the general
    // text from check is used.
    if(r == FR_DENIED && is_dir)
        fail(args[1] + ": directory not empty (use -r)");
    check(r, args[1]);
}

// Makes the path one prefix at a time. For "1:/a/b" the first turn finds the slash at 4 and makes
// "1:/a"; the second starts at 5, finds none and makes the whole "1:/a/b". An existing parent is
// passed over, but an existing last part is an error.
void cmd_mkdir(const std::vector<std::string>& a) {
    if(a.size() != 2)
        fail("mkdir: expected CARD PATH");
    std::string cp = card_path(a[1]);
    if(cp.size() == 3)
        fail(a[1] + ": already exists");
    // Starts behind the "1:/" prefix, so the volume's own slash is not taken for a separator.
    size_t pos = 3;
    while(true) {
        size_t slash = cp.find('/', pos);
        std::string part = cp.substr(0, slash);
        FRESULT r = f_mkdir(part.c_str());
        if(slash == std::string::npos) {
            if(r == FR_DENIED)
                fail(a[1] + ": volume full");
            check(r, a[1]);
            return;
        }
        if(r != FR_EXIST) {
            if(r == FR_DENIED)
                fail(a[1] + ": volume full");
            check(r, a[1]);
        }
        pos = slash + 1;
    }
}

const char* type_name(uint8_t t) {
    switch(t) {
    case FS_FAT12:
        return "FAT12";
    case FS_FAT16:
        return "FAT16";
    case FS_FAT32:
        return "FAT32";
    case FS_EXFAT:
        return "exFAT";
    default:
        return "?";
    }
}

// Goes through card_path, so both volumes must mount; a failure on either ends the listing there,
// after the rows already printed.
void cmd_df(const std::vector<std::string>& a) {
    if(a.size() != 1)
        fail("df: expected CARD");
    printf("%-6s %-6s %14s %14s %8s  %s\n", "volume", "type", "total", "free", "cluster", "label");
    for(const char* v : {"/bkp", "/ext"}) {
        std::string cp = card_path(v);
        FATFS* f;
        uint32_t nfree;
        check(f_getfree(cp.c_str(), &nfree, &f), v);
        char label[40];
        check(f_getlabel(cp.c_str(), label, nullptr), v);
        // Held in 64 bits so that the products below are too: 200000 free clusters of 32768 bytes
        // are 6553600000 bytes, more than 32 bits hold.
        uint64_t bcs = static_cast<uint64_t>(f->csize) * 512;
        printf(
            "%-6s %-6s %14llu %14llu %8llu  %s\n",
            v,
            type_name(f->fs_type),
            static_cast<unsigned long long>((f->n_fatent - 2) * bcs),
            static_cast<unsigned long long>(nfree * bcs),
            static_cast<unsigned long long>(bcs),
            label
        );
    }
}

void cmd_label(const std::vector<std::string>& a) {
    if(a.size() != 2 && a.size() != 3)
        fail("label: expected CARD VOLUME [TEXT]");
    // An exact match, so a path within a volume is refused instead of having its tail ignored.
    if(a[1] != "/ext" && a[1] != "/bkp")
        fail(a[1] + ": volume must be /ext or /bkp");
    std::string cp = card_path(a[1]);
    if(a.size() == 2) {
        char label[40];
        check(f_getlabel(cp.c_str(), label, nullptr), a[1]);
        printf("%s\n", label);
        return;
    }
    // The library wants the drive and the label with no slash between them, so "1:/" is cut to
    // "1:" and TEXT follows. An empty TEXT leaves "1:", which removes the label.
    check(f_setlabel((cp.substr(0, 2) + a[2]).c_str()), a[1]);
}

// Works on the mapped bytes of the image that main opened and mounts nothing. Faults are printed
// as results and set g_status; just an image without partitions to audit ends in a Failure.
void cmd_audit(const std::vector<std::string>& a) {
    uint64_t size;
    const uint8_t* image = card_image_bytes(&size);
    std::vector<AuditVolume> volumes;
    std::string err = card_audit(image, size, &volumes);
    if(!err.empty())
        fail(a[0] + ": " + err);
    for(const auto& v : volumes) {
        // A volume that cannot be walked has no counts worth printing, so its reason is shown and
        // the next volume is still checked.
        if(!v.broken.empty()) {
            printf("%s: cannot be audited: %s\n", v.name.c_str(), v.broken.c_str());
            g_status = 1;
            continue;
        }
        printf(
            "%s: %s, %llu files, %llu directories, %llu clusters in use: %s\n",
            v.name.c_str(),
            v.type.c_str(),
            static_cast<unsigned long long>(v.files),
            static_cast<unsigned long long>(v.directories),
            static_cast<unsigned long long>(v.clusters_in_use),
            v.faults.empty() ? "clean" : "FAULTS"
        );
        for(const auto& f : v.faults) {
            std::string samples;
            for(const auto& s : f.samples)
                samples += (samples.empty() ? "" : ", ") + s;
            printf(
                "%s: %s: %llu (first: %s)\n",
                v.name.c_str(),
                f.kind.c_str(),
                static_cast<unsigned long long>(f.count),
                samples.c_str()
            );
            g_status = 1;
        }
    }
}

// How a command opens the card: format opens it itself; the others read
// it, or may write it.
enum class CardAccess { kOwn, kRead, kWrite, kWriteWithText };

// run gets the arguments from CARD on, so a[0] is the card. access tells main how to open it
// beforehand; run is not called if that fails.
struct Command {
    const char* name;
    void (*run)(const std::vector<std::string>&);
    CardAccess access;
};

const Command kCommands[] = {
    {"format", cmd_format, CardAccess::kOwn},
    {"ls", cmd_ls, CardAccess::kRead},
    {"put", cmd_put, CardAccess::kWrite},
    {"get", cmd_get, CardAccess::kRead},
    {"rm", cmd_rm, CardAccess::kWrite},
    {"mkdir", cmd_mkdir, CardAccess::kWrite},
    {"df", cmd_df, CardAccess::kRead},
    {"label", cmd_label, CardAccess::kWriteWithText}, // CARD VOLUME TEXT sets it
    {"audit", cmd_audit, CardAccess::kRead},
};

} // namespace

// Finds the command, opens the card as its access asks, runs it and closes the card on both the
// normal and the failing way out.
int main(int argc, char** argv) {
    if(argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    std::string name = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    // Help is looked for among all the arguments before the card is touched, so "rm CARD /ext -r
    // --help" removes nothing. An unknown command name finds no help text and goes on to the error
    // at the end.
    for(const auto& s : args) {
        if(s == "--help" || s == "-h") {
            for(const auto& h : kHelp) {
                if(name == h.name) {
                    fputs(h.text, stdout);
                    return 0;
                }
            }
        }
    }
    for(const auto& c : kCommands) {
        if(name != c.name)
            continue;
        try {
            // Must come before open_card, which reads args[0]. Audit answers 64 for a bad command
            // line, so that scripts can tell it from 1, which means faults or an unreadable image.
            if(args.empty())
                fail(name + ": expected CARD (see card_tool " + name + " --help)", name == "audit" ? 64 : 1);
            if(name == "audit" && args.size() != 1)
                fail("audit: expected CARD", 64);
            if(c.access != CardAccess::kOwn) {
                // Label needs write access just when TEXT is given, which makes three arguments;
                // showing a label opens the image read-only.
                bool writes =
                    c.access == CardAccess::kWrite || (c.access == CardAccess::kWriteWithText && args.size() == 3);
                open_card(args[0], writes);
            }
            c.run(args);
            close_card();
            return g_status;
        } catch(const Failure& f) {
            // Unmounts what was mounted before the failure. If the open itself failed, no volume
            // is marked mounted and there is nothing to write back.
            close_card();
            fprintf(stderr, "card_tool: %s\n", f.message.c_str());
            return f.status;
        }
    }
    fprintf(stderr, "card_tool: unknown command '%s' (card_tool --help)\n", name.c_str());
    return 1;
}
