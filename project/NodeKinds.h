#pragma once
// The node kinds the factory (_AddNode) makes: a row per kind with the class of its node and the
// colour a new node of the kind gets for its bar on the timeline. The root's kind (nkProject) has
// no row: the root is made by TProjectNode::Create, and a project met inside a tree becomes a
// sub-project. Which picture the tree shows for a kind is the window's business.
#include <QString>
#include <array>
#include <memory>

#include "project/MyTreeNode.h"

namespace kv {

// How the factory makes the node of one kind, bound to its new tree item.
using TNodeClass = std::unique_ptr<TTreeNodeData> (*)(TProjectNode* project, const QString& name,
                                                      TTreeNode* item);
template <typename T>
std::unique_ptr<TTreeNodeData> CreateNodeOf(TProjectNode* project, const QString& name,
                                            TTreeNode* item) {
  return std::make_unique<T>(project, name, item);
}

struct TNodeKindEntry {
  TNodeKind Kind;
  TNodeClass Class;
  TColor Color;
};

constexpr int kNodeKindCount = 14;
extern const std::array<TNodeKindEntry, kNodeKindCount> kNodeKinds;

// The row of a kind; nullptr for the root's kind and for codes that name no kind.
const TNodeKindEntry* FindNodeKind(TNodeKind kind);

}  // namespace kv
