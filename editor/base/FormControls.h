#pragma once
// The small controls every form of the editor makes the same way: tool buttons with a caption and
// a hint, and menu items and sub-menus, each named for the code and the tests that look it up;
// and boxes widened to show their texts whole.
#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QString>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

#include "platform/Bitmap.h"

namespace kv {

// A panel filled with one colour: a swatch, or the display's background.
inline void setPanelColor(QWidget* w, TColor c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, TCanvas::toQColor(c));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

inline QToolButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                               const QString& hint = QString(), bool checkable = false) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(caption);
  b->setToolTip(hint);
  b->setCheckable(checkable);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

inline QAction* makeAction(QMenu* menu, const char* name, const QString& caption,
                           const QKeySequence& shortcut = QKeySequence()) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  return a;
}

// A press of the Delete key, not one the keyboard repeats: the delete command where the tree,
// the timeline and the display have the focus.
inline bool isDeleteKey(const QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(e);
  return key->key() == Qt::Key_Delete && !key->isAutoRepeat();
}

// ---- Texts shown whole: a box is widened for its text, never the text cut for the box.

// At most this wide, so that a very long text cannot push a window off the screen.
inline int widestOnScreen(const QWidget* w) {
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().width() * 3 / 4 : 1024;
}

// The width a line edit needs to show text whole: the text, the frame, the edit's own margins
// and room for the caret.
inline int lineEditWidthFor(const QLineEdit* edit, const QString& text) {
  const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
  const QMargins m = edit->textMargins();
  return edit->fontMetrics().horizontalAdvance(text) + 2 * frame + m.left() + m.right() + 8;
}

// Keeps a line edit wide enough for its text as the text changes, never narrower than designed.
inline void keepTextWhole(QLineEdit* edit, int designed = 0) {
  const auto fit = [edit, designed] {
    edit->setMinimumWidth(
        std::max(designed, std::min(lineEditWidthFor(edit, edit->text()), widestOnScreen(edit))));
  };
  fit();
  QObject::connect(edit, &QLineEdit::textChanged, edit, fit);
}

// A label's text, with the label widened to show it whole (never narrower than designed).
inline void setTextWhole(QLabel* label, const QString& text, int designed) {
  label->setText(text);
  const int needed = label->fontMetrics().horizontalAdvance(text) + 2 * label->margin() +
                     2 * label->frameWidth() + 4;
  label->setMinimumWidth(std::max(designed, std::min(needed, widestOnScreen(label))));
}

inline QMenu* makeMenu(QMenu* parent, const char* name, const QString& caption) {
  QMenu* m = parent->addMenu(caption);
  m->setObjectName(QString::fromLatin1(name));
  return m;
}

}  // namespace kv
