// The conversions are pure: a locale with a decimal comma, the rounding mode
// of the arithmetic and errno change nothing, and are left as they were.
#if defined(__SANITIZE_ADDRESS__)
#define AUTOCOR_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AUTOCOR_LEAK_CHECKS 1
#endif
#endif

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfenv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

#include "number_text/number_text.h"
#include "tests/support/extended_values.h"

#ifdef AUTOCOR_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace autocor {
namespace {

bool usesDecimalComma(locale_t l) {
    locale_t old = uselocale(l);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    uselocale(old);
    return std::string(text) == "1,5";
}

struct LeakCheckPause {
#ifdef AUTOCOR_LEAK_CHECKS
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
#else
    LeakCheckPause() {}
    ~LeakCheckPause() {}
#endif
};

// A locale with a decimal comma: an installed one, or else one compiled
// from the system's locale sources into a scratch folder. Null when neither
// is possible on this machine.
class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "de_DE"}) {
            if (take(newlocale(LC_ALL_MASK, name, locale_t{}))) return;
        }
        if (std::system("command -v localedef >/dev/null 2>&1") != 0) return;
        char pattern[] = "/tmp/autocor-locale-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder_ = pattern;
        std::string command = "localedef -i de_DE -f UTF-8 " + folder_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        // localedef exits non-zero on mere warnings, so whether the locale
        // loads decides; only a shell that could not be started ends here.
        if (std::system(command.c_str()) == -1) return;
        setenv("LOCPATH", folder_.c_str(), 1);
        {
            // The C library keeps the LOCPATH search list for the rest of the
            // process; the leak checker would report it.
            LeakCheckPause pause;
            take(newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t{}));
        }
        unsetenv("LOCPATH");
    }
    ~CommaLocale() {
        if (locale_ != locale_t{}) freelocale(locale_);
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    locale_t get() const { return locale_; }

private:
    bool take(locale_t l) {
        if (l == locale_t{}) return false;
        if (!usesDecimalComma(l)) {
            freelocale(l);
            return false;
        }
        locale_ = l;
        return true;
    }
    locale_t locale_{};
    std::string folder_;
};

std::vector<float> sampleSingles() {
    std::vector<float> values = {1.5f, -1234.5f, 0.1f, 1.1f, 0x1p-23f, 1.0000152587890625f, 3.4028234e38f, 1e-45f, 6.0f};
    std::mt19937 random(11);
    while (values.size() < 5000) {
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(f)) values.push_back(f);
    }
    return values;
}

const std::vector<std::string> sampleTexts = {
    "1.5", "1,5", "-.5", "1.5E3", "123456e-5", "0.10000000000000000", "1e-45", "3.5E38", "&HFFFF", "1.2.3", "1E-306",
};

// The value by its 80 bits (no locale in the description itself).
std::string describe(const ParsedNumber& p) {
    unsigned char bytes[sizeof p.value];
    std::memcpy(bytes, &p.value, sizeof p.value);
    std::string text;
    for (int i = 9; i >= 0; --i) text += "0123456789abcdef"[bytes[i] >> 4], text += "0123456789abcdef"[bytes[i] & 15];
    return text + " used=" + std::to_string(p.used) + " rejected=" + std::to_string(p.rejected) +
           " trailing=" + std::to_string(p.trailing);
}

std::string textOf(float v) {
    auto text = formatNumber(v);
    return text ? std::string(text->view()) : std::string("no text");
}

// What the conversions give in the C locale, rounding to nearest.
struct Reference {
    std::vector<std::string> texts;
    std::vector<std::string> parsed;
};

Reference reference(const std::vector<float>& values) {
    Reference r;
    for (float v : values) r.texts.push_back(textOf(v));
    for (const auto& t : sampleTexts) r.parsed.push_back(describe(parseNumber(t)));
    return r;
}

TEST(NumberTextPurity, DecimalCommaLocaleChangesNothing) {
    const auto values = sampleSingles();
    const Reference expected = reference(values);
    CommaLocale comma;
    if (comma.get() == locale_t{}) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    locale_t old = uselocale(comma.get());
    ASSERT_TRUE(usesDecimalComma(uselocale(locale_t{})));
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(textOf(values[i]), expected.texts[i]);
    }
    for (std::size_t i = 0; i < sampleTexts.size(); ++i) {
        EXPECT_EQ(describe(parseNumber(sampleTexts[i])), expected.parsed[i]) << sampleTexts[i];
    }
    uselocale(old);
}

TEST(NumberTextPurity, RoundingModeChangesNothingAndIsLeftAsItWas) {
    const auto values = sampleSingles();
    const Reference expected = reference(values);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        if (std::fegetround() != mode) {  // qemu-mips64el (7.2) keeps no rounding mode
            std::fesetround(FE_TONEAREST);
            GTEST_SKIP() << "the rounding mode set does not hold here";
        }
        std::vector<std::string> texts;
        for (float v : values) texts.push_back(textOf(v));
        std::vector<std::string> parsed;
        for (const auto& t : sampleTexts) parsed.push_back(describe(parseNumber(t)));
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(after, mode);
        EXPECT_EQ(texts, expected.texts);
        EXPECT_EQ(parsed, expected.parsed);
    }
}

TEST(NumberTextPurity, ErrnoIsLeftAsItWas) {
    for (const char* text : {"1E306", "1E-306", "1e-45", "3.5E38", "abc"}) {
        errno = 4711;
        parseNumber(text);
        EXPECT_EQ(errno, 4711) << text;
    }
    for (const soft::Extended v : {extendedFromParts(false, soft::integerBit, -13288),
                                   extendedFromParts(false, soft::integerBit, 13288), soft::fromFloat(1.5f),
                                   soft::zero(false)}) {
        errno = 4711;
        formatNumber(v);
        EXPECT_EQ(errno, 4711);
    }
}

}  // namespace
}  // namespace autocor
