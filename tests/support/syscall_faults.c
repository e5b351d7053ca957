/* The system-call fault shim: loaded by LD_PRELOAD into a whole run of the
 * program, it makes chosen calls of the C library fail, or move fewer bytes,
 * as the kernel would, so that the end-to-end tests see the program meet a
 * real fault where it really makes the call.
 *
 *   AUTOCOR_SYSCALL_FAULTS="NAME[@FILTER]:N[+]:ACTION[,...]"
 *     NAME    a call below (open counts open, open64 and their fortified
 *             forms; read counts __read_chk; the 64-bit names of stat, lstat,
 *             fstat, readdir, ftruncate, fcntl and openat count as theirs)
 *     FILTER  SUBSTRING: only the calls whose path contains it (the path
 *             given to open, openat, stat, lstat, opendir; for a call on a
 *             descriptor, the path /proc/self/fd gives for it: readdir's
 *             directory, poll's descriptors one by one), or tty: only the
 *             calls on a descriptor that is a terminal (poll: any of them)
 *     N       the N-th such call in the process, counted from 1 (each entry
 *             counts its own calls); N+ every call from the N-th on
 *     ACTION  an errno name (EINTR, EIO, ENOSPC ...) or number: the call does
 *             nothing and fails with it (readdir and opendir give NULL; close
 *             closes first, as Linux releases the descriptor whatever close
 *             reports); short=K: a read or write moves at most K bytes (K >= 1)
 *   AUTOCOR_SYSCALL_COUNTS=FILE
 *     at exit, one line "NAME COUNT" per call name: how many calls a clean
 *     run makes, for a sweep over every one of them.
 *
 * A malformed AUTOCOR_SYSCALL_FAULTS ends the process at load with status
 * 125 and a line on standard error, so a test's typo cannot pass as a run
 * without faults.
 *
 * The environment is read, and every real function looked up, in the
 * constructor; a wrapper then only counts (atomically: the program has
 * threads), compares and calls readlink or ioctl for a filter, so it is
 * async-signal-safe wherever the call it wraps is. errno is kept as it was
 * when no fault is made.
 *
 * Not for the sanitized builds: AddressSanitizer must be the first library
 * loaded, and it wraps these calls itself. */

#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE 1

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

/* ---- the calls counted ---------------------------------------------------- */

enum call {
  CALL_OPEN, CALL_OPENAT, CALL_READ, CALL_WRITE, CALL_CLOSE, CALL_POLL, CALL_IOCTL,
  CALL_TCGETATTR, CALL_TCSETATTR, CALL_FCNTL, CALL_OPENDIR, CALL_READDIR, CALL_LSTAT,
  CALL_STAT, CALL_FSTAT, CALL_FLOCK, CALL_FTRUNCATE, CALL_COUNT
};

static const char *const call_names[CALL_COUNT] = {
  "open", "openat", "read", "write", "close", "poll", "ioctl",
  "tcgetattr", "tcsetattr", "fcntl", "opendir", "readdir", "lstat",
  "stat", "fstat", "flock", "ftruncate",
};

static unsigned long call_counts[CALL_COUNT];

/* ---- the real functions, looked up once ----------------------------------- */

enum symbol {
  S_OPEN, S_OPEN64, S_OPEN_2, S_OPEN64_2, S_OPENAT, S_OPENAT64, S_OPENAT_2, S_OPENAT64_2,
  S_READ, S_READ_CHK, S_WRITE, S_CLOSE, S_POLL, S_POLL_CHK, S_IOCTL, S_TCGETATTR,
  S_TCSETATTR, S_FCNTL, S_FCNTL64, S_OPENDIR, S_READDIR, S_READDIR64, S_LSTAT, S_LSTAT64,
  S_STAT, S_STAT64, S_FSTAT, S_FSTAT64, S_FLOCK, S_FTRUNCATE, S_FTRUNCATE64, SYMBOL_COUNT
};

static const char *const symbol_names[SYMBOL_COUNT] = {
  "open", "open64", "__open_2", "__open64_2", "openat", "openat64", "__openat_2", "__openat64_2",
  "read", "__read_chk", "write", "close", "poll", "__poll_chk", "ioctl", "tcgetattr",
  "tcsetattr", "fcntl", "fcntl64", "opendir", "readdir", "readdir64", "lstat", "lstat64",
  "stat", "stat64", "fstat", "fstat64", "flock", "ftruncate", "ftruncate64",
};

