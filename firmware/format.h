// The text formatter, under the contract of vsnprintf: the buffer ends up terminated unless its
// size is 0, and the result is the length of the whole output, whether or not it fitted.
//
// It knows the conversions c, d, i, o, p, s, u, x and X, every flag, width and precision, and the
// modifiers h, hh, l and ll. "%ls" and "%lc" take UTF-16 and write whole UTF-8 characters. Any
// other conversion ends the output.
#pragma once

#include <stdarg.h>
#include <stdint.h>

[[gnu::format(printf, 3, 0)]] int vformat_text(char* buffer, uint64_t size, const char* format,
                                               va_list arguments);

[[gnu::format(printf, 3, 4)]] int format_text(char* buffer, uint64_t size, const char* format, ...);

// Gets UTF-16 text past the compiler's format check, which expects wchar_t for "%ls".
inline const wchar_t* utf16_argument(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
