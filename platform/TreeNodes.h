#pragma once
// A headless tree of items, the container of the project tree: each item has a parent, ordered
// children, a text, image indexes and owned data. Views follow it through TTreeObserver.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TTreeNodes;

// Data an item owns (the project's node objects derive from it).
class TTreeItemData {
 public:
  explicit TTreeItemData(int kind = 0) : kind_(kind) {}
  virtual ~TTreeItemData() = default;
  // Tells one user's data from others' without a run-time type search or a call (walks of large
  // trees ask it for every item); 0 unless a kind of data gave its own.
  int DataKind() const { return kind_; }

 private:
  int kind_;
};

enum class TNodeAttachMode {
  naAdd,            // last sibling of the given item
  naAddFirst,       // first sibling of the given item
  naAddChild,       // last child of the given item
  naAddChildFirst,  // first child of the given item
  naInsert,         // just before the given item
};

class TTreeNode {
 public:
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;
  ~TTreeNode();

  TTreeNodes* owner() const { return owner_; }
  // The parent item; nullptr for a top-level item (whose parent is the hidden root).
  TTreeNode* parent() const { return parent_ && parent_->parent_ ? parent_ : nullptr; }
  int count() const { return int(children_.size()); }
  bool hasChildren() const { return !children_.empty(); }
  TTreeNode* item(int i) const { return children_[size_t(i)].get(); }
  TTreeNode* getFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
  TTreeNode* getLastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
  TTreeNode* getNextSibling() const {
    return parent_ && index_ + 1 < parent_->count() ? parent_->item(index_ + 1) : nullptr;
  }
  TTreeNode* getPrevSibling() const {
    return parent_ && index_ > 0 ? parent_->item(index_ - 1) : nullptr;
  }
  // Next item in pre-order (children first, then siblings, then the parents' siblings).
  TTreeNode* getNext() const {
    if (!children_.empty()) return children_.front().get();
    for (const TTreeNode* n = this; n->parent_; n = n->parent_)
      if (TTreeNode* s = n->getNextSibling()) return s;
    return nullptr;
  }
  TTreeNode* getPrev() const;
  int index() const { return parent_ ? index_ : -1; }  // position among its siblings
  int absoluteIndex() const;  // position in the pre-order walk of the whole tree
  int level() const;          // 0 for top-level items
  bool hasAsParent(const TTreeNode* ancestor) const;

  const QString& text() const { return text_; }
  void setText(const QString& text);
  int imageIndex() const { return imageIndex_; }
  void setImageIndex(int i);
  int selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(int i);
  bool expanded() const { return expanded_; }
  void setExpanded(bool e) { expanded_ = e; }

  TTreeItemData* data() const { return data_.get(); }
  void setData(std::unique_ptr<TTreeItemData> data);

  // Moves this item (with its subtree) relative to dest; moving into its own subtree is ignored.
  void moveTo(TTreeNode* dest, TNodeAttachMode mode);
  // Deletes this item and its subtree.
  void deleteNode();
  void deleteChildren();

 private:
  friend class TTreeNodes;
  explicit TTreeNode(TTreeNodes* owner, TTreeNode* parent) : owner_(owner), parent_(parent) {}

  // Children from position `from` on learn their new positions (after an insert or a removal).
  void renumberFrom(size_t from);

  // What the walks of the whole tree read comes first, in one cache line.
  TTreeNodes* owner_;
  TTreeNode* parent_;  // the hidden root for top-level items
  std::unique_ptr<TTreeItemData> data_;
  std::vector<std::unique_ptr<TTreeNode>> children_;
  int index_ = 0;  // position among its siblings, kept by every change of them
  int imageIndex_ = -1;
  int selectedIndex_ = -1;
  bool expanded_ = false;
  QString text_;
};

// Change notifications, in the order a Qt item model wants them (before and after each change).
class TTreeObserver {
 public:
  virtual ~TTreeObserver() = default;
  virtual void beforeInsert(TTreeNode* parent, int row) {}
  virtual void afterInsert(TTreeNode* item) {}
  virtual void beforeRemove(TTreeNode* item) {}
  virtual void afterRemove() {}
  virtual void beforeMove(TTreeNode* item, TTreeNode* newParent, int newRow) {}
  virtual void afterMove(TTreeNode* item) {}
  virtual void changed(TTreeNode* item) {}
  virtual void beforeReset() {}
  virtual void afterReset() {}
};

class TTreeNodes {
 public:
  TTreeNodes();
  ~TTreeNodes();
  TTreeNodes(const TTreeNodes&) = delete;
  TTreeNodes& operator=(const TTreeNodes&) = delete;

  int count() const;  // all items
  int topCount() const { return root_->count(); }
  TTreeNode* topItem(int i) const { return root_->item(i); }
  TTreeNode* getFirstNode() const { return root_->getFirstChild(); }
  TTreeNode* item(int absoluteIndex) const;  // nullptr when out of range

  // Adds an item next to or under `relative` (nullptr: the top level), as the mode says.
  TTreeNode* addNode(TTreeNode* relative, const QString& text, TNodeAttachMode mode);
  TTreeNode* add(TTreeNode* sibling, const QString& text) {
    return addNode(sibling, text, TNodeAttachMode::naAdd);
  }
  TTreeNode* addFirst(TTreeNode* sibling, const QString& text) {
    return addNode(sibling, text, TNodeAttachMode::naAddFirst);
  }
  TTreeNode* addChild(TTreeNode* parent, const QString& text) {
    return addNode(parent, text, TNodeAttachMode::naAddChild);
  }
  TTreeNode* addChildFirst(TTreeNode* parent, const QString& text) {
    return addNode(parent, text, TNodeAttachMode::naAddChildFirst);
  }
  TTreeNode* insert(TTreeNode* sibling, const QString& text) {
    return addNode(sibling, text, TNodeAttachMode::naInsert);
  }
  void remove(TTreeNode* item);
  void clear();

  void beginUpdate() { ++updating_; }
  void endUpdate() {
    if (updating_ > 0) --updating_;
  }
  bool updating() const { return updating_ > 0; }

  void addObserver(TTreeObserver* o);
  void removeObserver(TTreeObserver* o);
  // Called by items when their text or image changes.
  void notifyChanged(TTreeNode* item);

  // The hidden root whose children are the top-level items (for views).
  TTreeNode* hiddenRoot() const { return root_.get(); }
  // Changes whenever an item is added, removed or moved, or takes other data: what was worked
  // out from the items' places holds while it stays the same.
  uint64_t structureVersion() const { return structureVersion_; }

 private:
  friend class TTreeNode;
  // Where an item attached to `relative` with `mode` goes: parent and row.
  void placeFor(TTreeNode* relative, TNodeAttachMode mode, TTreeNode*& parent, int& row) const;
  template <typename F>
  void each(F f) {
    for (TTreeObserver* o : observers_) f(o);
  }

  std::unique_ptr<TTreeNode> root_;
  std::vector<TTreeObserver*> observers_;
  int updating_ = 0;
  uint64_t structureVersion_ = 0;
};

}  // namespace kv
