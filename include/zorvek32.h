/* SPDX-License-Identifier: MIT */
/*
 * zorvek32.h - the C interface of the zorvek32 module.
 *
 * zorvek32 transforms caller-owned byte buffers: three self-inverse
 * key-driven scramblers, a CRC-16/ARC checksum, a 3-byte to 4-character
 * printable encoding, a run-length packer and unpacker, a version query and
 * a legacy exit stub.
 *
 * Conventions shared by every function:
 *  - Lengths are signed 32-bit byte counts.  A length of zero or less does
 *    nothing unless the function's comment says otherwise.
 *  - Pointers are never validated.  The caller provides buffers of the sizes
 *    stated below; no function reads or writes a byte outside them.
 *  - Failures are reported only through the result.  Nothing is logged.
 *  - No function keeps state between calls; all may be called from several
 *    threads at once on distinct buffers.
 *  - On 32-bit Windows every function uses the stdcall convention
 *    (ZORVEK_CALL) and is exported as "Name" and "_Name@N".
 *
 * The scramblers hide bytes from casual view.  They are NOT encryption:
 * anyone holding the module can undo them, and one known plaintext reveals
 * the key.
 */
#ifndef ZORVEK32_H
#define ZORVEK32_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
/* stdcall: the callee removes its arguments. */
#define ZORVEK_CALL __stdcall
#else
#define ZORVEK_CALL
#endif

#if defined(_WIN32) && defined(ZORVEK_IMPORT)
/* A host that links with an import library (zorvek32.lib or
 * libzorvek32.dll.a) may define ZORVEK_IMPORT before including this header:
 * its calls then go straight through the import address table.  Hosts that
 * load the DLL at run time, and the DLL itself, leave it undefined. */
#define ZORVEK_API __declspec(dllimport)
#elif defined(_WIN32)
/* The Windows DLL's export table comes from its .def file. */
#define ZORVEK_API
#elif defined(__GNUC__)
#define ZORVEK_API __attribute__((visibility("default")))
#else
#define ZORVEK_API
#endif

/* The value GetVersionZORVEK returns. */
#define ZORVEK_VERSION 321

/*
 * Room Pack may need for `length` input bytes: length + ceil(length / 3).
 * The worst case is one byte followed by an equal pair, repeated.  Zero for
 * a length of zero or less.  Pass a 64-bit integer for lengths above
 * about 1.6 GB, where the bound no longer fits in 32 bits.
 */
#define ZORVEK_PACK_BOUND(length) \
    ((length) > 0 ? (length) + (length) / 3 + ((length) % 3 != 0) : 0)

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Scramblers.  Each changes `length` bytes of `buffer` in place and is its
 * own inverse: a second call with the same key and length restores the
 * buffer.  `key` is a NUL-terminated string whose bytes count as unsigned
 * values; L is its length and S the sum of its bytes.  Bytes at and after
 * buffer[length] are never touched.
 * ------------------------------------------------------------------------- */

/*
 * Repeating-key XOR: buffer[j] ^= key[j mod L].
 * A length of zero or less, or an empty key, changes nothing.
 * Result: always 0.
 */
ZORVEK_API int32_t ZORVEK_CALL EncryptXORBlock(uint8_t *buffer, int32_t length,
                                               const char *key);

/*
 * Key-stream XOR.  The stream has period n = StreamLengthTable[S mod 50]
 * (a fixed table of 50 values between 64 and 4096); its byte j is
 * key[j mod L] XOR a, where the 8-bit accumulator a starts at S mod 256 and
 * has key[j mod L] added before each byte.  buffer[j] ^= stream[j mod n].
 * Takes a scratch block of n bytes from malloc before it looks at `length`.
 * Result: 0 done; 1 when malloc refused the scratch block, with the buffer
 * unchanged.  A length of zero or less changes nothing (the result may still
 * be 1).  An empty key changes nothing, takes no scratch block and gives 0.
 */
ZORVEK_API int32_t ZORVEK_CALL EncryptSubstitutionBlock(uint8_t *buffer,
                                                        int32_t length,
                                                        const char *key);

/*
 * Block reversal: reverses the byte order inside consecutive blocks of
 * b = ((S + L) mod 16) + 2 bytes (2 to 17; 2 for an empty key); the last
 * block is shortened to the bytes that remain.  Takes a scratch block of
 * `length` bytes from malloc before it looks at the key.
 * Result: 0 done; 1 when malloc refused the scratch block, with the buffer
 * unchanged.  A length of 0 changes nothing and gives 0; a negative length
 * changes nothing and gives 1.
 */
