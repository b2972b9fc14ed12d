// Runs a program of the build as a child process and collects its exit status
// and what it wrote to standard output and standard error.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <host_file.h>
#include <sstream>
#include <string>
#include <vector>

// Spawns a program with its two output streams redirected into temporary files, waits for it to
// end, then reads both files back into strings and deletes them. Because the output goes to files
// rather than pipes, a child that writes a lot can't stall on a full pipe while the parent is
// still waiting. The file names depend on the process id alone, so runs within one process must
// follow one another.
extern char** environ;

struct ProgramRun {
    int exit_code = -1; // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// The argument vector of `path` with `arguments`, for posix_spawn: pointers
// into `storage`, which must outlive its use.
inline std::vector<char*>
program_argv(const char* path, const std::vector<std::string>& arguments, std::vector<std::string>* storage) {
    *storage = {path};
    storage->insert(storage->end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for(std::string& argument : *storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

inline ProgramRun run_program(const char* path, const std::vector<std::string>& arguments) {
    std::string stem = testing::TempDir() + "program_run_" + std::to_string(getpid());
    std::string out_path = stem + "_out";
    std::string err_path = stem + "_err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> storage;
    std::vector<char*> argv = program_argv(path, arguments, &storage);

    ProgramRun run;
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_host_file(out_path);
    run.err = read_host_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return run;
}
