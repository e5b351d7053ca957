/* peak_rss FILE PROGRAM ARGS...: runs PROGRAM and writes its peak resident
 * set size in KiB to FILE, and on a second line the seconds from just
 * before the process was made to its end; exits with the program's status.
 * Being a small C program, it adds almost nothing of its own to the figures
 * (the peak counts the memory the process had before it replaced itself
 * with PROGRAM; the time, one fork and one exec, as a shell's would). The
 * moment of the fork is handed on in AUTOCOR_FORKED_AT_NS (CLOCK_MONOTONIC,
 * nanoseconds) for a program that times its own start. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peak_rss FILE PROGRAM ARGS...\n");
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    /* For a program that times its own start (program/step_times.h). */
    char forked[32];
    snprintf(forked, sizeof forked, "%lld", (long long)start.tv_sec * 1000000000LL + start.tv_nsec);
    setenv("AUTOCOR_FORKED_AT_NS", forked, 1);
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) return 2;
    clock_gettime(CLOCK_MONOTONIC, &end);
    FILE *out = fopen(argv[1], "w");
    if (out) {
        fprintf(out, "%ld\n%.6f\n", usage.ru_maxrss,
                (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) * 1e-9);
        fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
