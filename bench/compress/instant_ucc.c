/* A tool for the benchmark that "compresses" at once: writes a real {path}.uz
 * and exits 0. Every package of the benchmark holds the same bytes, so the
 * coded part of its .uz is the same too; the benchmark hands it over in hex in
 * VX_UZ_BODY, and this tool puts the header with the package's name before it. */
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/* VX_BURN_MS=N: keeps one core busy for N ms first, as a slow tool would. */
static void Burn(void) {
    const char* text = getenv("VX_BURN_MS");
    if (!text) return;
    const long ms = atol(text);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    volatile unsigned long spin = 0;
    do {
        for (int i = 0; i < 10000; ++i) spin += (unsigned long)i;
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L < ms);
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    Burn();
    const char* body = getenv("VX_UZ_BODY");
    const char* slash = strrchr(argv[2], '/');
    const char* name = slash ? slash + 1 : argv[2];
    const size_t nameLength = strlen(name);
    if (!body || nameLength + 1 > 63) return 2;  /* one byte of compact index */
    unsigned char data[4096];
    size_t n = 0;
    memcpy(data, "\xd2\x04\x00\x00", 4);
    n = 4;
    data[n++] = (unsigned char)(nameLength + 1);
    memcpy(data + n, name, nameLength + 1);
    n += nameLength + 1;
    for (const char* p = body; p[0] && p[1] && n < sizeof data; p += 2) {
        const int high = Hex(p[0]), low = Hex(p[1]);
        if (high < 0 || low < 0) return 2;
        data[n++] = (unsigned char)(high * 16 + low);
    }
    char path[4096];
    if (snprintf(path, sizeof path, "%s.uz", argv[2]) >= (int)sizeof path) return 2;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    ssize_t written = write(fd, data, n);
    return close(fd) == 0 && written == (ssize_t)n ? 0 : 1;
}
