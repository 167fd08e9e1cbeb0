// Reads the version resources of the unpacked release's files through the
// Windows API, as Explorer's file properties do. ZINTREL_PACKAGE_FOLDER names
// the folder that holds the files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Copies each char into one wchar_t without decoding, so the input must be ASCII.
std::wstring widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The file's whole version resource, and the values in it.
class VersionResource {
public:
    // Works in two steps, as the API requires: ask for the size, then read into a buffer of that
    // size. A missing file, a file without a version resource and a failed read all give nullopt.
    static std::optional<VersionResource> of(const std::wstring& path) {
        // The size call demands this output but only sets it to zero; the read call ignores its
        // handle argument, hence the 0 there.
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0) {
            return std::nullopt;
        }
        VersionResource resource;
        resource.bytes.resize(size);
        if (!GetFileVersionInfoW(path.c_str(), 0, size, resource.bytes.data())) {
            return std::nullopt;
        }
        return resource;
    }

    // The path of a single backslash names the root block. The structure is copied out, so the
    // result does not depend on the resource's buffer.
    std::optional<VS_FIXEDFILEINFO> fixed() const {
        const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value(L"\\"));
        return info ? std::optional(*info) : std::nullopt;
    }

    // A value of the US English, Unicode string table.
    std::optional<std::wstring> text(const std::wstring& name) const {
        // The table name is the language and then the code page in hex: 0409, and 04B0, which is
        // 1200. The text is read up to its terminating zero.
        const auto* chars = static_cast<const wchar_t*>(value(L"\\StringFileInfo\\040904B0\\" + name));
        return chars ? std::optional(std::wstring(chars)) : std::nullopt;
    }

    // The language and code page pairs the file announces for its strings.
    std::vector<DWORD> translations() const {
        UINT length = 0;
        void* pairs = nullptr;
        if (!VerQueryValueW(bytes.data(), L"\\VarFileInfo\\Translation", &pairs, &length)) {
            return {};
        }
        const auto* first = static_cast<const DWORD*>(pairs);
        // The length is in bytes and each pair fills one DWORD, so 4 bytes give one element.
        return std::vector<DWORD>(first, first + length / sizeof(DWORD));
    }

private:
    // The pointer returned points into `bytes`, so it is valid only while this object keeps that
    // buffer. An entry that exists with length 0 is treated as missing.
    const void* value(const std::wstring& path) const {
        UINT length = 0;
        void* found = nullptr;
        const bool present = VerQueryValueW(bytes.data(), path.c_str(), &found, &length) && length > 0;
        return present ? found : nullptr;
    }

    std::vector<unsigned char> bytes;
};

// The project version as the four 16-bit numbers of a fixed version,
// missing parts 0: "1.0" is 1.0.0.0.
std::vector<DWORD> versionNumbers(const std::string& version) {
    std::vector<DWORD> numbers;
    std::istringstream parts(version);
    // For "2.23" the parts are "2" and "23", giving 2, 23, 0, 0 after the resize. A part that does
    // not begin with a number makes stoul throw, which fails the test.
    for (std::string part; std::getline(parts, part, '.');) {
        numbers.push_back(static_cast<DWORD>(std::stoul(part)));
    }
    // Also cuts off parts beyond the fourth, so callers can index 0 to 3 whatever the version's
    // length.
    numbers.resize(4, 0);
    return numbers;
}

// The expected values for one file; `name` serves both to find the file in the folder and as its
// expected OriginalFilename.
struct PackagedFile {
    const char* name;
    const char* internalName;
    const char* description;
    DWORD fileType;
};

// Lets the test framework print a parameter as its file name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const PackagedFile& file) { return out << file.name; }

const PackagedFile packagedFiles[] = {
    {"zintrel.dll", "zintrel", "Zintrel module library (32-bit)", VFT_DLL},
    {"zintrel-host.exe", "zintrel-host", "Zintrel host emulator and module validator", VFT_APP},
};

class PackagedVersionResource : public testing::TestWithParam<PackagedFile> {
protected:
    void SetUp() override {
        const char* folder = std::getenv("ZINTREL_PACKAGE_FOLDER");
        // An unset variable fails the test rather than skipping it, and stops here because a null
        // pointer must not reach the string conversion below.
        ASSERT_NE(folder, nullptr) << "ZINTREL_PACKAGE_FOLDER is not set";
        const std::wstring path = widened(folder) + L"\\" + widened(GetParam().name);
        resource = VersionResource::of(path);
        ASSERT_TRUE(resource.has_value()) << GetParam().name << " has no readable version resource";
    }

    std::optional<VersionResource> resource;
};

TEST_P(PackagedVersionResource, FixedVersionIsTheProjectVersion) {
    const std::optional<VS_FIXEDFILEINFO> fixed = resource->fixed();
    ASSERT_TRUE(fixed.has_value());
    // This is the constant Windows defines for the start of every VS_FIXEDFILEINFO.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::vector<DWORD> numbers = versionNumbers(ZINTREL_PROJECT_VERSION);
    // Two 16-bit numbers share each DWORD, the earlier one in the high half: version 1.2 gives
    // 0x00010002 here and 0 in the low DWORD. A part above 65535 would not fit.
    EXPECT_EQ(fixed->dwFileVersionMS, (numbers[0] << 16) | numbers[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, (numbers[2] << 16) | numbers[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, GetParam().fileType);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    // Only the bits set in the mask are valid, so other flag bits are ignored.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";
}

TEST_P(PackagedVersionResource, TextsNameTheProductTheFileAndTheProjectVersion) {
    const PackagedFile& file = GetParam();
    const struct {
        const wchar_t* name;
        std::string expected;
    } texts[] = {
        {L"ProductName", "Zintrel"},
        {L"FileDescription", file.description},
        {L"FileVersion", ZINTREL_PROJECT_VERSION},
        {L"ProductVersion", ZINTREL_PROJECT_VERSION},
        {L"OriginalFilename", file.name},
        {L"InternalName", file.internalName},
    };
    for (const auto& text : texts) {
        // A missing string is an empty optional, which never equals a string, so absence fails
        // here without a separate check.
        EXPECT_EQ(resource->text(text.name), widened(text.expected)) << text.name;
    }
    const std::optional<std::wstring> copyright = resource->text(L"LegalCopyright");
    ASSERT_TRUE(copyright.has_value());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(copyright->rfind(L"Copyright (C) ", 0), 0u);
    EXPECT_NE(copyright->find(L"Vardeko"), std::wstring::npos);
}

// Comparing whole vectors demands exactly one pair. It must be the pair that text() looks up as
// 040904B0, where the language is written first although it is the low word here.
TEST_P(PackagedVersionResource, AnnouncesTheStringTableItHolds) {
    // US English (0x0409) in Unicode (code page 1200), low word first.
    EXPECT_EQ(resource->translations(), std::vector<DWORD>{0x04B00409u});
}

// Runs each test of the fixture once per entry of the table, so a new entry is checked without
// further code.
INSTANTIATE_TEST_SUITE_P(Release, PackagedVersionResource, testing::ValuesIn(packagedFiles));

} // namespace
