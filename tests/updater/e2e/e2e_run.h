// The demo's card and whole runs of updater_sim on it, for the end-to-end
// tests: the card made by scripts/demo.sh --prepare (an earlier resources
// tree with its Manifest, the demo package installed), runs with their
// console, report and pictures, and what the card holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"

namespace e2e {

namespace fs = std::filesystem;

inline ProgramRun shell(const std::string& command) {
    return run_program("/bin/sh", {"-c", command});
}

inline std::string quote(const std::string& text) {
    std::string out = "'";
    for(char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A fresh demo card in `dir` (removed first).
inline bool prepare(const std::string& dir) {
    ProgramRun run = shell(
        quote(DEMO_SCRIPT_PATH) + " --prepare " + quote(HOST_BIN_DIR) + " " + quote(dir) + " " + quote(APPS_ASSETS_DIR)
    );
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return run.exit_code == 0;
}

struct SimResult {
    std::string dir;
    ProgramRun sim;
    std::string console;
    std::map<std::string, std::string> report;    // key -> rest of the line; stages separately
    std::vector<std::pair<int, uint64_t>> stages; // stage number, simulated ms
    std::vector<std::string> stage_texts;
    std::string card() const {
        return dir + "/card.img";
    }
    std::string screens() const {
        return dir + "/screens";
    }
    std::string record() const {
        return dir + "/record";
    }
};

inline void parse_report(SimResult* run) {
    std::istringstream lines(read_host_file(run->dir + "/report.txt"));
    std::string line;
    while(std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if(key == "stage") {
            int stage = 0;
            uint64_t ms = 0;
            fields >> stage >> ms;
            std::string text;
            std::getline(fields, text);
            run->stages.emplace_back(stage, ms);
            run->stage_texts.push_back(text.empty() ? text : text.substr(1));
        } else {
            std::string value;
            fields >> value;
            run->report[key] = value;
        }
    }
}

// updater_sim on the card in `dir` with pictures, console, report and the
// simulated SiWx917's record (unless `extra` names another co-processor).
inline SimResult run_sim(const std::string& dir, const std::vector<std::string>& extra, bool model = true) {
    SimResult out;
    out.dir = dir;
    fs::create_directories(out.screens());
    fs::create_directories(out.record());
    std::vector<std::string> args = {
        "--card",
        out.card(),
        "--screens",
        out.screens(),
        "--console",
        dir + "/console.txt",
        "--report",
        dir + "/report.txt"};
    if(model) {
        args.insert(args.end(), {"--coproc-opt", "record=" + out.record()});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    out.sim = run_program(UPDATER_SIM_PATH, args);
    out.console = read_host_file(dir + "/console.txt");
    parse_report(&out);
    return out;
}

// The heap keeps at least half of itself free all through a run.
inline void expect_heap_half_free(const SimResult& run) {
    ASSERT_TRUE(run.report.count("heap-bytes")) << read_host_file(run.dir + "/report.txt");
    const uint64_t total = std::stoull(run.report.at("heap-bytes"));
    const uint64_t low = std::stoull(run.report.at("heap-min-free-bytes"));
    EXPECT_GT(total, 0u);
    EXPECT_GE(low * 2, total) << "the heap's low-water mark: " << low << " of " << total << " bytes free";
}

// A file or folder of the card copied out; false when card_tool cannot.
inline bool card_get(const std::string& card, const std::string& path, const std::string& local) {
    return run_program(CARD_TOOL_PATH, {"get", card, path, local}).exit_code == 0;
}

inline bool card_has(const std::string& card, const std::string& path) {
    return run_program(CARD_TOOL_PATH, {"ls", card, path}).exit_code == 0;
}

// The files the resources Manifest in `manifest` lists (its F lines).
inline std::vector<std::string> manifest_files(const std::string& manifest) {
    std::vector<std::string> files;
    std::istringstream lines(read_host_file(manifest));
    std::string line;
    while(std::getline(lines, line)) {
        if(line.rfind("F:", 0) == 0) {
            // F:<md5>:<size>:<path>
            size_t last = line.find(':', line.find(':', 2) + 1);
            files.push_back(line.substr(last + 1));
        }
    }
    return files;
}

// Lines of the console without colour, as "tick [L][Tag] text".
inline std::vector<std::string> console_lines(const std::string& console) {
    std::vector<std::string> lines;
    std::string line;
    for(size_t i = 0; i < console.size(); i++) {
        char c = console[i];
        if(c == '\033') {
            while(i < console.size() && console[i] != 'm') {
                i++;
            }
        } else if(c == '\n') {
            if(!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

} // namespace e2e
