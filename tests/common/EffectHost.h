#pragma once
// A stand-in for the effect node: a bridge whose parameter query answers from `params` (or fails
// when `answer` is False) and whose parameter declarations are recorded.
#include <QString>
#include <utility>
#include <vector>

#include "effects/MyCustomAddOn.h"

namespace kvtest {

struct EffectHost {
  kv::TAddOnBridge bridge;
  kv::TAddOnParams params;
  bool answer = true;
  int queries = 0;
  std::vector<std::pair<int, QString>> declared;

  EffectHost() {
    bridge.OnGetParams = [this](kv::TAddOnParams& p) {
      ++queries;
      p = params;
      return answer;
    };
    bridge.OnDeclareParam = [this](kv::TParamKind kind, const QString& caption) -> kv::TTimeData* {
      declared.emplace_back(int(kind), caption);
      return nullptr;
    };
  }
};

}  // namespace kvtest
