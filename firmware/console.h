// The firmware's text console. Safe to use when memory has run out.
#pragma once

// Puts a carriage return before each line feed. A byte that is not valid UTF-8 is shown as the
// ISO 8859-1 character of the same value.
void console_write_utf8(const char* text);

void console_write_utf16(const char16_t* text);
