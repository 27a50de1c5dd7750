/* SPDX-License-Identifier: MIT */
/* Start-up of the clang-cl test hosts, which are linked without a Windows
 * SDK: the C library is ucrtbase.dll, whose exit() flushes stdout. */
#include <stdlib.h>

int main(void);

void __cdecl mainCRTStartup(void) { exit(main()); }
