// Private messages: queued counts per window and number, taking, dropping with the window, sending.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <vector>

#include "platform/WindowMessages.h"

namespace {

using namespace kv;

// Takes each message before recording it, so the queued count it records covers only the others of
// the same number still waiting.
class Receiver : public QObject {
 public:
  struct Seen {
    int msg;
    intptr_t w, l;
    int queuedAfterTake;  // others of the same number still waiting
  };
  std::vector<Seen> seen;
  intptr_t answer = 0;

  bool event(QEvent* e) override {
    if (TMessageEvent* m = AsMessage(e)) {
      m->Take();
      seen.push_back({m->Msg(), m->WParam, m->LParam, QueuedMessages(this, m->Msg())});
      // The handler's answer becomes the result of SendMessage. For example, answer 40 plus wParam
      // 2 gives 42.
      m->Result = answer + m->WParam;
      return true;
    }
    // Events that are not messages go to the base class.
    return QObject::event(e);
  }
};

TEST(WindowMessages, QueuedCountsFollowPostingAndTaking) {
  Receiver r;
  // Three messages numbered 2024 are queued, with lParam 0, 1 and 2.
  for (int i = 0; i < 3; ++i) PostMessage(&r, 2024, 0, i);
  PostMessage(&r, 2025, 1, -1);
  EXPECT_EQ(QueuedMessages(&r, 2024), 3);
  EXPECT_EQ(QueuedMessages(&r, 2025), 1);
  EXPECT_EQ(QueuedMessages(&r, 4235), 0);
  // Delivers everything queued for r synchronously, in posting order.
  QCoreApplication::sendPostedEvents(&r);
  ASSERT_EQ(r.seen.size(), 4u);
  // In posting order; each handler sees how many of its kind still wait behind it.
  EXPECT_EQ(r.seen[0].msg, 2024);
  EXPECT_EQ(r.seen[0].l, 0);
  EXPECT_EQ(r.seen[0].queuedAfterTake, 2);
  EXPECT_EQ(r.seen[2].queuedAfterTake, 0);
  EXPECT_EQ(r.seen[3].msg, 2025);
  EXPECT_EQ(r.seen[3].l, -1);
  EXPECT_EQ(QueuedMessages(&r, 2024), 0);
  EXPECT_EQ(QueuedMessages(&r, 2025), 0);
}

TEST(WindowMessages, PostOnceKeepsOneQueued) {
  Receiver r;
  // A second PostMessageOnce is refused while one of that number is still queued.
  EXPECT_TRUE(PostMessageOnce(&r, 6455));
  EXPECT_FALSE(PostMessageOnce(&r, 6455));
  EXPECT_EQ(QueuedMessages(&r, 6455), 1);
  QCoreApplication::sendPostedEvents(&r);
  EXPECT_EQ(r.seen.size(), 1u);
  // Once the queued message has been delivered, posting succeeds again.
  EXPECT_TRUE(PostMessageOnce(&r, 6455));
  QCoreApplication::sendPostedEvents(&r);
  EXPECT_EQ(r.seen.size(), 2u);
}

TEST(WindowMessages, MessagesOfAGoneWindowLeaveNoCount) {
  auto r = std::make_unique<Receiver>();
  const QObject* where = r.get();
  PostMessage(r.get(), 2024);
  PostMessage(r.get(), 2024);
  r.reset();
  // The pointer is used only as a lookup key after the receiver is gone, and it must no longer
  // have any count.
  EXPECT_EQ(QueuedMessages(where, 2024), 0);
  PostMessage(nullptr, 2024);  // no window: nothing
  EXPECT_EQ(SendMessage(nullptr, 4235, 1), 0);
}

TEST(WindowMessages, SendDeliversAtOnceWithItsResult) {
  Receiver r;
  r.answer = 40;
  EXPECT_EQ(SendMessage(&r, 4235, 2, 7), 42);
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].l, 7);
  // Sending delivers directly and leaves nothing queued.
  EXPECT_EQ(QueuedMessages(&r, 4235), 0);
}

}  // namespace
