/*
 * Cuts tokens out of a writable line and compares the items of comma lists. take_next_param writes
 * terminators into the text itself, while the list functions only read it and move a pointer.
 * Nothing is copied, so names and values last only as long as the text.
 */
#include "options/tokens.h"

#include "firmware/characters.h"
#include "firmware/string.h"

// Gives the end of the token, and its first '=' that is not also its first byte.
static char* scan_token(char* start, bool quoted, char*& split) {
    char* cursor = start;
    for (; *cursor != '\0' && (quoted || !is_blank(*cursor)); cursor++) {
        if (*cursor == '=' && !split && cursor != start)
            split = cursor;
        else if (*cursor == '"')
            quoted = !quoted;
    }
    return cursor;
}

char* take_next_param(char* text, char*& name, char*& value) {
    const bool token_quoted = *text == '"';
    name = token_quoted ? text + 1 : text;

    char* split = nullptr;
    char* end = scan_token(name, token_quoted, split);
    const bool value_quoted = split && split[1] == '"';

    value = nullptr;
    if (split) {
        *split = '\0';
        value = value_quoted ? split + 2 : split + 1;
    }
    // For a="b c" the value starts behind the first quote and end[-1] is the second. Comparing
    // with the name keeps a lone opening quote from passing as the closing one.
    if ((token_quoted || value_quoted) && end != name && end[-1] == '"')
        end[-1] = '\0';

    if (*end != '\0')
        *end++ = '\0';
    return skip_blanks(end);
}

bool take_word(const char*& cursor, const char* word) {
    if (!starts_with(cursor, word))
        return false;
    cursor += strlen(word);
    return true;
}

bool item_equals(const char* list, const char* word) {
    return take_word(list, word) && at_item_end(list);
}

const char* next_item(const char* list) {
    while (!at_item_end(list))
        list++;
    // Stays on the terminator after the last item, which is what ends the loops over a list.
    return *list == ',' ? list + 1 : list;
}

bool option_list_contains(const char* list, const char* word) {
    for (; *list != '\0'; list = next_item(list)) {
        if (item_equals(list, word))
            return true;
    }
    return false;
}
