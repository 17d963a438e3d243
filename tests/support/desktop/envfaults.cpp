// Linked into a test build of a whole program, so that a test that runs it
// can fail one of its file calls: QIRO_FAIL="CALL NTH ERRNO" fails the NTH
// call (0: every call) of the POSIX table's kind CALL ("fchown", "syncfs"...,
// the names FileOpName gives) with ERRNO (default EIO). Without QIRO_FAIL the
// program's calls are its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "localfiles.h"

namespace {

qiro_test::LocalFiles* Install() {
  const char* spec = getenv("QIRO_FAIL");
  if (!spec || !*spec) return nullptr;
  char call[32] = {};
  int nth = 0, err = EIO;
  if (sscanf(spec, "%31s %d %d", call, &nth, &err) < 2) {
    fprintf(stderr, "QIRO_FAIL: \"%s\" is not \"CALL NTH [ERRNO]\"\n", spec);
    abort();
  }
  for (int op = 0; op < int(qiro_test::FileOp::kCount); ++op) {
    if (strcmp(qiro_test::FileOpName(qiro_test::FileOp(op)), call) != 0) continue;
    auto* files = new qiro_test::LocalFiles;  // for the whole run
    files->Fail(qiro_test::FileOp(op), nth, err);
    return files;
  }
  fprintf(stderr, "QIRO_FAIL: no call %s\n", call);
  abort();
}

qiro_test::LocalFiles* const g_files = Install();

}  // namespace
