/*
 * Tests TextToNumber against a table of inputs: full-width forms, d and D exponents, white space,
 * where parsing stops, and overflow and underflow. It also tests FoldFullWidth against the
 * system's GBK tables. GbkCodec hides the platform difference: code page 936 calls or a pair of
 * iconv handles, each giving UTF-16LE or GBK bytes, or nothing. ByteRule states the expected
 * folding in GBK byte terms. One test maps each folded GBK pair to a character and checks its
 * fold; the other sends every BMP character through GBK and checks that only those landing on a
 * folded pair change.
 */
#include "cut/full_width.h"
#include "cut/text_to_number.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Printable(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

TEST(TextToNumber, ReadsTheLeadingNumber)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::u16string manyZeros(400, u'0');
    const std::u16string huge = u"1" + manyZeros;                 // 1e400 written out
    const std::u16string tiny = u"0." + manyZeros + u"1";          // 1e-401 written out
    const std::u16string longOne = u"1" + manyZeros + u"e-400";    // exactly 1

    // Values are compared with EXPECT_EQ, so each expected result, infinities and zero included,
    // must match exactly.
    const struct {
        std::u16string_view text;
        double expected;
    } cases[] = {
        // full-width forms
        {u"１２．５", 12.5},
        {u"\u3000１０", 10},
        {u"－５", -5},
        {u"＋５", 5},
        {u"１ｅ３", 1000},
        {u"１Ｄ２", 100},
        {u"\uFF0E５", 0.5},
        // exponents, d and D included
        {u"1d2", 100},
        {u"1D-2", 0.01},
        {u"1E+2", 100},
        {u"2.5e-1", 0.25},
        {u"1e", 1},
        {u"1e+", 1},
        {u"1d-x", 1},
        {u"1e0000000000000000000000005", 1e5},
        // white space and sign
        {u" \t+7", 7},
        {u"\n\v\f\r5", 5},
        {u"\u00A05", 0}, // no-break space is not white space here
        {u"- 5", 0},
        {u"+-5", 0},
        {u"+", 0},
        {u"-", 0},
        // where the number stops
        {u"-3abc", -3},
        {u"12 34", 12},
        {u"1,5", 1},
        {u"1.5.6", 1.5},
        {u"0x1A", 0},
        {u"007", 7},
        {u"\u0663", 0}, // other scripts' digits are not digits here
        {u"\u2605" u"5", 0},
        // no number at all
        {u"abc", 0},
        {u"", 0},
        {u".", 0},
        {u"-.e5", 0},
        {u"inf", 0},
        {u"nan", 0},
        // the point on either side
        {u".5", 0.5},
        {u"-.5", -0.5},
        {u"5.", 5},
        {u"5.e1", 50},
        // out of range, as strtod: infinity above, 0 or a denormal below
        {u"1e400", inf},
        {u"-1e400", -inf},
        {u"1.7976931348623159e308", inf},
        {u"1.7976931348623157e308", 1.7976931348623157e308},
        {u"1e99999999999999999999", inf},
        {huge, inf},
        {u"1e-400", 0},
        {u"1e-99999999999999999999", 0},
        {tiny, 0},
        {u"4e-320", 4e-320},
        {u"0.000001e310", 1e304},
        {longOne, 1},
    };
    // The message carries the input, since the loop gives no case index.
    for (const auto& c : cases)
        EXPECT_EQ(TextToNumber(c.text), c.expected) << '"' << Printable(c.text) << '"';
}

// The system's own GBK tables, independently of the folding table: glibc's
// iconv, or code page 936 on Windows. A character as UTF-16LE bytes one way,
// as GBK bytes the other; nothing when it has no counterpart.
#ifdef _WIN32
class GbkCodec {
public:
    [[nodiscard]] bool Valid() const { return ::IsValidCodePage(936) != 0; }
    std::optional<std::string> ToUtf16(const std::string& gbk)
    {
        // Four wide characters leave room for one GBK character; n counts 2-byte wchar_t units,
        // hence n*2 bytes returned as UTF-16LE.
        wchar_t out[4];
        // MB_ERR_INVALID_CHARS makes a sequence with no mapping fail with 0 instead of giving a
        // replacement character.
        const int n = ::MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()), out, 4);
        if (n <= 0)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n) * 2);
    }
    std::optional<std::string> FromUtf16(const std::string& utf16)
    {
        // No best fit: only characters the code page really holds.
        char out[8];
        // usedDefault is set when the default character was substituted, which counts as no
        // counterpart.
        BOOL usedDefault = FALSE;
        const int n = ::WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(utf16.data()),
                                            static_cast<int>(utf16.size() / 2), out, sizeof out, nullptr, &usedDefault);
        if (n <= 0 || usedDefault)
            return std::nullopt;
        return std::string(out, static_cast<std::size_t>(n));
    }
};
#else
class Iconv {
public:
    // iconv_open gives (iconv_t)-1 on failure, which valid() tests; the destructor closes only a
    // handle that opened.
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    ~Iconv()
    {
        if (valid())
            iconv_close(cd_);
    }
    [[nodiscard]] bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> Convert(std::string in)
    {
        // A call with null input resets the conversion state, so an earlier failed call cannot
        // affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* inPtr = in.data();
        char* outPtr = out;
        std::size_t inLeft = in.size();
        std::size_t outLeft = sizeof out;
        // Input that is not fully consumed also counts as no counterpart.
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return std::nullopt;
        return std::string(out, outPtr);
    }

private:
    iconv_t cd_;
};

