// The C string routines that the image and its libraries call, with their standard meaning.
#pragma once

#include <stddef.h>

extern "C" {
size_t strlen(const char* text);
size_t strnlen(const char* text, size_t limit);
int strcmp(const char* left, const char* right);
int strncmp(const char* left, const char* right, size_t limit);
char* strstr(const char* text, const char* wanted);
char* strrchr(const char* text, int wanted);
void* memchr(const void* bytes, int wanted, size_t length);
int memcmp(const void* left, const void* right, size_t length);
}

bool starts_with(const char* text, const char* prefix);