static void *symbols[SYMBOL_COUNT];

/* The next definition of a symbol after this library's. Looked up in the
 * constructor; a call made before it (another library's constructor) looks
 * it up then. */
static void *real_symbol(enum symbol s) {
  void *found = __atomic_load_n(&symbols[s], __ATOMIC_ACQUIRE);
  if (found == NULL) {
    found = dlsym(RTLD_NEXT, symbol_names[s]);
    __atomic_store_n(&symbols[s], found, __ATOMIC_RELEASE);
  }
  return found;
}

/* The real function as a pointer of the given type (memcpy: ISO C converts
 * no object pointer to a function pointer). */
#define REAL(type, s, into)                  \
  __typeof__(type) into;                     \
  do {                                       \
    void *found_ = real_symbol(s);           \
    memcpy(&into, &found_, sizeof into);     \
  } while (0)

/* ---- the faults ------------------------------------------------------------ */

enum filter { FILTER_NONE, FILTER_PATH, FILTER_TTY };

enum { MAX_RULES = 32, MAX_FILTER = 256, PATH_SIZE = 4096 };

struct rule {
  enum call call;
  enum filter filter;
  char text[MAX_FILTER];
  unsigned long first;   /* the call that fails, from 1 */
  int onward;            /* and every one after it */
  int error;             /* the errno, or 0 for a short transfer */
  size_t most;           /* a short transfer's bytes */
  unsigned long seen;    /* the calls this rule has counted */
};

static struct rule rules[MAX_RULES];
static int rule_count;

/* The descriptors of a call on descriptors: `count` of them, from `fds` or
 * from `polled`. */
struct descriptors {
  const int *fds;
  const struct pollfd *polled;
  size_t count;
};

static int descriptor_at(const struct descriptors *d, size_t i) {
  return d->fds != NULL ? d->fds[i] : d->polled[i].fd;
}

static int is_terminal(int fd) {
  REAL(int (*)(int, unsigned long, ...), S_IOCTL, real_ioctl);
  struct termios settings;
  return fd >= 0 && real_ioctl(fd, TCGETS, &settings) == 0;
}

/* The path of an open descriptor, as /proc/self/fd/N links to it; "" when
 * there is none. `path` holds PATH_SIZE bytes. */
static void path_of_descriptor(int fd, char *path) {
  char link[32] = "/proc/self/fd/";
  char digits[16];
  size_t n = 0;
  unsigned value = fd < 0 ? 0u : (unsigned)fd;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  size_t at = strlen(link);
  while (n > 0)
    link[at++] = digits[--n];
  link[at] = '\0';
  ssize_t length = readlink(link, path, PATH_SIZE - 1);
  path[length < 0 ? 0 : length] = '\0';
}

static int rule_matches(const struct rule *r, const char *path, const struct descriptors *d) {
  if (r->filter == FILTER_NONE)
    return 1;
  if (path != NULL)
    return r->filter == FILTER_PATH && strstr(path, r->text) != NULL;
  for (size_t i = 0; d != NULL && i < d->count; ++i) {
    int fd = descriptor_at(d, i);
    if (r->filter == FILTER_TTY) {
      if (is_terminal(fd))
        return 1;
    } else {
      char own[PATH_SIZE];
      path_of_descriptor(fd, own);
      if (strstr(own, r->text) != NULL)
        return 1;
    }
  }
  return 0;
}

/* Counts a call and gives the rule that makes it fail, or NULL. Every rule
 * of the call that matches counts it, the first that falls due wins. */
static const struct rule *fault_of(enum call call, const char *path, const struct descriptors *d) {
  __atomic_add_fetch(&call_counts[call], 1, __ATOMIC_RELAXED);
  int saved = errno;
  const struct rule *due = NULL;
  for (int i = 0; i < rule_count; ++i) {
    struct rule *r = &rules[i];
    if (r->call != call || !rule_matches(r, path, d))
      continue;
    unsigned long n = __atomic_add_fetch(&r->seen, 1, __ATOMIC_RELAXED);
    if (due == NULL && (n == r->first || (r->onward && n > r->first)))
      due = r;
  }
  errno = saved;
  return due;
}