class GbkCodec {
public:
    [[nodiscard]] bool Valid() const { return toUtf16_.valid() && fromUtf16_.valid(); }
    std::optional<std::string> ToUtf16(const std::string& gbk) { return toUtf16_.Convert(gbk); }
    std::optional<std::string> FromUtf16(const std::string& utf16) { return fromUtf16_.Convert(utf16); }

private:
    // One handle per direction, as an iconv descriptor converts only one way.
    Iconv toUtf16_{"UTF-16LE", "GBK"};
    Iconv fromUtf16_{"GBK", "UTF-16LE"};
};
#endif

// The folding as the double-byte rule states it; 0 for a character it leaves alone.
char ByteRule(unsigned char lead, unsigned char trail)
{
    // Trails 0xA1 to 0xFE map to 0x21 to 0x7E by subtracting 0x80, e.g. trail 0xB1 gives 0x31,
    // '1'.
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE)
        return static_cast<char>(trail - 0x80);
    if (lead == 0xA1 && trail == 0xA1)
        return ' ';
    if (lead == 0xA1 && trail == 0xAB)
        return '~';
    // Two different pairs give the same '*', so FoldFullWidth must map two characters onto one.
    if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF))
        return '*';
    return 0;
}

// Needs at least two bytes, low byte first; the caller asserts the size first.
char16_t Utf16Unit(const std::string& le) { return static_cast<char16_t>(static_cast<unsigned char>(le[0]) | static_cast<unsigned char>(le[1]) << 8); }

TEST(FullWidthFolding, EachFoldedDoubleByteCharacterGivesItsAscii)
{
    GbkCodec gbkCodec;
    ASSERT_TRUE(gbkCodec.Valid()) << "the system has no GBK tables";
    // Four A1 pairs plus the 94 A3 trails from 0xA1 to 0xFE, the 98 pairs that the other test
    // counts.
    std::vector<std::pair<unsigned char, unsigned char>> folded{{0xA1, 0xA1}, {0xA1, 0xAB}, {0xA1, 0xEE}, {0xA1, 0xEF}};
    for (unsigned trail = 0xA1; trail <= 0xFE; ++trail)
        folded.emplace_back(0xA3, static_cast<unsigned char>(trail));

    for (const auto& [lead, trail] : folded) {
        const auto unicode = gbkCodec.ToUtf16({static_cast<char>(lead), static_cast<char>(trail)});
        // The unary + makes std::hex print the bytes as numbers rather than characters.
        ASSERT_TRUE(unicode && unicode->size() == 2) << std::hex << +lead << +trail;
        const char16_t c = Utf16Unit(*unicode);
        EXPECT_EQ(FoldFullWidth(c), static_cast<char16_t>(ByteRule(lead, trail)))
            << std::hex << "GBK " << +lead << +trail << " is U+" << +c;
    }
}

TEST(FullWidthFolding, NoOtherCharacterChanges)
{
    // Every BMP character goes to GBK; only those landing on a folded pair may change.
    GbkCodec gbkCodec;
    ASSERT_TRUE(gbkCodec.Valid()) << "the system has no GBK tables";
    int folds = 0;
    // Surrogates are skipped since one alone is no character to convert.
    for (unsigned u = 1; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const auto c = static_cast<char16_t>(u);
        // The two bytes are the UTF-16LE form, low byte first.
        const auto gbk = gbkCodec.FromUtf16({static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)});
        char expected = 0;
        // Only a two-byte GBK result can be a folded pair; a one-byte or failed conversion expects
        // the character unchanged.
        if (gbk && gbk->size() == 2)
            expected = ByteRule(static_cast<unsigned char>((*gbk)[0]), static_cast<unsigned char>((*gbk)[1]));
        folds += expected != 0;
        EXPECT_EQ(FoldFullWidth(c), expected ? static_cast<char16_t>(expected) : c) << std::hex << "U+" << u;
    }
    // The count of characters that reached a folded pair must equal the 98 pairs listed in the
    // other test.
    EXPECT_EQ(folds, 94 + 4);
}

} // namespace
