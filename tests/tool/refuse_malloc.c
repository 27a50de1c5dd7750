/* SPDX-License-Identifier: MIT */
/*
 * Preloaded into the zorvek tool by faults_test.py: the allocator refuses,
 * for real, every request of ZORVEK_REFUSE_MALLOC_FROM bytes or more, the
 * way it does when memory runs out; smaller requests are served as usual.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t);
extern void *__libc_realloc(void *, size_t);

static size_t refuse_from(void) {
    static size_t limit;
    if (limit == 0) {
        const char *text = getenv("ZORVEK_REFUSE_MALLOC_FROM");
        limit = text ? strtoull(text, NULL, 10) : (size_t)-1;
        if (limit == 0) limit = 1;
    }
    return limit;
}

__attribute__((visibility("default"))) void *malloc(size_t size) {
    if (size >= refuse_from()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void *realloc(void *block, size_t size) {
    if (size >= refuse_from()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(block, size);
}
