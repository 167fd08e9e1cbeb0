// The kit's bounded read of a library's text: it stops at the zero, at the
// bound, and at memory that cannot be read, without faulting.

#include "host/kit/BoundedCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace zintrel::host {
namespace {

constexpr std::size_t pageSize = 4096;

// Two pages of letters, the second made unreadable once filled: what a
// library's unterminated text can run into.
class PageBeforeUnreadable {
public:
    PageBeforeUnreadable() {
#if defined(_WIN32)
        pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * pageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
#else
        void* mapped = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        pages = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
#endif
        if (pages != nullptr) {
            std::memset(pages, 'x', 2 * pageSize);
        }
    }
    ~PageBeforeUnreadable() {
#if defined(_WIN32)
        VirtualFree(pages, 0, MEM_RELEASE);
#else
        munmap(pages, 2 * pageSize);
#endif
    }
    PageBeforeUnreadable(const PageBeforeUnreadable&) = delete;
    PageBeforeUnreadable& operator=(const PageBeforeUnreadable&) = delete;

    bool protectSecondPage() {
#if defined(_WIN32)
        DWORD previous = 0;
        return VirtualProtect(pages + pageSize, pageSize, PAGE_NOACCESS, &previous) != 0;
#else
        return mprotect(pages + pageSize, pageSize, PROT_NONE) == 0;
#endif
    }
    // The byte `before` bytes before the unreadable page.
    char* before(std::size_t count) { return pages + pageSize - count; }

private:
    char* pages = nullptr;
};

TEST(BoundedCopyTest, ReadsStopAtTheZeroTheBoundOrUnreadableMemory) {
    PageBeforeUnreadable pages;
    char* text = pages.before(100);
    text[40] = '\0';
    char* across = pages.before(10); // runs on into the second page, readable for now
    across[10 + 20] = '\0';
    const BoundedText short_ = boundedText(text, 65536);
    EXPECT_EQ(short_.end, TextEnd::zero);
    EXPECT_EQ(short_.text, std::string(40, 'x'));
    const BoundedText crossing = boundedText(across, 65536);
    EXPECT_EQ(crossing.end, TextEnd::zero) << "a text across a page boundary is read whole";
    EXPECT_EQ(crossing.text, std::string(30, 'x'));
    const BoundedText bounded = boundedText(text + 41, 20);
    EXPECT_EQ(bounded.end, TextEnd::limit);
    EXPECT_EQ(bounded.text, std::string(20, 'x'));
    EXPECT_EQ(missingZeroWords(bounded, 20), "no zero within 20 bytes");
    EXPECT_EQ(boundedText(nullptr, 10).end, TextEnd::null);

    across[10 + 20] = 'x';
    ASSERT_TRUE(pages.protectSecondPage());
    const BoundedText runningOut = boundedText(text + 41, 65536);
    EXPECT_EQ(runningOut.end, TextEnd::unreadable);
    EXPECT_EQ(runningOut.text, std::string(59, 'x')) << "every readable byte before the page";
    EXPECT_EQ(missingZeroWords(runningOut, 65536), "no zero before unreadable memory");
    // The bound comes first when it ends the read before the page.
    EXPECT_EQ(boundedText(text + 41, 59).end, TextEnd::limit);
    const BoundedText atThePage = boundedText(pages.before(0), 16);
    EXPECT_EQ(atThePage.end, TextEnd::unreadable);
    EXPECT_EQ(atThePage.text, "");
    bool terminated = true;
    EXPECT_EQ(boundedCopy(across, 100, terminated), std::string(10, 'x'));
    EXPECT_FALSE(terminated);
}

} // namespace
} // namespace zintrel::host
