#!/usr/bin/env bash
# Fails when a 32-bit shared library imports a C library entry that takes or
# returns a 32-bit file offset, file status or time: such a call fails with
# EOVERFLOW on a file whose size, file number or times do not fit 32 bits.
# Built with _FILE_OFFSET_BITS=64 and _TIME_BITS=64, every such call goes to
# its 64-bit counterpart (open64, __fstat64_time64, __mktime64...).
set -eu
lib=$1
legacy=(
  # files
  open openat creat lseek pread pwrite preadv pwritev ftruncate truncate fcntl lockf
  stat fstat lstat fstatat __xstat __fxstat __lxstat __fxstatat statfs fstatfs statvfs fstatvfs
  fopen freopen fseeko ftello fgetpos fsetpos tmpfile mmap readdir readdir_r scandir alphasort
  getdents glob globfree nftw ftw posix_fallocate posix_fadvise fallocate sendfile getrlimit setrlimit
  # times
  time gettimeofday clock_gettime clock_getres clock_nanosleep nanosleep gmtime gmtime_r localtime
  localtime_r mktime timegm timelocal difftime ctime ctime_r utime utimes futimes lutimes utimensat
  futimens futimesat select pselect ppoll sem_timedwait pthread_cond_timedwait pthread_mutex_timedlock
  pthread_rwlock_timedrdlock pthread_rwlock_timedwrlock pthread_timedjoin_np timer_settime
  timer_gettime timerfd_settime timerfd_gettime setitimer getitimer stime settimeofday adjtime
  sched_rr_get_interval wait3 wait4 getrusage recvmmsg sigtimedwait mq_timedsend mq_timedreceive
)
imports=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
bad=$(comm -12 <(echo "$imports") <(printf '%s\n' "${legacy[@]}" | sort -u))
if [ -n "$bad" ]; then
  echo "$lib imports 32-bit file or time calls:"
  echo "$bad"
  exit 1
fi
echo "large files ok: $(echo "$imports" | wc -l) imports, none of 32 bits"
