// The manifest and the version details of the three shipped programs, read
// back from the built files the way Windows and Explorer read them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/CaseLabel.h"

namespace kestavo::test {
namespace {

struct ProgramCase {
    std::string label;
    std::string path;      // as the build names it
    std::string fileName;  // the name it ships under
    bool window = false;   // the dialog program, which asks for themed controls
};

const ProgramCase kPrograms[] = {
    {"Kestavo", KESTAVO_PROGRAM, "kestavo.exe", true},
    {"KestavoWatch", KESTAVO_WATCH, "kestavo-watch.exe"},
    {"KestavoHeader", KESTAVO_HEADER, "kestavo-header.exe"},
};

// The build names the programs by their paths on the building Linux
// machine, which Wine shows as drive Z:.
std::string WindowsPathOf(std::string path) {
    if (path.starts_with('/')) {
        path.insert(0, "Z:");
    }
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The manifest the loader reads when the program starts; empty when there
// is none.
std::string ManifestOf(const std::string& path) {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        return {};
    }
    std::string text;
    HRSRC found = FindResourceA(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    if (found != nullptr) {
        const void* data = LockResource(LoadResource(module, found));
        text.assign(static_cast<const char*>(data), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

// The version resource as Explorer's Details page reads it.
class VersionDetails {
  public:
    explicit VersionDetails(const std::string& path) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        if (size != 0) {
            block_.resize(size);
            if (GetFileVersionInfoA(path.c_str(), 0, size, block_.data()) == 0) {
                block_.clear();
            }
        }
    }

    [[nodiscard]] bool Present() const { return !block_.empty(); }

    [[nodiscard]] const VS_FIXEDFILEINFO* Fixed() const {
        return static_cast<const VS_FIXEDFILEINFO*>(Query("\\"));
    }

    // A value of the first language the resource lists; empty when missing.
    [[nodiscard]] std::string Text(const std::string& name) const {
        const auto* language = static_cast<const WORD*>(Query("\\VarFileInfo\\Translation"));
        if (language == nullptr) {
            return {};
        }
        char key[64] = {};
        (void)std::snprintf(key, sizeof key, R"(\StringFileInfo\%04x%04x\)", language[0],
                            language[1]);
        const auto* text = static_cast<const char*>(Query(key + name));
        return text == nullptr ? std::string() : std::string(text);
    }

  private:
    [[nodiscard]] const void* Query(const std::string& key) const {
        void* value = nullptr;
        UINT length = 0;
        if (block_.empty() || VerQueryValueA(block_.data(), key.c_str(), &value, &length) == 0 ||
            length == 0) {
            return nullptr;
        }
        return value;
    }

    std::vector<BYTE> block_;
};

class ProgramResourcesTest : public ::testing::TestWithParam<ProgramCase> {
  protected:
    [[nodiscard]] std::string Path() const { return WindowsPathOf(GetParam().path); }
};

TEST_P(ProgramResourcesTest, TheManifestAsksForUtf8DpiAwarenessAndTheUsersRights) {
    const std::string manifest = ManifestOf(Path());
    ASSERT_FALSE(manifest.empty()) << Path();
    // Each setting as the loader takes it, with its schema.
    const std::vector<std::string> settings = {
        R"(<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8<)",
        R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true<)",
        R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2)",
        R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
        R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",  // Windows 10 and 11
    };
    for (const std::string& setting : settings) {
        EXPECT_NE(manifest.find(setting), std::string::npos) << setting << "\n" << manifest;
    }
    const bool themed =
        manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")") !=
        std::string::npos;
    EXPECT_EQ(themed, GetParam().window) << manifest;
}

TEST_P(ProgramResourcesTest, TheVersionDetailsAreTheProjectsVersion) {
    const VersionDetails details(Path());
    ASSERT_TRUE(details.Present()) << Path();
    EXPECT_EQ(details.Text("ProductName"), "Kestavo");
    EXPECT_EQ(details.Text("ProductVersion"), KESTAVO_VERSION);
    EXPECT_EQ(details.Text("FileVersion"), KESTAVO_VERSION);
    EXPECT_EQ(details.Text("OriginalFilename"), GetParam().fileName);
    EXPECT_FALSE(details.Text("FileDescription").empty());
    EXPECT_TRUE(details.Text("LegalCopyright").starts_with("Copyright ("))
        << details.Text("LegalCopyright");

    const VS_FIXEDFILEINFO* fixed = details.Fixed();
    ASSERT_NE(fixed, nullptr);
    constexpr DWORD kMostSignificant = (DWORD{KESTAVO_VERSION_MAJOR} << 16) | KESTAVO_VERSION_MINOR;
    constexpr DWORD kLeastSignificant = DWORD{KESTAVO_VERSION_PATCH} << 16;
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
    EXPECT_EQ(fixed->dwFileVersionMS, kMostSignificant);
    EXPECT_EQ(fixed->dwFileVersionLS, kLeastSignificant);
    EXPECT_EQ(fixed->dwProductVersionMS, kMostSignificant);
    EXPECT_EQ(fixed->dwProductVersionLS, kLeastSignificant);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramResourcesTest, ::testing::ValuesIn(kPrograms),
                         CaseLabel<ProgramCase>);

}  // namespace
}  // namespace kestavo::test
