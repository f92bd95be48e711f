/*
 * Keeps each non-empty text in its own allocation and an empty one as a null pointer, adding room
 * for five entries whenever the vector is full.
 */
#include "StringList.h"

namespace {
constexpr std::size_t kGrowth = 5;
}

StringList::StringList() { items_.reserve(kGrowth); }

void StringList::Add(const Text& text) {
  if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() + kGrowth);
  items_.push_back(text.Empty() ? nullptr : std::make_unique<Text>(text));
}

void StringList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  items_.reserve(kGrowth);
}