static const struct rule *fault_of_path(enum call call, const char *path) {
  return fault_of(call, path != NULL ? path : "", NULL);
}

static const struct rule *fault_of_descriptor(enum call call, int fd) {
  struct descriptors d = {&fd, NULL, 1};
  return fault_of(call, NULL, &d);
}

/* A fault that fails the call: sets errno, true. */
static int fails(const struct rule *r) {
  if (r == NULL || r->error == 0)
    return 0;
  errno = r->error;
  return 1;
}

static size_t at_most(const struct rule *r, size_t count) {
  return r != NULL && r->error == 0 && count > r->most ? r->most : count;
}

/* ---- reading the environment ---------------------------------------------- */

struct error_name {
  const char *name;
  int number;
};

static const struct error_name error_names[] = {
  {"EINTR", EINTR}, {"EIO", EIO}, {"EAGAIN", EAGAIN}, {"EWOULDBLOCK", EWOULDBLOCK},
  {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}, {"ENOMEM", ENOMEM},
  {"EBADF", EBADF}, {"EACCES", EACCES}, {"EPERM", EPERM}, {"ENOENT", ENOENT},
  {"EEXIST", EEXIST}, {"EISDIR", EISDIR}, {"ENOTDIR", ENOTDIR}, {"EROFS", EROFS},
  {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"ENXIO", ENXIO}, {"EPIPE", EPIPE},
  {"ENOLCK", ENOLCK}, {"EINVAL", EINVAL}, {"ENOTTY", ENOTTY}, {"ESPIPE", ESPIPE},
  {"ETXTBSY", ETXTBSY}, {"ELOOP", ELOOP}, {"ENAMETOOLONG", ENAMETOOLONG},
  {"EOVERFLOW", EOVERFLOW}, {"ESTALE", ESTALE}, {"ENODEV", ENODEV}, {"EDEADLK", EDEADLK},
  {"ENOSYS", ENOSYS}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY}, {"EXDEV", EXDEV},
  {"ENOTEMPTY", ENOTEMPTY}, {"EMLINK", EMLINK}, {"ETIMEDOUT", ETIMEDOUT},
  {"ECONNRESET", ECONNRESET}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOTSUP", ENOTSUP},
  {"EUCLEAN", EUCLEAN}, {"ENOLINK", ENOLINK}, {"EREMOTEIO", EREMOTEIO},
};

static void refuse(const char *entry, const char *why) {
  static const char head[] = "syscall_faults: AUTOCOR_SYSCALL_FAULTS: ";
  static const char form[] = " (NAME[@SUBSTRING|@tty]:N[+]:ERRNO|short=K)\n";
  (void)!write(2, head, sizeof head - 1);
  (void)!write(2, why, strlen(why));
  (void)!write(2, ": '", 3);
  (void)!write(2, entry, strlen(entry));
  (void)!write(2, "'", 1);
  (void)!write(2, form, sizeof form - 1);
  _exit(125);
}

/* A whole decimal number of 1 or more; 0 when the text is not one. */
static unsigned long number_of(const char *text) {
  if (*text < '0' || *text > '9')
    return 0;
  char *end = NULL;
  unsigned long value = strtoul(text, &end, 10);
  return *end == '\0' ? value : 0;
}

