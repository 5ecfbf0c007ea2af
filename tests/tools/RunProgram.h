#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kestavo::test {

struct ProgramRun {
    int status = -1;  // exit status; -1 when killed or timed out
    std::string out;
    std::string err;
};

// Runs `program` (looked up in PATH when it has no slash) with `arguments`
// in `folder`, and collects what it wrote to its standard output and error.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Whether `program` can be found in PATH.
bool IsInPath(const std::string& program);

}  // namespace kestavo::test
