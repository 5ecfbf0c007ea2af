/*
 * Runs a program in a child process and collects its output through two files in a temporary
 * folder. The argument list is built before the child starts, and the files are read after
 * RunInChild returns.
 */
#include "tests/tools/RunProgram.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace kestavo::test {

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, std::chrono::milliseconds timeout) {
    const TempFolder capture;
    const std::string outPath = capture.PathOf("out");
    const std::string errPath = capture.PathOf("err");
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These point into the strings of argv, which must not change from here on. The extra place is
    // for the null pointer that execvp needs at the end.
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    std::transform(argv.begin(), argv.end(), std::back_inserter(pointers),
                   [](std::string& argument) { return argument.data(); });
    pointers.push_back(nullptr);

    ProgramRun run;
    run.status = RunInChild(
        [&] {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int nothing = open("/dev/null", O_RDONLY);
            // The folder is changed before execvp, so a relative program path with a slash is
            // resolved from there.
            if (out < 0 || err < 0 || nothing < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                dup2(nothing, 0) < 0 || chdir(folder.c_str()) != 0) {
                return 126;
            }
            // execvp returns only when it fails, so 127 means not started and 126 means that the
            // setup failed.
            execvp(pointers[0], pointers.data());
            return 127;
        },
        timeout);
    run.out = capture.Read("out");
    run.err = capture.Read("err");
    return run;
}

bool IsInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        folder.append("/").append(program);
        // The length test skips empty PATH entries, which would otherwise look in the root folder.
        if (folder.size() > program.size() + 1 && access(folder.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace kestavo::test
