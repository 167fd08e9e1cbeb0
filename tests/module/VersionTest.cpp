#include "module/EntryPoints.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zintrel {
namespace {

// The display name and the about text's version line are the host's view of
// the release's version; the build names that version once, as the project
// version that also goes into the file properties and the archive names. A
// new version number must change the texts with it, or this fails.
TEST(ModuleVersion, NameAndAboutTextCarryTheProjectVersion) {
    ModuleProperties record{};
    ASSERT_EQ(getModuleProperties(0, &record), 1);
    EXPECT_EQ(std::string(record.name), std::string("Zintrel v") + ZINTREL_PROJECT_VERSION);

    std::istringstream about(record.about);
    std::string line;
    ASSERT_TRUE(std::getline(about, line));
    ASSERT_TRUE(std::getline(about, line));
    EXPECT_EQ(line, std::string("version ") + ZINTREL_PROJECT_VERSION);
}

} // namespace
} // namespace zintrel
