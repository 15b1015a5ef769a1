#pragma once
// Private window messages: numbered requests posted or sent to a window and handled in its
// event(). Posting counts, per window and number, the messages still queued, so a handler can
// tell whether another of its kind is waiting (coalescing) without walking the event queue.
#include <QEvent>
#include <cstdint>

class QObject;

namespace kv {

// The message number is the event type (1000 to 65535, the range Qt leaves to programs).
class TMessageEvent : public QEvent {
 public:
  TMessageEvent(int msg, intptr_t wParam, intptr_t lParam);
  ~TMessageEvent() override;
  TMessageEvent(const TMessageEvent&) = delete;
  TMessageEvent& operator=(const TMessageEvent&) = delete;

  int Msg() const { return int(type()); }
  // The receiver calls this first: from then on the message no longer counts as queued.
  void Take();

  intptr_t WParam;
  intptr_t LParam;
  intptr_t Result = 0;  // the answer of a sent message

 private:
  friend void PostMessage(QObject*, int, intptr_t, intptr_t);
  const QObject* queuedFor_ = nullptr;
};

// The message carried by e, or nullptr when e is no private message.
TMessageEvent* AsMessage(QEvent* e);

// Queues the message for target; a message whose target is gone is dropped with its count.
void PostMessage(QObject* target, int msg, intptr_t wParam = 0, intptr_t lParam = 0);
// Queues the message unless one of the same number is already queued for target. True when queued.
bool PostMessageOnce(QObject* target, int msg, intptr_t wParam = 0, intptr_t lParam = 0);
// Delivers the message now and returns its Result.
intptr_t SendMessage(QObject* target, int msg, intptr_t wParam = 0, intptr_t lParam = 0);
// Messages of this number posted to target and not yet taken.
int QueuedMessages(const QObject* target, int msg);

}  // namespace kv
