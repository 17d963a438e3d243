// The journal file an earlier release kept beside a dictionary (the
// dictionary's name plus "-journal"): the undo record of its edits, put back
// once when a crash left it whole. Only a file that earlier release itself
// could have left counts: a plain file with one name, the dictionary owner's
// or root's, granting no one but its owner write (its permission bits; an
// access list's grants are bounded by them), carrying the journal's magic or
// empty. Any other file of that name is left exactly as it is: never read
// into the dictionary, written, emptied, removed or given away.
//
// Layout: docs/formats/journal.md ("An earlier release's journal").
#pragma once
#include <cstdint>

#include "dicfile/undorecord.h"
#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CQiroFile;
class CQiroFileHandle;

class COldJournal {
 public:
  // What is beside a dictionary.
  enum class Found {
    kNone,     // no journal of the earlier release: nothing there, or a file left as it is
    kSpent,    // one that holds nothing for the dictionary (void, empty, torn, or another file's): it goes
    kWhole,    // one that holds an edit of this very dictionary, to put back and then remove
    kRefused,  // one that may hold an edit and cannot be read (errno says why)
  };

  // The journal's name for a dictionary's name (out: kFilePathSize bytes);
  // false for a name the file layer would refuse.
  static bool Name(const unsigned char* file, unsigned char* out);
  // Looks beside f, the open dictionary, and gives a whole journal's old
  // length and ranges to *out. The last error stays.
  static Found Look(CQiroFile& f, CUndoRecord* out);
  // Removes the journal beside f's name (that name alone): 1 when it is gone
  // or was never there, else 0 with errno. The last error stays.
  static int Remove(CQiroFileHandle& f);
  // Before a new file takes a free name: an earlier release's journal left
  // beside it (this user's or root's) belonged to a file gone, and a new file
  // given that file's number must never get it; it goes, durably. 1 when
  // none is left, else 0 with errno. The last error stays.
  static int Forget(CQiroFileHandle& name);
};

QIRO_ENGINE_NAMESPACE_END
