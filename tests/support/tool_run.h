// Runs a shell command for a test and collects its exit status and output.
#pragma once

#include <string>

struct ToolRun {
    int status; // -1 when the command did not exit normally
    std::string output;
};

// `command` through /bin/sh with standard error joined to the output and
// the system tool folders (/usr/sbin, /sbin) on the path.
ToolRun run_tool(const std::string& command);

// Whether `tool` is on that path.
bool have_tool(const std::string& tool);