static void read_entry(char *entry) {
  static char copy[512];
  strncpy(copy, entry, sizeof copy - 1);
  if (rule_count == MAX_RULES)
    refuse(copy, "more entries than the shim keeps");
  char *count = strchr(entry, ':');
  char *action = count != NULL ? strchr(count + 1, ':') : NULL;
  if (action == NULL)
    refuse(copy, "not three fields");
  *count++ = '\0';
  *action++ = '\0';
  struct rule *r = &rules[rule_count];
  memset(r, 0, sizeof *r);

  char *filter = strchr(entry, '@');
  if (filter != NULL) {
    *filter++ = '\0';
    if (*filter == '\0' || strlen(filter) >= MAX_FILTER)
      refuse(copy, "an empty or too long filter");
    r->filter = strcmp(filter, "tty") == 0 ? FILTER_TTY : FILTER_PATH;
    strcpy(r->text, filter);
  }
  int known = 0;
  for (int c = 0; c < CALL_COUNT; ++c) {
    if (strcmp(entry, call_names[c]) == 0) {
      r->call = (enum call)c;
      known = 1;
    }
  }
  if (!known)
    refuse(copy, "no such call");

  size_t length = strlen(count);
  if (length > 0 && count[length - 1] == '+') {
    r->onward = 1;
    count[length - 1] = '\0';
  }
  r->first = number_of(count);
  if (r->first == 0)
    refuse(copy, "the call's number is not a whole number from 1");

  if (strncmp(action, "short=", 6) == 0) {
    r->most = number_of(action + 6);
    if (r->most == 0 || (r->call != CALL_READ && r->call != CALL_WRITE))
      refuse(copy, "short=K needs K >= 1 and read or write");
  } else {
    for (size_t e = 0; e < sizeof error_names / sizeof error_names[0]; ++e) {
      if (strcmp(action, error_names[e].name) == 0)
        r->error = error_names[e].number;
    }
    if (r->error == 0)
      r->error = (int)number_of(action);
    if (r->error == 0)
      refuse(copy, "no such errno");
  }
  ++rule_count;
}

static char counts_file[PATH_SIZE];
static int counts_written;

static void write_text(int fd, const char *text) {
  REAL(ssize_t (*)(int, const void *, size_t), S_WRITE, real_write);
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t moved = real_write(fd, text, left);
    if (moved < 0 && errno == EINTR)
      continue;
    if (moved <= 0)
      return;
    text += moved;
    left -= (size_t)moved;
  }
}

static void write_counts(void) {
  if (counts_file[0] == '\0' || __atomic_exchange_n(&counts_written, 1, __ATOMIC_ACQ_REL))
    return;
  REAL(int (*)(const char *, int, ...), S_OPEN, real_open);
  REAL(int (*)(int), S_CLOSE, real_close);
  int fd = real_open(counts_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  for (int c = 0; c < CALL_COUNT; ++c) {
    char digits[24];
    size_t n = sizeof digits - 1;
    digits[n] = '\0';
    unsigned long value = __atomic_load_n(&call_counts[c], __ATOMIC_RELAXED);
    do {
      digits[--n] = (char)('0' + value % 10);
      value /= 10;
    } while (value != 0);
    write_text(fd, call_names[c]);
    write_text(fd, " ");
    write_text(fd, digits + n);
    write_text(fd, "\n");
  }
  real_close(fd);
}

__attribute__((constructor)) static void start(void) {
  for (int s = 0; s < SYMBOL_COUNT; ++s)
    real_symbol((enum symbol)s);
  const char *faults = getenv("AUTOCOR_SYSCALL_FAULTS");
  if (faults != NULL && *faults != '\0') {
    static char text[4096];
    if (strlen(faults) >= sizeof text)
      refuse("...", "the list is too long");
    strcpy(text, faults);
    char *rest = NULL;
    for (char *entry = strtok_r(text, ",", &rest); entry != NULL; entry = strtok_r(NULL, ",", &rest))
      read_entry(entry);
  }
  const char *counts = getenv("AUTOCOR_SYSCALL_COUNTS");
  if (counts != NULL && strlen(counts) < sizeof counts_file) {
    strcpy(counts_file, counts);
    atexit(write_counts);
  }
}

__attribute__((destructor)) static void finish(void) {
  write_counts();
}

/* ---- the wrappers ----------------------------------------------------------- */

static int needs_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

#define MODE_OF(flags, mode)            \
  mode_t mode = 0;                      \
  if (needs_mode(flags)) {              \
    va_list arguments;                  \
    va_start(arguments, flags);         \
    mode = va_arg(arguments, mode_t);   \
    va_end(arguments);                  \
  }

static int open_as(enum symbol s, const char *path, int flags, mode_t mode) {
  if (fails(fault_of_path(CALL_OPEN, path)))
    return -1;
  REAL(int (*)(const char *, int, ...), s, real_open);
  return real_open(path, flags, mode);
}

EXPORT int open(const char *path, int flags, ...) {
  MODE_OF(flags, mode);
  return open_as(S_OPEN, path, flags, mode);
}

EXPORT int open64(const char *path, int flags, ...) {
  MODE_OF(flags, mode);
  return open_as(S_OPEN64, path, flags, mode);
}

EXPORT int __open_2(const char *path, int flags);
EXPORT int __open_2(const char *path, int flags) {
  if (fails(fault_of_path(CALL_OPEN, path)))
    return -1;
  REAL(int (*)(const char *, int), S_OPEN_2, real_open);
  return real_open(path, flags);
}

EXPORT int __open64_2(const char *path, int flags);
EXPORT int __open64_2(const char *path, int flags) {
  if (fails(fault_of_path(CALL_OPEN, path)))
    return -1;
  REAL(int (*)(const char *, int), S_OPEN64_2, real_open);
  return real_open(path, flags);
}

static int openat_as(enum symbol s, int directory, const char *path, int flags, mode_t mode) {
  if (fails(fault_of_path(CALL_OPENAT, path)))
    return -1;
  REAL(int (*)(int, const char *, int, ...), s, real_openat);
  return real_openat(directory, path, flags, mode);
}

EXPORT int openat(int directory, const char *path, int flags, ...) {
  MODE_OF(flags, mode);
  return openat_as(S_OPENAT, directory, path, flags, mode);
}

EXPORT int openat64(int directory, const char *path, int flags, ...) {
  MODE_OF(flags, mode);
  return openat_as(S_OPENAT64, directory, path, flags, mode);
}

EXPORT int __openat_2(int directory, const char *path, int flags);
EXPORT int __openat_2(int directory, const char *path, int flags) {
  if (fails(fault_of_path(CALL_OPENAT, path)))
    return -1;
  REAL(int (*)(int, const char *, int), S_OPENAT_2, real_openat);
  return real_openat(directory, path, flags);
}

EXPORT int __openat64_2(int directory, const char *path, int flags);
EXPORT int __openat64_2(int directory, const char *path, int flags) {
  if (fails(fault_of_path(CALL_OPENAT, path)))
    return -1;
  REAL(int (*)(int, const char *, int), S_OPENAT64_2, real_openat);
  return real_openat(directory, path, flags);
}

EXPORT ssize_t read(int fd, void *buffer, size_t count) {
  const struct rule *r = fault_of_descriptor(CALL_READ, fd);
  if (fails(r))
    return -1;
  REAL(ssize_t (*)(int, void *, size_t), S_READ, real_read);
  return real_read(fd, buffer, at_most(r, count));
}

EXPORT ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size);
EXPORT ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size) {
  const struct rule *r = fault_of_descriptor(CALL_READ, fd);
  if (count <= size && fails(r))
    return -1;
  REAL(ssize_t (*)(int, void *, size_t, size_t), S_READ_CHK, real_read);
  return real_read(fd, buffer, count <= size ? at_most(r, count) : count, size);
}

