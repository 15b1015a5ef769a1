#include "project/MyAudioSink.h"

#include "project/MyOutputRun.h"
#include "project/MyProjNode.h"
#include "project/MySoundNode.h"

namespace kv {

namespace {

// Every node of the project below the root, in tree order, until f says no.
template <typename F>
void forEachNodeBelow(TTreeNodeData& root, F&& f) {
  TTreeNode* top = root.TreeNode;
  if (!top) return;
  for (TTreeNode* item = top->getNext(); item && item->hasAsParent(top); item = item->getNext())
    if (TTreeNodeData* node = NodeOf(item)) {
      if (!f(*node)) return;
    }
}

}  // namespace

TRunSound::TRunSound(TProjectNode& project, TOutputRun& run) : project_(project), run_(run) {}

TRunSound::~TRunSound() {
  if (started_) StopAudioAll();
}

bool TRunSound::MixesSound() const {
  // A WAV export is nothing but the sound: it gathers it whatever the project's setting says.
  return project_.WithSound || run_.Mode() == omWav;
}

bool TRunSound::AudioSink(TMixBlock& block) {
  // While a stop is pending the nodes may go on rendering; their blocks are dropped.
  if (run_.StopRequested()) return true;
  if (!MixesSound()) return false;
  return mixer_.AddBlock(std::move(block));
}

bool TRunSound::StartAudio() {
  mixer_.ClearBlocks();
  started_ = true;
  forEachNodeBelow(project_, [this](TTreeNodeData& node) {
    if (run_.StopRequested()) return false;
    if (!node.GetEnabled()) return true;
    if (auto* sound = dynamic_cast<TSoundNode*>(&node)) sound->OutputFormat = project_.AudioFormat;
    if (auto* durable = dynamic_cast<TCustomDurableNode*>(&node)) {
      durable->SetAudioSink([this](TMixBlock& b) { return AudioSink(b); });
      durable->StartAudio();
    }
    return true;
  });
  return true;
}

void TRunSound::StopAudioAll() {
  started_ = false;
  forEachNodeBelow(project_, [](TTreeNodeData& node) {
    if (auto* durable = dynamic_cast<TCustomDurableNode*>(&node)) {
      if (node.GetEnabled()) durable->StopAudio();
      // The sink is this run's, which ends: no node may hand it a block afterwards.
      durable->SetAudioSink(nullptr);
    }
    return true;
  });
}

bool TRunSound::MixFrame(bool final, int32_t frame, const std::vector<uint8_t>*& block) {
  block = nullptr;
  if (run_.StopRequested() || !MixesSound()) return true;
  TMixOutput& out = mixed_;
  out.Frame = frame;
  out.Format = project_.AudioFormat;
  if (mixer_.HasBlocks()) {
    if (!mixer_.MixBlock(out)) return false;
  } else {
    // No node sounded in this frame (a gap, a disabled clip, a node that sent nothing): its
    // silence keeps the frames after it in their place. The closing call has no frame of its own.
    if (final) return true;
    SilentFrame(out.Data, project_.AudioFormat, project_.GetFPS(), frame);
  }
  if (!out.Data.empty()) block = &out.Data;
  return true;
}

}  // namespace kv
