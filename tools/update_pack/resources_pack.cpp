/*
 * Packs a folder into a ustar archive, optionally compressed with gzip or heatshrink, for the
 * device's resources. collect() walks the folder into a list of entries held in memory,
 * manifest_text() lists them with sizes and MD5 sums, and that text joins the list as a last
 * entry. Each entry then becomes a header block and its padded content. Problems travel up as
 * error texts, empty on success, and the output is opened only after packing and compression have
 * succeeded, so an earlier failure leaves an existing output file alone.
 */
#include "resources_pack.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "heatshrink_encode.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kNameSize = 100;
constexpr size_t kPrefixSize = 155;
// Reserved at the root of the packed folder: collect() refuses it there, and resources_pack() adds
// its own entry under it.
const char kManifestName[] = "Manifest";

// ---- MD5 (RFC 1321) ----

uint32_t rotate_left(uint32_t x, uint32_t n) {
    // n must be 1 to 31, since a shift by 32 is undefined; the shift table holds 4 to 23.
    return (x << n) | (x >> (32 - n));
}

std::array<uint8_t, 16> md5(const std::string& data) {
    static const uint32_t shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    static uint32_t sines[64];
    // The table is computed on the first call. Its first value, from sin(1), is not 0 once filled,
    // so it doubles as the mark that the table is ready.
    if(sines[0] == 0) {
        for(int i = 0; i < 64; i++) {
            sines[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        }
    }
    std::string message = data;
    message += static_cast<char>(0x80);
    // Padding leaves exactly 8 bytes of the last 64-byte chunk for the length. 3 bytes of data get
    // 0x80 and 52 zeros; 56 bytes no longer leave room and spill into a second chunk, 128 bytes in
    // all.
    while(message.size() % 64 != 56) {
        message += '\0';
    }
    // The length is that of the data in bits, without the padding, stored lowest byte first.
    uint64_t bits = static_cast<uint64_t>(data.size()) * 8u;
    for(int i = 0; i < 8; i++) {
        message += static_cast<char>(bits >> (8 * i));
    }
    uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    for(size_t chunk = 0; chunk < message.size(); chunk += 64) {
        uint32_t m[16];
        for(int i = 0; i < 16; i++) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(message.data()) + chunk + 4 * i;
            // The top byte is cast before shifting, because a value from 0x80 up would otherwise
            // be shifted into the sign bit of an int.
            m[i] = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for(int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            if(i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if(i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if(i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // Worked out before the four variables move on, as it needs the old a and b.
            uint32_t next = b + rotate_left(a + f + sines[i] + m[g], shifts[i]);
            a = d;
            d = c;
            c = b;
            b = next;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
    std::array<uint8_t, 16> digest;
    for(int i = 0; i < 16; i++) {
        // Each state word gives its lowest byte first: digest byte 5 is bits 8 to 15 of state[1].
        digest[i] = static_cast<uint8_t>(state[i / 4] >> (8 * (i % 4)));
    }
    return digest;
}

// ---- ustar ----

struct Entry {
    std::string name; // relative, "/"-separated
    bool folder;
    // Empty for folders, so their header says size 0 and no content blocks follow.
    std::string data;
    // Seconds since the Unix epoch; header() writes a negative time as 0.
    int64_t mtime;
};

// Pads with zeros to the given width, so 0755 in 7 digits is "0000755". The width is a minimum: a
// larger value comes out longer and would run into the next field.
std::string octal_field(uint64_t value, size_t digits) {
    char text[32];
    std::snprintf(text, sizeof(text), "%0*llo", static_cast<int>(digits), static_cast<unsigned long long>(value));
    return text;
}

// Copies without a terminator or a bounds check. Fields end in the zeros the block was filled
// with, and a name of exactly 100 bytes fills its field with none.
void put(std::string& block, size_t offset, const std::string& value) {
    std::memcpy(&block[offset], value.data(), value.size());
}

// Splits a long name at the last "/" that leaves at most 155 bytes before
// it; the rest (not empty) must then fit the 100 bytes of the name field.
bool split_name(const std::string& path, std::string* prefix, std::string* name) {
    prefix->clear();
    *name = path;
    if(path.size() <= kNameSize) {
        return true;
    }
    // The search starts at index 155, so the prefix has at most 155 bytes. In a 120-byte path with
    // slashes at 30 and 60, it takes 60 and leaves a 59-byte name. The last usable slash gives the
    // shortest name, so if that is over 100 bytes no other split would do.
    const size_t slash = path.rfind('/', kPrefixSize);
    if(slash == std::string::npos || slash == 0 || path.size() - slash - 1 > kNameSize) {
        return false;
    }
    *prefix = path.substr(0, slash);
    *name = path.substr(slash + 1);
    return true;
}

std::string header(const Entry& entry, const std::string& prefix, const std::string& name) {
    std::string block(kBlock, '\0');
    put(block, 0, name);
    put(block, 100, octal_field(entry.folder ? 0755 : 0644, 7));
    put(block, 108, octal_field(0, 7));
    put(block, 116, octal_field(0, 7));
    put(block, 124, octal_field(entry.data.size(), 11));
    put(block, 136, octal_field(static_cast<uint64_t>(std::max<int64_t>(entry.mtime, 0)), 11));
    block[156] = entry.folder ? '5' : '0';
    // The literal is in two parts because "\000" would be read as one octal escape and lose the
    // version digits. The length is given because of the NUL inside.
    put(block,
        257,
        std::string(
            "ustar\0"
            "00",
            8
        ));
    put(block, 345, prefix);
    // The checksum counts its own eight bytes as spaces, which is where 8 * ' ' comes from; the
    // loop leaves out bytes 148 to 155 accordingly. It must run after all other fields are in
    // place.
    uint32_t sum = 8 * ' ';
    for(size_t i = 0; i < kBlock; i++) {
        if(i < 148 || i >= 156) {
            sum += static_cast<uint8_t>(block[i]);
        }
    }
    // Six digits are enough: 504 bytes of 255 and the 256 for the spaces make 128776, octal
    // 373410.
    put(block, 148, octal_field(sum, 6) + std::string("\0 ", 2));
    return block;
}

// Characters the card's FAT volumes cannot hold in a name.
std::string name_problem(const std::string& component) {
    for(unsigned char c : component) {
        // The control character test comes first and also takes out NUL, which strchr would find
        // as the string's terminator.
        if(c < 0x20 || std::strchr("\\:*?\"<>|", c)) {
            return "holds a character the card cannot store in a name";
        }
    }
    // The component must not be empty, as back() needs a character.
    if(component.back() == '.' || component.back() == ' ') {
        return "ends with a dot or a space, which the card drops";
    }
    return "";
}

// A time that cannot be read becomes 0 instead of stopping the pack.
int64_t mtime_of(const fs::path& path) {
    std::error_code error;
    auto time = fs::last_write_time(path, error);
    if(error) {
        return 0;
    }
    // The file clock may count from another epoch than Unix time, so it is converted before
    // seconds are taken.
    auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

// An empty file also answers "", so callers must look at error to tell it from one that could not
// be opened.
std::string read_file(const fs::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if(!in) {
        *error = path.string() + ": cannot be read";
        return "";
    }
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every folder and file below `root`, parents before their content, in name
// order within each folder.
std::string collect(const fs::path& root, const std::string& relative, std::vector<Entry>* entries) {
    std::vector<fs::directory_entry> children;
    std::error_code error;
    for(const fs::directory_entry& child : fs::directory_iterator(root / relative, error)) {
        children.push_back(child);
    }
    if(error) {
        return (root / relative).string() + ": " + error.message();
    }
    // Sorted by bytes, upper case before lower, so the archive's order does not depend on the
    // host's directory order.
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    for(const fs::directory_entry& child : children) {
        const std::string component = child.path().filename().string();
        const std::string name = relative.empty() ? component : relative + "/" + component;
        std::string problem = name_problem(component);
        if(!problem.empty()) {
            return "'" + name + "' " + problem;
        }
        // Tested before the entry's type, so a folder of that name at the root is refused as well;
        // deeper down the name is allowed.
        if(relative.empty() && component == kManifestName) {
            return "'" + name + "': the folder's root must not hold a file named Manifest, the archive's own";
        }
        // is_directory() and is_regular_file() follow links, so links are tested for separately.
        // This also keeps the recursion from going round a link that points to a parent.
        if(child.is_symlink() || !(child.is_directory() || child.is_regular_file())) {
            return "'" + name + "' is neither a folder nor a regular file";
        }
        if(child.is_directory()) {
            // The folder is added before going into it, which puts parents ahead of their content.
            entries->push_back({name, true, "", mtime_of(child.path())});
            problem = collect(root, name, entries);
            if(!problem.empty()) {
                return problem;
            }
        } else {
            std::string read_error;
            std::string data = read_file(child.path(), &read_error);
            if(!read_error.empty()) {
                return read_error;
            }
            entries->push_back({name, false, std::move(data), mtime_of(child.path())});
        }
    }
    return "";
}

std::string manifest_text(const std::vector<Entry>& entries, const ResourcesPackOptions& options) {
    std::string text = "V:" + options.version + "\nT:" + std::to_string(options.timestamp) + "\n";
    // Two passes over the list put every D line before the first F line, so reading from the top
    // meets a folder before the files in it.
    for(const Entry& entry : entries) {
        if(entry.folder) {
            text += "D:" + entry.name + "\n";
        }
    }
    for(const Entry& entry : entries) {
        if(!entry.folder) {
            // An empty file "a/b" gives F:d41d8cd98f00b204e9800998ecf8427e:0:a/b. The sum and size
            // are those of the content before any compression.
            text += "F:" + resources_md5_hex(entry.data) + ":" + std::to_string(entry.data.size()) + ":" + entry.name +
                    "\n";
        }
    }
    return text;
}

std::string gzip(const std::string& data) {
    z_stream zs{};
    // 31 is the largest window, 15, plus 16, which asks zlib for a gzip header and trailer instead
    // of its own format.
    deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest possible output, so one deflate() call with Z_FINISH does
    // the whole job; the string is cut to the real length afterwards.
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string heatshrink(const std::string& data, uint8_t window, uint8_t lookahead, std::string* error) {
    // Seven bytes go ahead of the stream: the four letters, a 1, and the window and look-ahead
    // sizes used for encoding.
    std::string out = "HSDS";
    out += static_cast<char>(1);
    out += static_cast<char>(window);
    out += static_cast<char>(lookahead);
    if(!heatshrink_encode_append(data.data(), data.size(), window, lookahead, &out)) {
        *error = "heatshrink window " + std::to_string(window) + " / look-ahead " + std::to_string(lookahead) +
                 " is not allowed (window 4-15, look-ahead 3 to window - 1)";
        return "";
    }
    return out;
}

} // namespace

// Names must match exactly; for an unknown one the answer is false and *compression keeps its
// value.
bool resources_compression_from_name(const std::string& name, ResourcesCompression* compression) {
    if(name == "none") {
        *compression = ResourcesCompression::None;
    } else if(name == "gzip") {
        *compression = ResourcesCompression::Gzip;
    } else if(name == "heatshrink") {
        *compression = ResourcesCompression::Heatshrink;
    } else {
        return false;
    }
    return true;
}

std::string resources_md5_hex(const std::string& data) {
    std::string hex;
    char digits[3];
    for(uint8_t byte : md5(data)) {
        // Two digits with a leading zero, so 0x0a gives "0a" and the sum is always 32 characters
        // long.
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        hex += digits;
    }
    return hex;
}

std::string resources_pack(const std::string& folder, const std::string& out, const ResourcesPackOptions& options) {
    if(!fs::is_directory(folder)) {
        return folder + ": not a folder";
    }
    std::vector<Entry> entries;
    std::string problem = collect(folder, "", &entries);
    if(!problem.empty()) {
        return problem;
    }
    // The text is built before the entry is added, so the manifest does not list itself. It is the
    // last entry of the archive.
    entries.push_back({kManifestName, false, manifest_text(entries, options), options.timestamp});

    std::string archive;
    for(const Entry& entry : entries) {
        std::string prefix, name;
        if(!split_name(entry.name, &prefix, &name)) {
            return "'" + entry.name + "' is too long for a ustar archive: at most 100 bytes, or a folder part of " +
                   "at most 155 and a last part of at most 100 bytes";
        }
        archive += header(entry, prefix, name);
        archive += entry.data;
        // Fills up the last block: 700 bytes get 324 zeros. The outer remainder turns 512 into 0
        // for content that already ends on a block, and for empty entries.
        archive.append((kBlock - entry.data.size() % kBlock) % kBlock, '\0');
    }
    // Two blocks of zeros mark the end of a tar archive.
    archive.append(2 * kBlock, '\0');
    // Measured before compression, so a small compressed file does not get an archive past the
    // limit.
    if(archive.size() > UINT32_MAX) {
        return "the archive would be larger than the device reads (4 GiB)";
    }

    std::string error;
    if(options.compression == ResourcesCompression::Gzip) {
        archive = gzip(archive);
    } else if(options.compression == ResourcesCompression::Heatshrink) {
        archive = heatshrink(archive, options.heatshrink_window_sz2, options.heatshrink_lookahead_sz2, &error);
        // The error text decides, not the returned string.
        if(!error.empty()) {
            return error;
        }
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << archive;
    // Closed before the test, since buffered data may only fail to reach the disk at this point.
    file.close();
    if(!file) {
        return out + ": cannot be written";
    }
    return "";
}