EXPORT ssize_t write(int fd, const void *buffer, size_t count) {
  const struct rule *r = fault_of_descriptor(CALL_WRITE, fd);
  if (fails(r))
    return -1;
  REAL(ssize_t (*)(int, const void *, size_t), S_WRITE, real_write);
  return real_write(fd, buffer, at_most(r, count));
}

EXPORT int close(int fd) {
  const struct rule *r = fault_of_descriptor(CALL_CLOSE, fd);
  REAL(int (*)(int), S_CLOSE, real_close);
  int result = real_close(fd);
  return fails(r) ? -1 : result;
}

EXPORT int poll(struct pollfd *fds, nfds_t count, int timeout) {
  struct descriptors d = {NULL, fds, count};
  if (fails(fault_of(CALL_POLL, NULL, &d)))
    return -1;
  REAL(int (*)(struct pollfd *, nfds_t, int), S_POLL, real_poll);
  return real_poll(fds, count, timeout);
}

EXPORT int __poll_chk(struct pollfd *fds, nfds_t count, int timeout, size_t size);
EXPORT int __poll_chk(struct pollfd *fds, nfds_t count, int timeout, size_t size) {
  struct descriptors d = {NULL, fds, count <= size / sizeof *fds ? count : 0};
  if (fails(fault_of(CALL_POLL, NULL, &d)))
    return -1;
  REAL(int (*)(struct pollfd *, nfds_t, int, size_t), S_POLL_CHK, real_poll);
  return real_poll(fds, count, timeout, size);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  if (fails(fault_of_descriptor(CALL_IOCTL, fd)))
    return -1;
  REAL(int (*)(int, unsigned long, ...), S_IOCTL, real_ioctl);
  return real_ioctl(fd, request, argument);
}

