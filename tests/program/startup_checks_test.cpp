// The start-up checks: what the environment variable 87 says, and the
// checks' codes and messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "program/startup_checks.h"
#include "runtime/arithmetic.h"

namespace autocor {
namespace {

TEST(StartupChecks, TheVariable87ByItsFirstCharacter) {
    using S = CoprocessorSetting;
    const struct {
        const char* value;   // null: no variable
        S expected;
    } cases[] = {
        {nullptr, S::detect}, {"", S::detect},   {"Y", S::present},  {"yes", S::present},
        {"T", S::present},    {"true", S::present}, {"y", S::present}, {"t", S::present},
        {"F", S::absent},     {"f", S::absent},  {"false", S::absent}, {"FALSE", S::absent},
        {"no", S::detect},    {"N", S::detect},  {"1", S::detect},   {"0", S::detect},
        {" Y", S::detect},    {"=Y", S::detect}, {" f", S::detect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(none)" : c.value);
        EXPECT_EQ(coprocessorSetting(c.value), c.expected);
    }
}

TEST(StartupChecks, TheirCodesAndMessages) {
    EXPECT_EQ(systemTooOld.code, 256);
    EXPECT_EQ(noCoprocessor.code, 257);
    EXPECT_EQ(programTooBig.code, 258);
    EXPECT_EQ(std::string_view(systemTooOld.message), "Requires DOS #2.XX/3.XX");
    EXPECT_EQ(std::string_view(noCoprocessor.message), "Missing numeric co-processor");
    EXPECT_EQ(std::string_view(programTooBig.message), "Program too big to fit in memory");
}

// On this host the version and the memory pass: the coprocessor decides,
// and the run's array pool is there exactly when every check passed.
TEST(StartupChecks, InTheirOrderWithTheRunsPool) {
    ASSERT_TRUE(memoryAtStart());
    const StartupChecked passed = makeStartupChecks(true);
    EXPECT_FALSE(passed.failed);
    ASSERT_NE(passed.pool, nullptr);
    EXPECT_EQ(passed.pool->capacity(), ArrayPool().capacity());

    const StartupChecked failed = makeStartupChecks(false);
    ASSERT_TRUE(failed.failed);
    EXPECT_EQ(failed.failed->code, noCoprocessor.code);
}

// The variable read as the run starts: F is no coprocessor on any machine,
// and a value that settles nothing leaves it to the processor.
TEST(StartupChecks, TheCoprocessorAsTheEnvironmentSays) {
    const char* const before = std::getenv("87");
    const std::string kept = before == nullptr ? "" : before;
    ASSERT_EQ(::setenv("87", "false", 1), 0);
    EXPECT_FALSE(coprocessorPresent());
    ASSERT_EQ(::setenv("87", "Yes", 1), 0);
    EXPECT_TRUE(coprocessorPresent());
    ASSERT_EQ(::setenv("87", "no", 1), 0);
    EXPECT_EQ(coprocessorPresent(), coprocessorDetected());
    if (before == nullptr) {
        ::unsetenv("87");
    } else {
        ::setenv("87", kept.c_str(), 1);
    }
}

}  // namespace
}  // namespace autocor
