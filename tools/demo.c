/* A short demonstration of the module: scrambles a sample with each
 * scrambler and restores it, checksums it, packs and unpacks it. */
#include "zorvek32.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Gives 1 or 0, which the checks in main() add up through `!ok`. */
static int same(const uint8_t *a, const uint8_t *b, size_t n) { return memcmp(a, b, n) == 0; }

int main(void) {
    static const char sample[] =
        "zorvek32 sample......................................"
        "The quick brown fox jumps over the lazy dog.       !!";
    /* The terminating NUL is left out of n, while the buffers below are sized with it and so have
       a byte to spare. */
    const int32_t n = (int32_t)strlen(sample);
    uint8_t buf[sizeof sample], packed[ZORVEK_PACK_BOUND(sizeof sample)], back[sizeof sample];
    const char *key = "demo key";
    int failures = 0;

    printf("zorvek32 module version %d\n", GetVersionZORVEK());
    printf("sample: %d bytes, CRC-16/ARC %04X\n", n, (unsigned)CRCBlock((const uint8_t *)sample, n));

    /* One table can hold all three because they share a signature and calling convention. */
    static const struct {
        const char *name;
        int32_t(ZORVEK_CALL *fn)(uint8_t *, int32_t, const char *);
    } scramblers[] = {
        {"EncryptXORBlock", EncryptXORBlock},
        {"EncryptSubstitutionBlock", EncryptSubstitutionBlock},
        {"EncryptTranspositionBlock", EncryptTranspositionBlock},
    };
    for (size_t i = 0; i < sizeof scramblers / sizeof scramblers[0]; ++i) {
        memcpy(buf, sample, (size_t)n);
        int32_t r1 = scramblers[i].fn(buf, n, key);
        uint32_t crc = CRCBlock(buf, n);
        /* Each scrambler is its own inverse: a second run with the same key restores the sample.
           The checksum is taken in between, while the buffer is still scrambled. */
        int32_t r2 = scramblers[i].fn(buf, n, key);
        int ok = r1 == 0 && r2 == 0 && same(buf, (const uint8_t *)sample, (size_t)n);
        failures += !ok;
        printf("%-26s scrambled CRC %04X, restored: %s\n", scramblers[i].name, (unsigned)crc, ok ? "yes" : "NO");
    }

    /* Pack returns the index of the last byte it wrote, not a length, hence the `last + 1`
       wherever the packed size is needed. */
    int32_t last = Pack((const uint8_t *)sample, packed, n, (int32_t)sizeof packed);
    UnPack(back, packed, last + 1);
    int ok = same(back, (const uint8_t *)sample, (size_t)n);
    failures += !ok;
    printf("Pack: %d -> %d bytes (%.0f%%), unpacked: %s\n", n, last + 1, 100.0 * (last + 1) / n, ok ? "yes" : "NO");

    /* Neither array has room for a NUL, so the text is printed with "%.4s", which stops after four
       characters. */
    uint8_t chars[4], group[3];
    Binary3toASCII4((const uint8_t *)"Cat", chars);
    ASCII4toBinary3(chars, group);
    ok = same(group, (const uint8_t *)"Cat", 3);
    failures += !ok;
    printf("Binary3toASCII4(\"Cat\") = \"%.4s\", decoded: %s\n", (const char *)chars, ok ? "yes" : "NO");
    /* A single failed round trip is enough to make the exit status a failure. */
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
