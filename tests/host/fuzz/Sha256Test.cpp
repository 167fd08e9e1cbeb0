// The reproducer's SHA-256: the standard's test vectors, block edges and a file.

#include "host/fuzz/Sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zintrel::host {
namespace {

std::string digestOf(const std::string& text) {
    return Sha256::of(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

TEST(Sha256Test, GivesTheKnownDigests) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55, 56 and 64 bytes: the padding's edges.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Case& tested : cases) {
        EXPECT_EQ(digestOf(tested.text), tested.digest) << tested.text.size() << " bytes";
    }
}

TEST(Sha256Test, HashesAFileAsItsBytes) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "zintrel-sha256-test.bin";
    const std::string bytes(200000, '\x5a');
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(Sha256::ofFile(path.string()), digestOf(bytes));
    std::filesystem::remove(path);
    EXPECT_FALSE(Sha256::ofFile(path.string()).has_value());
}

} // namespace
} // namespace zintrel::host
