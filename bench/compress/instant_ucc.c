/* A tool for the benchmark that "compresses" at once: writes a real {path}.uz
 * and exits 0. Every package of the benchmark holds the same bytes, so the
 * coded part of its .uz is the same too; the benchmark hands it over in hex in
 * VX_UZ_BODY, and this tool puts the header with the package's name before it. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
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
