/*
 * Tests, repairs and trims byte strings. The two UTF-8 functions walk their input with the same
 * sequence check, one stopping at the first bad sequence, the other replacing it and going on, so
 * text is valid exactly when decoding would replace nothing.
 */
#include "service/hub/text_util.h"

#include <cstddef>
#include <cstdint>

namespace vesk::helper {

namespace {

// Length of the valid sequence at `pos`, or 0 with `invalidLength` set to the bytes to replace.
std::size_t validSequenceLength(std::string_view text, std::size_t pos, std::size_t &invalidLength)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    invalidLength = 1;
    if (lead < 0x80)
        return 1;
    std::size_t need = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // C0 and C1 could start nothing but overlong forms, so they fall through to the refusal like a
    // stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // These four leads narrow just the first continuation byte: E0 and F0 keep out overlong
        // forms, ED surrogates, F4 code points above U+10FFFF.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= text.size())
            return 0;
        const std::uint8_t b = byte(pos + i);
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return 0;
        // For E2 82 41 the 82 passes and sets this to 2, then 41 fails: two bytes are replaced by
        // one mark and decoding resumes at 41.
        invalidLength = i + 1;
    }
    return need + 1;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t invalid = 0;
        const std::size_t length = validSequenceLength(text, pos, invalid);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string decodeUtf8Lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t invalid = 0;
        const std::size_t length = validSequenceLength(bytes, pos, invalid);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            pos += invalid;
        } else {
            out.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::string_view trimWhitespace(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kSpace);
    // The result points into the caller's text and must not outlive it.
    return text.substr(first, last - first + 1);
}

} // namespace vesk::helper
