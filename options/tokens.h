// The syntax of the command line: blank-separated tokens, and comma lists in their values.
#pragma once

// Cuts the token at the start of the text, in place, into its name and its value (null without a
// '='), less the quotes around the token or the value. Gives the start of the next token.
char* take_next_param(char* text, char*& name, char*& value);

// Moves the cursor behind the word, if the text there begins with it.
bool take_word(const char*& cursor, const char* word);

// Whether the cursor stands at the end of a list item.
inline bool at_item_end(const char* cursor) {
    return *cursor == ',' || *cursor == '\0';
}

// Whether the list's first item is exactly the word.
bool item_equals(const char* list, const char* word);

// The list without its first item.
const char* next_item(const char* list);

bool option_list_contains(const char* list, const char* word);
