/* A tool for the benchmark that "compresses" at once: writes {path}.uz and exits 0. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    char path[4096];
    if (snprintf(path, sizeof path, "%s.uz", argv[2]) >= (int)sizeof path) return 2;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    const char data[] = "UZ";
    ssize_t written = write(fd, data, sizeof data - 1);
    return close(fd) == 0 && written == (ssize_t)(sizeof data - 1) ? 0 : 1;
}
