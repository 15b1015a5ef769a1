/*
 * Each run is the project's running run while it lives; ending hands back the run it started
 * within.
 */
#include "project/MyOutputRun.h"

#include "project/MyProjNode.h"

namespace kv {

TOutputRun::TOutputRun(TProjectNode& project, TOutputMode mode)
    : Project(project), mode_(mode), outer_(project.Running) {
  Project.Running = this;
}

TOutputRun::~TOutputRun() {
  if (Project.Running == this) Project.Running = outer_;
}

TBitmap* TOutputRun::Canvas() {
  return &Project.CanvasBitmap;
}

}  // namespace kv
