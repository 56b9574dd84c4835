// The image's own copy, fill and string routines, under the names that the host build gives them.

#include <cstring>

#include "tests/host/support.h"

extern "C" {
decltype(std::memmove) image_memmove;
decltype(std::memset) image_memset;
decltype(std::memcmp) image_memcmp;
decltype(std::strcmp) image_strcmp;
decltype(std::strncmp) image_strncmp;
decltype(std::strlen) image_strlen;
decltype(strnlen) image_strnlen;
// Spelled out because the C++ library overloads these on const, and decltype needs a single
// function.
const char* image_strstr(const char* text, const char* wanted);
const char* image_strrchr(const char* text, int wanted);
const void* image_memchr(const void* start, int wanted, size_t length);
}

namespace {

TEST(Memory, CopyAndFillGoThroughTheFirmwareWhileItLasts) {
    char text[] = "abcdef";
    EXPECT_EQ(image_memmove(text + 1, text, 3), text + 1);
    EXPECT_EQ(image_memset(text + 4, 0x100 + 'z', 2), text + 4);
    // A length of 0 is passed on to the firmware too, hence two CopyMem calls.
    image_memmove(text, text, 0);

    EXPECT_STREQ(text, "aabczz");
    EXPECT_EQ(sim_calls_to("CopyMem").size(), 2);
    EXPECT_EQ(sim_calls_to("SetMem").size(), 1);
}

TEST(Memory, CopyAndFillWorkWithoutBootServicesForEveryOverlap) {
    // Without this table CopyMem and SetMem can't be reached, so the routines must do the work
    // themselves.
    sim.system_table.BootServices = nullptr;
    // The source stays at 4, so the targets 0 to 8 lie below, on and above it, overlapping or
    // apart. The furthest copy ends at 8 + 4, the full 12 bytes.
    for (size_t to = 0; to <= 8; to++) {
        for (size_t length = 0; length <= 4; length++) {
            bytes actual = noise(12, 1);
            bytes expected = actual;
            EXPECT_EQ(image_memmove(&actual[to], &actual[4], length), &actual[to]);
            std::memmove(&expected[to], &expected[4], length);
            EXPECT_EQ(actual, expected) << length << " bytes to " << to;
        }
    }

    bytes filled(4);
    EXPECT_EQ(image_memset(&filled[1], 0x1AB, 2), &filled[1]);
    EXPECT_THAT(filled, ElementsAre(0, 0xAB, 0xAB, 0));
}

// The C standard fixes only the sign of a comparison, not its size.
int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(Strings, AgreeWithTheCLibrary) {
    // Bytes from 0x80 up must compare as unsigned, so \xFF sorts after a. The empty text makes
    // b[0] the terminating zero, which strrchr finds at the end and memchr, given only the length,
    // doesn't.
    const char* const texts[] = {"", "a", "ab", "aab", "abab", "b", "a\x80", "\xFF"};
    for (const char* a : texts) {
        const size_t length = std::strlen(a);
        EXPECT_EQ(image_strlen(a), length);
        EXPECT_EQ(image_strnlen(a, 2), strnlen(a, 2));

        for (const char* b : texts) {
            SCOPED_TRACE(testing::Message() << "'" << a << "' and '" << b << "'");
            // memcmp doesn't stop at a zero, so it gets no more than the shorter text holds.
            const size_t common = std::min(length, std::strlen(b));
            EXPECT_EQ(sign(image_strcmp(a, b)), sign(std::strcmp(a, b)));
            EXPECT_EQ(sign(image_strncmp(a, b, 2)), sign(std::strncmp(a, b, 2)));
            EXPECT_EQ(sign(image_memcmp(a, b, common)), sign(std::memcmp(a, b, common)));
            EXPECT_EQ(image_strstr(a, b), std::strstr(a, b));
            EXPECT_EQ(image_strrchr(a, b[0]), std::strrchr(a, b[0]));
            EXPECT_EQ(image_memchr(a, b[0], length), std::memchr(a, b[0], length));
        }
    }
}

} // namespace
