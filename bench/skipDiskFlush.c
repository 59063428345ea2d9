/* Preloaded into a merge run by scripts/bench: the calls that put written
 * files onto the disk return at once, so that the merge's own work can be
 * set against cat's, which leaves its files to the system to write later. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sys/types.h>

int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
    (void)fd; (void)offset; (void)nbytes; (void)flags;
    return 0;
}