ZORVEK_API int32_t ZORVEK_CALL EncryptTranspositionBlock(uint8_t *buffer,
                                                         int32_t length,
                                                         const char *key);

/* ---------------------------------------------------------------------------
 * Checksum.
 * ------------------------------------------------------------------------- */

/*
 * CRC-16/ARC of `length` bytes at `data` (reflected polynomial 0xA001,
 * initial value 0, no final XOR; "123456789" gives 0xBB3D).  The data is
 * only read.  Result: the CRC in the low 16 bits, the upper 16 bits 0.
 * A length of zero or less reads nothing and gives 0.
 */
ZORVEK_API uint32_t ZORVEK_CALL CRCBlock(const uint8_t *data, int32_t length);

/* ---------------------------------------------------------------------------
 * Printable encoding, one group per call.  The 6-bit value 0 is written as
 * '`' (0x60), every other value g as g + 0x20, so the encoder writes only
 * 0x21 to 0x60.  The decoder reads any byte c as (c - 0x20) & 0x3F, so
 * space and '`' both read as 0 and decoding never fails.
 * ------------------------------------------------------------------------- */

/*
 * Reads 3 bytes at `source`, writes 4 characters at `target` (no NUL).
 * Result: always 0.
 */
ZORVEK_API int32_t ZORVEK_CALL Binary3toASCII4(const uint8_t *source,
                                               uint8_t *target);

/*
 * Reads 4 characters at `source`, writes 3 bytes at `target`.
 * Result: always 0.
 */
ZORVEK_API int32_t ZORVEK_CALL ASCII4toBinary3(const uint8_t *source,
                                               uint8_t *target);

/* ---------------------------------------------------------------------------
 * Run-length packing.  A packed stream is a sequence of chunks, each led by
 * a control byte c: c & 0x80 set is a run of (c & 0x7F) copies of the one
 * byte that follows; c & 0x80 clear is a literal of the c bytes that follow.
 * There is no header and no terminator: the caller keeps the unpacked and
 * the packed length.
 * ------------------------------------------------------------------------- */

/*
 * Packs `length` bytes of `source` into `target`.  Note the order: source
 * first.  First clears the first `targetSize` bytes of `target` (none when
 * targetSize <= 0), then writes runs of 2 to 127 and literals of 1 to 127
 * bytes.  `targetSize` limits only the clearing: the chunks are written
 * without comparing with it, so `target` must hold ZORVEK_PACK_BOUND(length)
 * bytes.  `source` is never read past `length` bytes.
 * Result: the offset of the last byte written, that is the packed size
 * minus 1.  A length of 0 returns 0 and touches nothing, not even for the
 * clearing; a negative length clears and returns -1.
 */
ZORVEK_API int32_t ZORVEK_CALL Pack(const uint8_t *source, uint8_t *target,
                                    int32_t length, int32_t targetSize);

/*
 * Unpacks the chunks at `source` into `target`.  Note the order: target
 * first.  Every chunk whose control byte lies before `packedLength` is
 * decoded in full, so either the packed size or Pack's result may be passed.
 * Control bytes 0x00 and 0x80 are empty chunks (0x80 still has its value
 * byte).  The caller must provide room in `target` for the whole unpacked
 * length, and a `source` that holds every byte of the last chunk started.
 * A packedLength of zero or less unpacks nothing.
 * Result: always 0.
 */
ZORVEK_API uint8_t ZORVEK_CALL UnPack(uint8_t *target, const uint8_t *source,
                                      int32_t packedLength);

/* ---------------------------------------------------------------------------
 * Module.
 * ------------------------------------------------------------------------- */

/* Result: the module's version number, ZORVEK_VERSION (321). */
ZORVEK_API int32_t ZORVEK_CALL GetVersionZORVEK(void);

#if defined(_WIN32)
/*
 * Legacy exit stub, exported only as "_WEP@4" (there is no plain "WEP"
 * export).  Ignores its argument and returns 1.
 */
ZORVEK_API int32_t ZORVEK_CALL WEP(int32_t parameter);
#endif

#if !defined(_WIN32)
/*
 * The Linux module cannot carry names with '@' nor ordinals, so it exports
 * only the plain names, and these two functions resolve every entry of the
 * Windows export table, as GetProcAddress would there: by exported name
 * (plain or decorated, "_WEP@4" included) or by ordinal (1 to 19).
 * Result: the function's address, or NULL for an unknown name or ordinal
 * (NULL `name` included).  Cast it to the function's own type.
 */
ZORVEK_API void *zorvek32_export_by_name(const char *name);
ZORVEK_API void *zorvek32_export_by_ordinal(uint32_t ordinal);
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZORVEK32_H */