EXPORT int tcgetattr(int fd, struct termios *settings) {
  if (fails(fault_of_descriptor(CALL_TCGETATTR, fd)))
    return -1;
  REAL(int (*)(int, struct termios *), S_TCGETATTR, real_tcgetattr);
  return real_tcgetattr(fd, settings);
}

EXPORT int tcsetattr(int fd, int when, const struct termios *settings) {
  if (fails(fault_of_descriptor(CALL_TCSETATTR, fd)))
    return -1;
  REAL(int (*)(int, int, const struct termios *), S_TCSETATTR, real_tcsetattr);
  return real_tcsetattr(fd, when, settings);
}

static int fcntl_as(enum symbol s, int fd, int command, void *argument) {
  if (fails(fault_of_descriptor(CALL_FCNTL, fd)))
    return -1;
  REAL(int (*)(int, int, ...), s, real_fcntl);
  return real_fcntl(fd, command, argument);
}

/* fcntl's third argument, an int or a pointer, passed on as it came. */
EXPORT int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  return fcntl_as(S_FCNTL, fd, command, argument);
}

EXPORT int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  return fcntl_as(S_FCNTL64, fd, command, argument);
}

EXPORT DIR *opendir(const char *path) {
  if (fails(fault_of_path(CALL_OPENDIR, path)))
    return NULL;
  REAL(DIR *(*)(const char *), S_OPENDIR, real_opendir);
  return real_opendir(path);
}

static void *readdir_as(enum symbol s, DIR *directory) {
  if (fails(fault_of_descriptor(CALL_READDIR, dirfd(directory))))
    return NULL;
  REAL(void *(*)(DIR *), s, real_readdir);
  return real_readdir(directory);
}

EXPORT struct dirent *readdir(DIR *directory) {
  return readdir_as(S_READDIR, directory);
}

EXPORT struct dirent64 *readdir64(DIR *directory) {
  return readdir_as(S_READDIR64, directory);
}

static int stat_as(enum call call, enum symbol s, const char *path, void *status) {
  if (fails(fault_of_path(call, path)))
    return -1;
  REAL(int (*)(const char *, void *), s, real_stat);
  return real_stat(path, status);
}

EXPORT int stat(const char *path, struct stat *status) {
  return stat_as(CALL_STAT, S_STAT, path, status);
}

EXPORT int stat64(const char *path, struct stat64 *status) {
  return stat_as(CALL_STAT, S_STAT64, path, status);
}

EXPORT int lstat(const char *path, struct stat *status) {
  return stat_as(CALL_LSTAT, S_LSTAT, path, status);
}

EXPORT int lstat64(const char *path, struct stat64 *status) {
  return stat_as(CALL_LSTAT, S_LSTAT64, path, status);
}

static int fstat_as(enum symbol s, int fd, void *status) {
  if (fails(fault_of_descriptor(CALL_FSTAT, fd)))
    return -1;
  REAL(int (*)(int, void *), s, real_fstat);
  return real_fstat(fd, status);
}

EXPORT int fstat(int fd, struct stat *status) {
  return fstat_as(S_FSTAT, fd, status);
}

EXPORT int fstat64(int fd, struct stat64 *status) {
  return fstat_as(S_FSTAT64, fd, status);
}

EXPORT int flock(int fd, int operation) {
  if (fails(fault_of_descriptor(CALL_FLOCK, fd)))
    return -1;
  REAL(int (*)(int, int), S_FLOCK, real_flock);
  return real_flock(fd, operation);
}

EXPORT int ftruncate(int fd, off_t length) {
  if (fails(fault_of_descriptor(CALL_FTRUNCATE, fd)))
    return -1;
  REAL(int (*)(int, off_t), S_FTRUNCATE, real_ftruncate);
  return real_ftruncate(fd, length);
}

EXPORT int ftruncate64(int fd, off64_t length) {
  if (fails(fault_of_descriptor(CALL_FTRUNCATE, fd)))
    return -1;
  REAL(int (*)(int, off64_t), S_FTRUNCATE64, real_ftruncate);
  return real_ftruncate(fd, length);
}
