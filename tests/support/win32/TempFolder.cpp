/*
 * Makes, fills and removes the tests' temporary folders on Windows, and switches the working
 * directory for a scope. A folder's name joins the process id with a counter shared by the
 * TempFolders of the process, and its destructor deletes the tree from the leaves up. Failing to
 * create the folder, write a file or change directory throws, while removal ignores errors.
 */
#include "tests/support/TempFolder.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestavo::test {
namespace {

void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA entry{};
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string child = path + "\\" + name;
            // DeleteFileA refuses a read-only file, such as one from MakeReadOnly, so the
            // attribute is cleared first.
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(child);
            } else {
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(search, &entry) != 0);
        // The search handle keeps the folder in use, so it is closed before RemoveDirectoryA.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

}  // namespace

TempFolder::TempFolder() {
    static std::atomic<unsigned> serial{0};
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        // GetTempPathA's result ends in a backslash, so no separator is added. Process 1234 tries
        // kestavo-1234-0 first; a name left by an earlier process with that id makes
        // CreateDirectoryA fail, and the next number is tried.
        name << base << "kestavo-" << GetCurrentProcessId() << "-" << serial++;
        if (CreateDirectoryA(name.str().c_str(), nullptr) != 0) {
            path_ = name.str();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
    RemoveTree(path_);
}

void TempFolder::Write(std::string_view name, std::string_view content) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + PathOf(name));
    }
}

bool TempFolder::Exists(std::string_view name) const {
    return GetFileAttributesA(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void TempFolder::MakeFolder(std::string_view name) const {
    CreateDirectoryA(PathOf(name).c_str(), nullptr);
}

void TempFolder::MakeReadOnly(std::string_view name) const {
    SetFileAttributesA(PathOf(name).c_str(), FILE_ATTRIBUTE_READONLY);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& path) {
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    // Kept before the change, since afterwards the old folder can no longer be asked for.
    previous_ = previous;
    if (SetCurrentDirectoryA(path.c_str()) == 0) {
        throw std::runtime_error("cannot change to " + path);
    }
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    SetCurrentDirectoryA(previous_.c_str());
}

}  // namespace kestavo::test
