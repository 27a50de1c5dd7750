/* SPDX-License-Identifier: MIT */
/* Compiled as C: the public header must be plain C, and linking against the
 * module by its plain names must work. */
#include "zorvek32.h"

#include <stdio.h>
#include <string.h>

int main(void) {
    const uint8_t text[] = "123456789";
    uint8_t chars[4];
    if (GetVersionZORVEK() != ZORVEK_VERSION) return 1;
    if (CRCBlock(text, 9) != 0xBB3Du) return 2;
    Binary3toASCII4((const uint8_t *)"Cat", chars);
    if (memcmp(chars, "0V%T", 4) != 0) return 3;
    puts("C header ok");
    return 0;
}
