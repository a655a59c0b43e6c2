// The one link from a sum-list item back to what it serves.  An item of the
// sum list (DBSumList.h) may be freed by the list itself (its collection
// cleared or destroyed); whoever keeps a pointer to the item registers here
// and is told, so that it never reads a freed item.  The footer cell of a
// column (DBGridExFooters.h) is the holder; the sum list knows it only
// through this interface and so stays beneath the grid's columns.
//
// Layer: grid.
#pragma once

class TDBSumHolder {
 public:
  // The item this holder kept is being freed; forget it.
  virtual void SumItemGone() = 0;

 protected:
  ~TDBSumHolder() = default;
};
