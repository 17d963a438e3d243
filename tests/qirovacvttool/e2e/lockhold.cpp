// Holds a write lock on a file (as a running tool does) until standard input
// closes; prints "locked" once the lock is taken.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDWR | O_CREAT, 0666);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (fd < 0 || fcntl(fd, F_SETLKW, &lk) != 0) return 1;
  puts("locked");
  fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
