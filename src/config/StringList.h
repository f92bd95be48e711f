// An ordered list of owned texts that is only appended to. An empty text is held as an absent
// entry: a slot without text, which still counts.
#pragma once

#include <memory>
#include <vector>

#include "BoundedText.h"

class StringList {
 public:
  StringList();
  virtual ~StringList() = default;

  // Appends a copy of the text; an empty text becomes an absent entry.
  void Add(const Text& text);
  // Removes and frees every entry.
  void Clear();
  std::size_t Count() const { return items_.size(); }
  // The text of entry index (from 0), or null for an absent entry.
  const Text* At(std::size_t index) const { return items_[index].get(); }

 private:
  std::vector<std::unique_ptr<Text>> items_;
};
