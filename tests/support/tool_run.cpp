/*
 * Runs a command line through popen, collects its output until end of file, then takes the exit
 * code from pclose, which waits for the shell.
 */
#include "tool_run.h"

#include <sys/wait.h>

#include <cstdio>

ToolRun run_tool(const std::string& command) {
    // An assignment, not a prefix: a prefix cannot stand before "(".
    std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command + " 2>&1";
    ToolRun run{-1, ""};
    FILE* pipe = popen(full.c_str(), "r");
    if(!pipe) {
        return run;
    }
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        run.output.append(buffer, n);
    }
    int status = pclose(pipe);
    // WEXITSTATUS has a meaning only when WIFEXITED holds, hence the check.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool have_tool(const std::string& tool) {
    return run_tool("command -v " + tool).status == 0;
}
