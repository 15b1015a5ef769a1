/*
 * Implements the item tree. Each node owns its children through unique pointers and caches its
 * place among its siblings in index_, which every insert, removal and move renumbers from the
 * first changed row on. Structural changes go through TTreeNodes: placeFor works out the target
 * parent and row, every observer is told before and after, and structureVersion_ is bumped.
 * Whole-tree queries (count, item, absoluteIndex) walk the pre-order chain with getNext, so they
 * take time linear in the number of items.
 */
#include "platform/TreeNodes.h"

#include <algorithm>

namespace kv {

TTreeNode::~TTreeNode() {
  // Children go first, then the data, so a node's data may still reach its children's data
  // while it is freed only through its own pointers.
  while (!children_.empty()) children_.pop_back();
  data_.reset();
}

void TTreeNode::renumberFrom(size_t from) {
  for (size_t i = from; i < children_.size(); ++i) children_[i]->index_ = int(i);
}

void TTreeNode::setData(std::unique_ptr<TTreeItemData> data) {
  data_ = std::move(data);
  // Taking new data bumps the structure version but tells no observer.
  ++owner_->structureVersion_;
}

TTreeNode* TTreeNode::getPrev() const {
  TTreeNode* p = getPrevSibling();
  // Without a previous sibling the parent comes just before; parent() gives nullptr for the first
  // top-level item. Otherwise the previous item is the deepest last descendant of that sibling.
  if (!p) return parent();
  while (p->hasChildren()) p = p->getLastChild();
  return p;
}

int TTreeNode::absoluteIndex() const {
  int i = 0;
  // A linear pre-order walk; -1 for the hidden root or any node the walk does not reach.
  for (TTreeNode* n = owner_->getFirstNode(); n; n = n->getNext(), ++i)
    if (n == this) return i;
  return -1;
}

int TTreeNode::level() const {
  int l = 0;
  // parent() stops short of the hidden root, so top-level items count 0.
  for (TTreeNode* p = parent(); p; p = p->parent()) ++l;
  return l;
}

bool TTreeNode::hasAsParent(const TTreeNode* ancestor) const {
  if (!ancestor) return false;
  for (TTreeNode* p = parent(); p; p = p->parent())
    if (p == ancestor) return true;
  return false;
}

void TTreeNode::setText(const QString& text) {
  // Setting an unchanged value sends no change notification.
  if (text_ == text) return;
  text_ = text;
  owner_->notifyChanged(this);
}

void TTreeNode::setImageIndex(int i) {
  if (imageIndex_ == i) return;
  imageIndex_ = i;
  owner_->notifyChanged(this);
}

void TTreeNode::setSelectedIndex(int i) {
  if (selectedIndex_ == i) return;
  selectedIndex_ = i;
  owner_->notifyChanged(this);
}

void TTreeNode::moveTo(TTreeNode* dest, TNodeAttachMode mode) {
  // Refused when dest is this item or lies in its subtree, since the item would become its own
  // ancestor. A null dest places the item relative to the top level.
  if (dest == this || (dest && dest->hasAsParent(this))) return;
  TTreeNode* newParent = nullptr;
  int row = 0;
  owner_->placeFor(dest, mode, newParent, row);
  // Rows as seen before the item leaves its place.
  owner_->each([&](TTreeObserver* o) { o->beforeMove(this, newParent, row); });
  const int old = index();
  TTreeNode* oldParent = parent_;
  std::unique_ptr<TTreeNode> self = std::move(oldParent->children_[size_t(old)]);
  oldParent->children_.erase(oldParent->children_.begin() + old);
  // Moving down within one parent: the erase shifted later rows up by one. For example, inserting
  // row 1 before row 4 ends at row 3, which is still just before that item.
  if (newParent == oldParent && row > old) --row;
  parent_ = newParent;
  newParent->children_.insert(newParent->children_.begin() + row, std::move(self));
  // Within one parent only rows from the lower of the two positions change. Across parents the old
  // parent renumbers from the vacated row and the new one from the inserted row.
  oldParent->renumberFrom(size_t(newParent == oldParent ? std::min(old, row) : old));
  if (newParent != oldParent) newParent->renumberFrom(size_t(row));
  ++owner_->structureVersion_;
  owner_->each([&](TTreeObserver* o) { o->afterMove(this); });
}

void TTreeNode::deleteNode() {
  owner_->remove(this);
}

void TTreeNode::deleteChildren() {
  while (hasChildren()) owner_->remove(getLastChild());
}

// The hidden root has no parent, so its index() is -1 and parent() of its children is nullptr.
TTreeNodes::TTreeNodes() : root_(new TTreeNode(this, nullptr)) {}

TTreeNodes::~TTreeNodes() {
  // Observers are dropped first, so freeing the items notifies no one.
  observers_.clear();
  root_.reset();
}

int TTreeNodes::count() const {
  int n = 0;
  for (TTreeNode* i = getFirstNode(); i; i = i->getNext()) ++n;
  return n;
}

TTreeNode* TTreeNodes::item(int absoluteIndex) const {
  if (absoluteIndex < 0) return nullptr;
  TTreeNode* n = getFirstNode();
  for (int i = 0; n && i < absoluteIndex; ++i) n = n->getNext();
  return n;
}

void TTreeNodes::placeFor(TTreeNode* relative, TNodeAttachMode mode, TTreeNode*& parent,
                          int& row) const {
  // A null relative means the top level. naInsert with no relative then appends at the end.
  TTreeNode* sibParent = relative ? relative->parent_ : root_.get();
  switch (mode) {
    case TNodeAttachMode::naAdd:
      parent = sibParent;
      row = parent->count();
      break;
    case TNodeAttachMode::naAddFirst:
      parent = sibParent;
      row = 0;
      break;
    case TNodeAttachMode::naAddChild:
      parent = relative ? relative : root_.get();
      row = parent->count();
      break;
    case TNodeAttachMode::naAddChildFirst:
      parent = relative ? relative : root_.get();
      row = 0;
      break;
    case TNodeAttachMode::naInsert:
      parent = sibParent;
      row = relative ? relative->index() : parent->count();
      break;
  }
}

TTreeNode* TTreeNodes::addNode(TTreeNode* relative, const QString& text, TNodeAttachMode mode) {
  TTreeNode* parent = nullptr;
  int row = 0;
  placeFor(relative, mode, parent, row);
  each([&](TTreeObserver* o) { o->beforeInsert(parent, row); });
  auto node = std::unique_ptr<TTreeNode>(new TTreeNode(this, parent));
  node->text_ = text;
  TTreeNode* raw = node.get();
  parent->children_.insert(parent->children_.begin() + row, std::move(node));
  parent->renumberFrom(size_t(row));
  ++structureVersion_;
  each([&](TTreeObserver* o) { o->afterInsert(raw); });
  return raw;
}

void TTreeNodes::remove(TTreeNode* item) {
  // A null item and the hidden root are ignored.
  if (!item || item == root_.get()) return;
  each([&](TTreeObserver* o) { o->beforeRemove(item); });
  TTreeNode* parent = item->parent_;
  const int i = item->index();
  std::unique_ptr<TTreeNode> gone = std::move(parent->children_[size_t(i)]);
  parent->children_.erase(parent->children_.begin() + i);
  parent->renumberFrom(size_t(i));
  ++structureVersion_;
  gone->index_ = -1;  // no longer among its siblings while it goes
  // The subtree is freed children first (see the destructor) before afterRemove is sent.
  gone.reset();
  each([&](TTreeObserver* o) { o->afterRemove(); });
}

void TTreeNodes::clear() {
  each([&](TTreeObserver* o) { o->beforeReset(); });
  while (root_->hasChildren()) root_->children_.pop_back();
  ++structureVersion_;
  each([&](TTreeObserver* o) { o->afterReset(); });
}

void TTreeNodes::addObserver(TTreeObserver* o) {
  // Adding an observer twice keeps one entry. removeObserver erases every copy.
  if (std::find(observers_.begin(), observers_.end(), o) == observers_.end())
    observers_.push_back(o);
}

void TTreeNodes::removeObserver(TTreeObserver* o) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void TTreeNodes::notifyChanged(TTreeNode* item) {
  each([&](TTreeObserver* o) { o->changed(item); });
}

}  // namespace kv
