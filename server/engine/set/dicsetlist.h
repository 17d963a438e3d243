// Listing all words of a dictionary set in reading order. Every member walks
// its own ordered listing; the set hands out the reading that comes next over
// all members, its words gathered once from every member standing at it.
#pragma once
#include <cstdint>
#include <memory>

#include "records/listtango.h"
#include "records/wordtypes.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CDicSet;
class CDicProperty;

class CDicSetList {
 public:
  // Status of a step besides the member listings' own (0 a word, 2 the
  // reading's words are used up, -1 the walk is over).
  static constexpr int kNothingHere = 1;  // no word at this reading: move on
  static constexpr uint32_t kMerged = 0xFFFFFFFFu;

  CDicSetList();
  ~CDicSetList();
  CDicSetList(const CDicSetList&) = delete;
  CDicSetList& operator=(const CDicSetList&) = delete;

  // Forgets the walk: every member unstarted, no word list.
  int Init(CDicSet& set);
  // Slot 15: the set has a user dictionary object; 0-14: a system member in use.
  int IsDicFileAvailable(CDicSet& set, uint32_t slot) const;
  // 1 when every available member has finished its listing.
  int CheckSearchingEnd(CDicSet& set) const;
  // Chooses the member whose reading comes next; 1 when several stand at it
  // (sameFlag: whether they stand at words there), 0 when one stands alone.
  int CompareYomi(CDicSet& set, int backward, int& sameFlag);

  // One step each; 1, or 0 when a member's listing or look-up fails. status:
  // 0 a word delivered into t (and kgr, or cat with a category listing, flags
  // 0x100), 1 nothing at this reading, -1 the walk is over (percent 100).
  // The first step starts every member's listing at the request's range.
  int GetListStart(CDicSet& set, tagSRCHPAC* pac, tagTANGO* t, uint32_t& flags, uint32_t* count, uint32_t* percent,
                   const CDicProperty& prop, int& status, tagKGRINF* kgr, tagCATGET* cat);
  // Moves the members standing at the reading handed out on, then as the first step.
  int GetList(CDicSet& set, tagSRCHPAC* pac, tagTANGO* t, uint32_t& flags, uint32_t* count, uint32_t* percent,
              const CDicProperty& prop, int& status, tagKGRINF* kgr, tagCATGET* cat);
  // The next word of the reading handed out (status 0), or status 2 when
  // none is left; a category listing reads the word without moving past it.
  int GetListOnly(CDicSet& set, tagTANGO* t, uint32_t& flags, int& status, tagKGRINF* kgr, tagCATGET* cat);
  // Moves past the word a category read delivered.
  void NextTango(CDicSet& set);
  int GetListTango(tagTANGO* t, tagKGRINF* kgr, uint32_t& flags, int& status);
  int GetListKyoki(tagTANGO* t, tagCATGET* cat, int& status);
  // The words of the reading the standing members share, gathered over the set.
  int MakeListImage(CDicSet& set, const uint8_t* hinsiMask, uint32_t& flags, uint32_t* count,
                    const CDicProperty& prop);
  // Mean progress of the available members (the user slot unless the set has
  // none); 100 when no member is available.
  uint32_t GetPercent(CDicSet& set) const;

  uint32_t GetCurrent() const { return m_dwCurrent; }

 private:
  struct Slot {
    uint8_t yomi[36];
    uint32_t percent;
    uint32_t hasWords;
    uint32_t status;
  };
  bool IsFinished(uint32_t slot) const;
  // Records where a member's listing stands after one of its steps.
  void Take(CDicSet& set, uint32_t slot, const tagSRCHPAC* pac, int status, uint32_t progress);
  // Steps 2 and 3 of a step: the end, or the next reading and its first word.
  int Deliver(CDicSet& set, tagSRCHPAC* pac, tagTANGO* t, uint32_t& flags, uint32_t* count, uint32_t* percent,
              const CDicProperty& prop, int& status, tagKGRINF* kgr, tagCATGET* cat);
  // The words of the one member standing at the reading, from its own listing.
  int TakeMemberImage(CDicSet& set, uint32_t slot, const uint8_t* hinsiMask, uint32_t& flags, uint32_t* count,
                      const CDicProperty& prop);
  int First(tagTANGO* t, uint32_t& flags, int& status, tagKGRINF* kgr, tagCATGET* cat);

  Slot m_slot[16];
  uint32_t m_dwCurrent;
  uint32_t m_standing[16];
  uint32_t m_dwPos;
  std::unique_ptr<CListTango> m_pList;
};

QIRO_ENGINE_NAMESPACE_END
