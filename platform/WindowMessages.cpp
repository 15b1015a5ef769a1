/*
 * Posts, sends and counts private window messages through the Qt event queue. PostMessage raises a
 * count per target and number before queuing, and the event lowers it once, on Take() or on
 * destruction, so QueuedMessages and PostMessageOnce see how many still wait. Sent messages are
 * never counted.
 */
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QObject>
#include <map>
#include <mutex>
#include <utility>

namespace kv {

namespace {

// One table for every thread, guarded by its mutex; the target pointer is only compared, never
// dereferenced.
struct Counts {
  std::mutex lock;
  std::map<std::pair<const QObject*, int>, int> queued;
};

Counts& counts() {
  static Counts c;
  return c;
}

void countDown(const QObject* target, int msg) {
  Counts& c = counts();
  std::lock_guard<std::mutex> g(c.lock);
  auto it = c.queued.find({target, msg});
  // An entry reaching zero is erased, so the map holds only messages still waiting.
  if (it != c.queued.end() && --it->second <= 0) c.queued.erase(it);
}

}  // namespace

TMessageEvent::TMessageEvent(int msg, intptr_t wParam, intptr_t lParam)
    : QEvent(QEvent::Type(msg)), WParam(wParam), LParam(lParam) {}

TMessageEvent::~TMessageEvent() {
  Take();
}

// Clearing queuedFor_ makes Take() followed by the destructor count down only once.
void TMessageEvent::Take() {
  if (!queuedFor_) return;
  countDown(queuedFor_, Msg());
  queuedFor_ = nullptr;
}

TMessageEvent* AsMessage(QEvent* e) {
  if (!e || e->type() < QEvent::User || e->type() > QEvent::MaxUser) return nullptr;
  return dynamic_cast<TMessageEvent*>(e);
}

void PostMessage(QObject* target, int msg, intptr_t wParam, intptr_t lParam) {
  if (!target) return;
  auto* e = new TMessageEvent(msg, wParam, lParam);
  {
    Counts& c = counts();
    std::lock_guard<std::mutex> g(c.lock);
    // Counted before postEvent, so a receiver on another thread never counts down before the count
    // was raised.
    ++c.queued[{target, msg}];
  }
  e->queuedFor_ = target;
  QCoreApplication::postEvent(target, e);
}

bool PostMessageOnce(QObject* target, int msg, intptr_t wParam, intptr_t lParam) {
  if (!target || QueuedMessages(target, msg) > 0) return false;
  PostMessage(target, msg, wParam, lParam);
  return true;
}

intptr_t SendMessage(QObject* target, int msg, intptr_t wParam, intptr_t lParam) {
  if (!target) return 0;
  // Built on the stack with queuedFor_ null, so its destruction leaves the counts alone.
  TMessageEvent e(msg, wParam, lParam);
  QCoreApplication::sendEvent(target, &e);
  return e.Result;
}

int QueuedMessages(const QObject* target, int msg) {
  Counts& c = counts();
  std::lock_guard<std::mutex> g(c.lock);
  auto it = c.queued.find({target, msg});
  return it == c.queued.end() ? 0 : it->second;
}

}  // namespace kv
