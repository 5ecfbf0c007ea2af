/*
 * Keeps the table of child modes, runs the one a command line asks for, and hands a child's result
 * back through a file.
 */
#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/TempFolder.h"

// What does not depend on the system; starting children is in linux/ and
// win32/.

namespace kestavo::test {
namespace {

// Built on first use, because registrations run during static initialisation, whose order across
// source files is not fixed.
std::map<std::string, ChildMode>& Modes() {
    static std::map<std::string, ChildMode> modes;
    return modes;
}

}  // namespace

ChildModeRegistration::ChildModeRegistration(const char* name, ChildMode mode) {
    Modes()[name] = mode;
}

bool RunChildModeIfAsked(int argc, char** argv, int& status) {
    if (argc < 3 || std::string(argv[1]) != "--child") {
        return false;
    }
    const auto mode = Modes().find(argv[2]);
    if (mode == Modes().end()) {
        // An unknown mode still counts as asked, so the caller gets status 2.
        status = 2;
        return true;
    }
    status = mode->second(std::vector<std::string>(argv + 3, argv + argc));
    return true;
}

void PublishResult(const std::string& resultPath, const std::string& text) {
#ifndef _WIN32
    LiftFileSizeLimit();
#endif
    const std::string part = resultPath + ".part";
    {
        // The inner scope closes the file before the rename, so a waiting reader never finds half
        // a result under the final name.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::error_code ignored;
    std::filesystem::rename(part, resultPath, ignored);
}

std::string Recorder::Content() const {
    std::string content;
    for (int i = 0; i < chunks_; ++i) {
        // Each chunk's index is its seed.
        content += PatternBytes(chunkSize_, static_cast<unsigned>(i));
    }
    return content;
}

}  // namespace kestavo::test
